// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/print_command.h"

#include <QFile>
#include <QGuiApplication>
#include <QPrinter>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <new>
#include <optional>

#include "cli/options.h"
#include "cli/output.h"
#include "cli/stdoutfile.h"
#include "core/fileio.h"
#include "app/platform/shortdate.h"
#include "print/printout.h"
#include "app/platform/qtprinter.h"

namespace kestrune::cli {
namespace {

constexpr const char* kPrintAbout =
    "Prints the extract file FILE as the report of the desktop program's Print File Extract, into the PDF file OUT.\n";


// Why the name may not be replaced by the PDF, or nothing when it is a regular file or absent.
std::optional<std::string> ReplaceableTarget(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? std::nullopt : std::optional<std::string>(std::strerror(errno));
    if (S_ISLNK(st.st_mode))
        return std::string("a symbolic link");
    if (!S_ISREG(st.st_mode))
        return std::string(S_ISDIR(st.st_mode) ? "a folder" : "not a regular file");
    return std::nullopt;
}

// A file of a unique name in the folder of a target, created with O_EXCL (never through a link);
// removed when this ends unless it has replaced the target, and when SIGINT, SIGTERM or SIGHUP
// ends the program meanwhile. Made before any other thread starts: those signals are held back on
// every thread and taken by a watcher of its own.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target)
    {
        const auto slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
        path_ = folder + "." + base + ".XXXXXX";
        // The signals are held before the file exists, so that none can leave it behind.
        sigset_t set;
        ::sigemptyset(&set);
        for (const int sig : {SIGINT, SIGTERM, SIGHUP})
            ::sigaddset(&set, sig);
        ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
        signals_ = ::signalfd(-1, &set, SFD_CLOEXEC);
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        if (signals_ < 0 || stop_ < 0) {
            const int error = errno;
            replaced_ = true;  // nothing to remove
            cleanUp();
            throw std::system_error(error, std::generic_category());
        }
        const mode_t mask = ::umask(0);  // read back at once; no other thread runs yet
        ::umask(mask);
        const int fd = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            replaced_ = true;  // nothing to remove
            cleanUp();
            throw std::system_error(error, std::generic_category());
        }
        ::fchmod(fd, 0666 & ~mask);
        ::close(fd);
        try {
            watcher_ = std::thread([this] { watch(); });
        } catch (...) {
            cleanUp();
            throw;
        }
    }
    ~TemporaryFile() { cleanUp(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const { return path_; }

    // Renames the file over target: over a regular file, or to a name that is free (EEXIST when
    // something else has taken it since). Returns 0 or the errno of the failure.
    int replace(const std::string& target)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        struct stat st {};
        int rc;
        if (::lstat(target.c_str(), &st) == 0)
            rc = S_ISREG(st.st_mode) ? ::rename(path_.c_str(), target.c_str()) : (errno = EEXIST, -1);
        else
            rc = ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (rc != 0)
            return errno;
        replaced_ = true;
        return 0;
    }

private:
    void watch()
    {
        pollfd fds[2] = {{signals_, POLLIN, 0}, {stop_, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents != 0)
                return;
            signalfd_siginfo info {};
            if (::read(signals_, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
                continue;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!replaced_)
                    ::unlink(path_.c_str());
            }
            // End the way the signal would have ended the program.
            const int sig = static_cast<int>(info.ssi_signo);
            ::signal(sig, SIG_DFL);
            sigset_t one;
            ::sigemptyset(&one);
            ::sigaddset(&one, sig);
            ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
            ::raise(sig);
            ::_exit(128 + sig);
        }
    }

    void cleanUp()
    {
        if (watcher_.joinable()) {
            const std::uint64_t one = 1;
            if (::write(stop_, &one, sizeof one) == sizeof one)
                watcher_.join();
            else
                watcher_.detach();
        }
        for (const int fd : {signals_, stop_})
            if (fd >= 0)
                ::close(fd);
        signals_ = stop_ = -1;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!replaced_)
            ::unlink(path_.c_str());
        replaced_ = true;
    }

    std::string path_;
    std::mutex mutex_;
    bool replaced_ = false;
    int signals_ = -1;
    int stop_ = -1;
    std::thread watcher_;
};

