#include "cli/print_command.h"

#include <QGuiApplication>
#include <QPrinter>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "core/displayname.h"
#include "core/fileio.h"
#include "app/platform/shortdate.h"
#include "print/printout.h"
#include "app/platform/qtprinter.h"

namespace kestrune::cli {
namespace {

constexpr const char* kUsage = "usage: kestrune-cli print FILE --pdf OUT [--copies N]";

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "kestrune-cli: %s\n%s\n", DisplayName(message).c_str(), kUsage);
    return 2;
}

}  // namespace

int RunPrint(const std::vector<std::string>& args, int& argc, char** argv)
{
    std::optional<std::string> file, pdf;
    int copies = 1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        const bool valued = arg.rfind("--pdf", 0) == 0 || arg.rfind("--copies", 0) == 0;
        if (valued) {
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.resize(eq);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                return UsageError("option " + arg + " needs a value");
            }
        }
        if (arg == "--help" || arg == "-h") {
            std::printf("%s\n\nPrints the extract file FILE as the report of the desktop program's Print File "
                        "Extract, into the PDF file OUT.\n",
                        kUsage);
            return 0;
        }
        if (arg == "--pdf") {
            pdf = value;
        } else if (arg == "--copies") {
            char* end = nullptr;
            errno = 0;
            const long n = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || errno != 0 || n < 1 || n > 9999)
                return UsageError("--copies needs a whole number from 1 to 9999");
            copies = static_cast<int>(n);
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return UsageError("unknown option " + arg);
        } else if (!file) {
            file = arg;
        } else {
            return UsageError("one FILE only");
        }
    }
    if (!file || !pdf || pdf->empty())
        return UsageError("FILE and --pdf OUT are needed");

    const FileReadResult read = ReadWholeFile(*file);
    if (!read.ok()) {
        std::fprintf(stderr, "kestrune-cli: %s: %s\n", DisplayName(*file).c_str(), ReadFailureText(read).c_str());
        return 1;
    }

    // No display is needed to lay text out for a PDF.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    // Written beside OUT first and renamed over it when whole: a failed printout leaves no
    // half-made PDF, and an earlier OUT stays as it was.
    const std::string partial = *pdf + ".partial";
    bool printed = false;
    {
        auto device = std::make_unique<QPrinter>(QPrinter::HighResolution);
        device->setOutputFormat(QPrinter::PdfFormat);
        device->setOutputFileName(QString::fromLocal8Bit(partial.c_str()));
        QtPrinter printer(std::move(device));
        try {
            printed = LayOutExtractFile(printer, read.bytes, *file, TodayShortDate(), copies);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "kestrune-cli: %s: %s\n", DisplayName(*file).c_str(), std::strerror(ENOMEM));
        }
    }
    if (!printed || std::rename(partial.c_str(), pdf->c_str()) != 0) {
        std::remove(partial.c_str());
        std::fprintf(stderr, "kestrune-cli: %s: cannot print (the PDF could not be written, or a record ends in a "
                             "lone opening quote)\n",
                     DisplayName(*pdf).c_str());
        return 1;
    }
    return 0;
}

}  // namespace kestrune::cli
