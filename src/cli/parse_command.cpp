#include "cli/parse_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "cli/qt_twin.h"
#include "cli/version.h"
#include "core/apppath.h"
#include "core/appinfo.h"
#include "core/displayname.h"
#include "core/fileio.h"
#include "core/profile.h"
#include "core/readahead.h"
#include "core/settings.h"
#ifdef KESTRUNE_CLI_WITH_QT
#include "app/platform/shortdate.h"
#endif
#include "core/text.h"
#include "extract/exportfile.h"
#include "input/section.h"
#include "parse/parser.h"

namespace kestrune::cli {
namespace {

constexpr const char* kParseHelp = R"(Parses mailto form responses the way the parse window does, one record per input.

Each FILE (standard input when none is given, or for "-") is read whole, to its end, its
line breaks become CR LF, and its response section is selected: from the first exact
occurrence of the starting field label to the end, or the whole text with --whole or when no
label is set.
The record is written to standard output followed by CR LF.

Settings come from kestrune.ini in the program folder ($KESTRUNE_HOME when set); each option
overrides one of them for this run. Nothing is written to the configuration file.

  --ini PATH           read the settings from PATH instead
  --end-tag TEXT       the text ending each pair: "&" URL-encoded, '' one pair per line
  --label-end TEXT     the character ending each label (normally "=")
  --filler TEXT        the character standing for a space in URL-encoded text
  --start-field TEXT   the label at which the response section begins
  --date, --no-date    put today's date in front as a field of its own, or not
  --whole              parse the whole text, ignoring the starting field label
  --listing            write the aligned listing instead of the record
  --export NAME        append the records to the export file NAME in the program folder
  --help, --version    show this help, or the version

Exit status: 0 when every input gave a record, 1 when one or more failed, 2 for bad usage.
)";

struct Options {
    std::optional<std::string> ini, endTag, labelEnd, filler, startField, exportName;
    std::optional<bool> date;
    bool whole = false;
    bool listing = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> files;
};

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "kestrune-cli: %s\n%s\n", DisplayName(message).c_str(), kParseUsage);
    return 2;
}

// Fills options; returns an error message for a bad option, else nothing.
std::optional<std::string> ParseOptions(const std::vector<std::string>& args, Options& o)
{
    const std::pair<std::string_view, std::optional<std::string> Options::*> valued[] = {
        {"--ini", &Options::ini},           {"--end-tag", &Options::endTag},
        {"--label-end", &Options::labelEnd}, {"--filler", &Options::filler},
        {"--start-field", &Options::startField}, {"--export", &Options::exportName},
    };
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            o.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const auto eq = arg.find('=');
        const std::string_view name = std::string_view(arg).substr(0, eq);
        bool known = false;
        for (const auto& [optName, member] : valued) {
            if (name != optName)
                continue;
            known = true;
            if (eq != std::string::npos) {
                o.*member = arg.substr(eq + 1);
            } else if (i + 1 < args.size()) {
                o.*member = args[++i];
            } else {
                return "option " + std::string(name) + " needs a value";
            }
        }
        if (known)
            continue;
        if (eq != std::string::npos)
            return "option " + std::string(name) + " takes no value";
        if (arg == "--date")
            o.date = true;
        else if (arg == "--no-date")
            o.date = false;
        else if (arg == "--whole")
            o.whole = true;
        else if (arg == "--listing")
            o.listing = true;
        else if (arg == "--help" || arg == "-h")
            o.help = true;
        else if (arg == "--version")
            o.version = true;
        else
            return "unknown option " + arg;
    }
    return std::nullopt;
}

class Output {
public:
    void write(std::string_view bytes)
    {
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
            failed_ = true;
    }
    bool finish() { return std::fflush(stdout) == 0 && !failed_ && !std::ferror(stdout); }

private:
    bool failed_ = false;
};

void ReportInput(const std::string& name, std::string_view message)
{
    std::fprintf(stderr, "kestrune-cli: %s: %.*s\n", DisplayName(name).c_str(), static_cast<int>(message.size()),
                 message.data());
}

}  // namespace

