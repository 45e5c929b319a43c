// SPDX-License-Identifier: GPL-3.0-or-later
// kestrune-cli: the batch twin of the desktop program.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/fetch_command.h"
#include "core/text.h"
#include "cli/forms_command.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/parse_command.h"
#include "cli/print_command.h"
#include "cli/qt_twin.h"
#include "cli/signin_command.h"
#include "cli/table_command.h"
#include "cli/watch_command.h"
#include "cli/version.h"
#include "core/apppath.h"
#include "core/profile.h"
#include "input/mimemodule.h"
#ifdef KESTRUNE_CLI_WITH_QT
#include "app/platform/runtimedir.h"
#endif

namespace kestrune::cli {
namespace {

using Args = std::vector<std::string>;

struct Command {
    std::string_view name;
    std::string_view summary;  // for the list of commands
    std::string_view usage;    // said with a usage error
    // Its operands in order, for the shell completion: FILE (a file or folder), ACCOUNT (a mail server
    // account), a word in lower case as it stands, or another name in capitals (nothing to offer);
    // "..." after the last: any number of them.
    std::string_view operands;
    int (*run)(const Args& args, int& argc, char** argv);
};

const Command kCommands[] = {
    {"parse", "parse mailto form responses into extract-file records", kParseUsage, "FILE...",
     [](const Args& args, int&, char** argv) { return RunParse(args, argv); }},
    {"forms", "list the forms, or learn one from a response", kFormsUsage, "learn NAME FILE",
     [](const Args& args, int&, char**) { return RunForms(args); }},
    {"table", "show an extract file as a table", kTableUsage, "FILE",
     [](const Args& args, int&, char**) { return RunTable(args); }},
    {"print", "print an extract file's report into a PDF file", kPrintUsage, "FILE",
     [](const Args& args, [[maybe_unused]] int& argc, char** argv) {
#ifdef KESTRUNE_CLI_WITH_QT
         return RunPrint(args, argc, argv);
#else
         static_cast<void>(args);
         return RunInQtTwin(argv);  // the printout is laid out by the desktop libraries
#endif
     }},
    {"watch", "export the responses arriving in a folder or Maildir until interrupted", kWatchUsage, "FILE",
     [](const Args& args, int&, char** argv) { return RunWatch(args, argv); }},
    {"fetch", "export the responses that arrived in a mail server account (IMAP)", kFetchUsage, "ACCOUNT",
     [](const Args& args, int&, char** argv) {
#ifdef KESTRUNE_CLI_WITH_QT
         return RunFetch(args, argv);
#else
         static_cast<void>(args);
         return RunInQtTwin(argv);  // libcurl and OpenSSL are linked there only
#endif
     }},
    {"signin", "sign in to a mail server account with OAuth2 and keep the sign-in", kSigninUsage, "ACCOUNT",
     [](const Args& args, int&, char** argv) {
#ifdef KESTRUNE_CLI_WITH_QT
         return RunSignin(args, argv);
#else
         static_cast<void>(args);
         return RunInQtTwin(argv);  // the keyring and libcurl are there only
#endif
     }},
};

std::string Usage()
{
    std::size_t width = 0;
    for (const Command& command : kCommands)
        width = std::max(width, command.name.size());
    std::string usage = "usage: kestrune-cli <command> [options] [FILE...]\n\ncommands:\n";
    for (const Command& command : kCommands) {
        usage.append("  ").append(command.name).append(width + 4 - command.name.size(), ' ');
        usage.append(command.summary).append("\n");
    }
    usage += "\nRun \"kestrune-cli <command> --help\" for a command's options.\n";
    return usage;
}


// For the shell completion, in no --help: "--list-commands" lists the commands, each with its
// operands; "--ini-sections KIND [--ini PATH]" the NAMEs of the sections [KIND NAME] of the
// configuration file that a command would read (forms, mail server accounts).
std::optional<int> RunCompletionQuery(const std::string& name, const Args& args)
{
    if (name == "--list-commands") {
        Output out;
        for (const Command& command : kCommands)
            out.write(std::string(command.name) + " " + std::string(command.operands) + "\n");
        return out.finish() ? 0 : 1;
    }
    if (name != "--ini-sections")
        return std::nullopt;
    std::optional<std::string> ini;
    const Args kinds = ParseOptions(args, {{"--ini", "PATH", "", StoreIn(ini)}});
    if (kinds.size() != 1)
        throw UsageError("--ini-sections takes one kind of section");
    const std::string prefix = kinds.front() + " ";
    const auto text = ReadWholeProfile(ini ? *ini : ResolveAppPaths().iniFile);
    Output out;
    for (const ProfileSection& section : ProfileSections(text ? *text : std::string()))
        if (section.name.size() > prefix.size() && StartsWithNoCase(section.name, prefix))
            out.write(section.name.substr(prefix.size()) + "\n");
    return out.finish() ? 0 : 1;
}

int Main(int argc, char** argv)
{
    Args args(argv + 1, argv + argc);
    if (args.empty()) {
        Output::sayUsage({}, Usage());
        return 2;
    }
    const std::string name = args.front();
    args.erase(args.begin());
    for (const Command& command : kCommands) {
        if (command.name != name)
            continue;
        try {
            return command.run(args, argc, argv);
        } catch (const UsageError& error) {
            Output::sayUsage(error.what(), command.usage);
            return 2;
        } catch (const OptionList& list) {
            Output out;
            out.write(list.text);
            return out.finish() ? 0 : 1;
        } catch (const VersionRequest&) {
            Output out;
            PrintVersion(out);
            return out.finish() ? 0 : 1;
        }
    }
    try {
        if (const std::optional<int> status = RunCompletionQuery(name, args))
            return *status;
    } catch (const UsageError& error) {
        Output::sayUsage(error.what(), Usage());
        return 2;
    } catch (const OptionList&) {
        Output::sayUsage("a completion query has no option list", Usage());
        return 2;
    } catch (const VersionRequest&) {
        Output::sayUsage("a completion query has no version", Usage());
        return 2;
    }
    Output out;
    if (name == "--help" || name == "-h" || name == "help") {
        out.write(Usage());
        return out.finish() ? 0 : 1;
    }
    if (name == "--version") {
        PrintVersion(out);
        return out.finish() ? 0 : 1;
    }
    Output::sayUsage("unknown command " + name, Usage());
    return 2;
}

}  // namespace
}  // namespace kestrune::cli

int main(int argc, char** argv)
{
    kestrune::PrepareMimeDecoder();  // while this is the only thread
#ifdef KESTRUNE_CLI_WITH_QT
    kestrune::PrepareRuntimeDir();
#endif
    return kestrune::cli::Main(argc, argv);
}