// --copies N: 1 when not given.
int CopiesFrom(const std::optional<std::string>& text)
{
    if (!text)
        return 1;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text->c_str(), &end, 10);
    if (text->empty() || *end != '\0' || errno != 0 || n < 1 || n > 9999)
        throw UsageError("--copies needs a whole number from 1 to 9999");
    return static_cast<int>(n);
}

}  // namespace

int RunPrint(const std::vector<std::string>& args, int& argc, char** argv)
{
    std::optional<std::string> pdf, copiesText;
    bool help = false;
    const std::vector<Option> options = {
        {"--pdf", "OUT", "the PDF file to write; \"-\": standard output", StoreIn(pdf)},
        {"--copies", "N", "how many copies of the report, from 1 to 9999 (normally 1)",
         StoreIn(copiesText)},
        {"--help", "", "show this help", StoreIn(help), 'h'},
    };
    const std::vector<std::string> files = ParseOptions(args, options);
    if (help) {
        Output out;
        out.write(HelpText({kPrintUsage, kPrintAbout, {}}, options));
        return out.finish() ? 0 : 1;
    }
    const int copies = CopiesFrom(copiesText);
    if (files.size() > 1)
        throw UsageError("one FILE only");
    if (files.empty() || !pdf || pdf->empty())
        throw UsageError("FILE and --pdf OUT are needed");
    const std::string& file = files.front();

    const FileReadResult read = ReadWholeFile(file);
    if (!read.ok()) {
        Output::say(file, read.status.Text());
        return 1;
    }

    // "-": standard output, the PDF made in a private folder first and copied there once whole.
    const bool toStandardOutput = IsStandardOutput(*pdf);
    std::optional<PrivateFolder> privateFolder;
    if (toStandardOutput) {
        if (const std::string refusal = BinaryOutputRefusal("a PDF"); !refusal.empty()) {
            Output::say("standard output", refusal);
            return 1;
        }
        if (privateFolder.emplace(); privateFolder->path().empty()) {
            Output::say("standard output", std::strerror(privateFolder->error()));
            return 1;
        }
    }
    const std::string target = toStandardOutput ? privateFolder->path() + "/report.pdf" : *pdf;
    // OUT is replaced only when it is a regular file or absent: a link, device or pipe of that
    // name is not replaced by a file, nor written through.
    if (const auto refusal = ReplaceableTarget(target)) {
        Output::say(*pdf, *refusal + "; it is not replaced");
        return 1;
    }

    // Written to a file of a unique name beside OUT, renamed over it when whole: a failed
    // printout leaves no half-made PDF, an earlier OUT stays as it was, two prints at once never
    // write the same file, and Ctrl+C or a shutdown removes it.
    std::optional<TemporaryFile> temporary;
    try {
        temporary.emplace(target);
    } catch (const std::system_error& e) {
        Output::say(*pdf, std::strerror(e.code().value()));
        return 1;
    }

    // No display is needed to lay text out for a PDF.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    bool printed = false;
    {
        auto device = std::make_unique<QPrinter>(QPrinter::HighResolution);
        device->setOutputFormat(QPrinter::PdfFormat);
        device->setOutputFileName(QFile::decodeName(QByteArray::fromStdString(temporary->path())));
        QtPrinter printer(std::move(device));
        // The same report as the desktop program's: each field beside the heading of its header file.
        Headings headings;
        ReadHeadings(HeaderFilePath(file), headings);
        ReportOptions report;
        report.headings = &headings;
        report.pageNumbers = true;
        try {
            printed = LayOutExtractFile(printer, read.bytes, file, TodayShortDate(), copies, report);
        } catch (const std::bad_alloc&) {
            Output::say(file, std::strerror(ENOMEM));
        }
    }
    if (!printed) {
        Output::say(*pdf, "cannot print (the PDF could not be written, or a record ends in a lone opening quote)");
        return 1;
    }
    if (const int error = temporary->replace(target)) {
        Output::say(*pdf, error == EEXIST ? "no longer a regular file; it is not replaced" : std::strerror(error));
        return 1;
    }
    if (toStandardOutput) {
        if (const Status sent = CopyFileToStandardOutput(target); !sent.ok()) {
            Output::say("standard output", sent.Text());
            return 1;
        }
    }
    return 0;
}

}  // namespace kestrune::cli