int RunParse(const std::vector<std::string>& args, [[maybe_unused]] char** argv)
{
    Options o;
    if (const auto error = ParseOptions(args, o))
        return UsageError(*error);
    if (o.help) {
        std::printf("%s\n\n%s", kParseUsage, kParseHelp);
        return 0;
    }
    if (o.version) {
        PrintVersion();
        return 0;
    }

    const std::string appPath = ResolveAppPath();
    const std::string iniFile = o.ini ? *o.ini : IniFileFor(appPath);
    if (const auto refusal = ProfileRefusal(iniFile))
        ReportInput(iniFile, "the configuration file is not read, " + *refusal + "; the default settings are used");
    ParseSettings settings = LoadParseSettings(iniFile);
    if (o.endTag)
        settings.EndTag = *o.endTag;
    if (o.labelEnd)
        settings.LabelEnd = *o.labelEnd;
    if (o.filler)
        settings.Filler = *o.filler;
    if (o.startField)
        settings.StartField = *o.startField;
    if (o.date)
        settings.DateOption = *o.date ? 1 : 0;

    if (settings.LabelEnd.empty())
        return UsageError("Label End is empty: give the character that marks the end of the label "
                          "with --label-end");
    if (settings.LabelEnd.size() > 1)
        return UsageError(std::string(kMsgLabelEndTooLong));
    if (const std::string_view never = SettingsNeverFindAField(settings); !never.empty()) {
        std::fprintf(stderr, "kestrune-cli: %.*s\n", static_cast<int>(never.size()), never.data());
        return 1;
    }

    std::optional<std::string> exportPath;
    if (o.exportName) {
        exportPath = ExportFilePath(appPath, *o.exportName, iniFile);
        if (!exportPath)
            return UsageError("export file name must stay inside the program folder, be one line and not name the "
                              "configuration file: " + *o.exportName);
    }

    if (o.files.empty())
        o.files.emplace_back("-");
    std::string dateText;
    if (settings.dateField()) {
#ifdef KESTRUNE_CLI_WITH_QT
        dateText = TodayShortDate();
#else
        return RunInQtTwin(argv);  // the date in the user's format comes from the desktop libraries
#endif
    }

    static char outBuffer[1 << 16];
    std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
    Output out;
    int status = 0;

    // Files are read ahead on the other cores while this thread parses and writes, in order.
    // Each is read to its end, whatever size the system gives it.
    ReadAhead::Options readOptions;
    readOptions.readInTurn = [](std::string_view file) { return file == "-"; };
    ReadAhead inputs(
        o.files,
        [](const std::string& file) { return file == "-" ? ReadWholeDescriptor(0) : ReadFileToEnd(file); },
        readOptions);
    for (const std::string& file : o.files) {
        const std::string name = file == "-" ? "standard input" : file;
        FileReadResult read = inputs.take();
        if (read.error != 0) {
            ReportInput(name, std::strerror(read.error));
            status = 1;
            continue;
        }

        // Memory running out for one input fails that input only: the others go on, and what was
        // written stays written.
        try {
        const std::string text = NormalizeLineBreaks(std::move(read.bytes));
        std::string_view selection = text;
        if (!o.whole) {
            if (const auto start = FindResponseSection(text, settings.StartField)) {
                selection.remove_prefix(*start);
            } else if (!TrimSpaces(settings.StartField).empty()) {
                ReportInput(name, kMsgHighlightResponse);  // nothing would be selected
                status = 1;
                continue;
            }
        }

        // Listing and record stream to standard output as they are made; an exported record is
        // collected first, so that it reaches its file in one write.
        const TextOut::Writer toStdout = [&out](std::string_view bytes) { out.write(bytes); };
        std::string exported;
        TextOut listing = o.listing ? TextOut(toStdout) : TextOut();
        TextOut record = exportPath ? TextOut(exported) : o.listing ? TextOut() : TextOut(toStdout);
        ParseSettings run = settings;
        const ParseFailure failure = ParseSelectionTo(selection, run, dateText, {}, listing, record);
        if (failure != ParseFailure::None) {
            ReportInput(name, FailureMessage(failure));
            status = 1;
            continue;
        }

        if (exportPath) {
            if (const int error = ExportRecord(*exportPath, exported)) {
                ReportInput(*exportPath, std::strerror(error));
                status = 1;
            }
        } else if (!o.listing) {
            out.write(kCrLf);
        }
        } catch (const std::bad_alloc&) {
            ReportInput(name, std::strerror(ENOMEM));
            status = 1;
        }
    }

    if (!out.finish()) {
        std::fprintf(stderr, "kestrune-cli: standard output: %s\n", std::strerror(errno));
        status = 1;
    }
    return status;
}

}  // namespace kestrune::cli
