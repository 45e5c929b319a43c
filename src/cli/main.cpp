// kestrune-cli: the batch twin of the desktop program.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/parse_command.h"
#include "cli/print_command.h"
#include "cli/qt_twin.h"
#include "cli/table_command.h"
#include "cli/watch_command.h"
#include "cli/version.h"
#include "core/displayname.h"

namespace {

constexpr const char* kUsage =
    "usage: kestrune-cli <command> [options] [FILE...]\n"
    "\n"
    "commands:\n"
    "  parse    parse mailto form responses into extract-file records\n"
    "  table    show an extract file as a table\n"
    "  print    print an extract file's report into a PDF file\n"
    "  watch    export the responses arriving in a folder or Maildir until interrupted\n"
    "\n"
    "Run \"kestrune-cli <command> --help\" for a command's options.\n";

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "parse")
        return kestrune::cli::RunParse(args, argv);
    if (command == "watch")
        return kestrune::cli::RunWatch(args, argv);
    if (command == "table")
        return kestrune::cli::RunTable(args);
    if (command == "print")
#ifdef KESTRUNE_CLI_WITH_QT
        return kestrune::cli::RunPrint(args, argc, argv);
#else
        return kestrune::cli::RunInQtTwin(argv);
#endif
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "--version") {
        kestrune::cli::PrintVersion();
        return 0;
    }
    std::fprintf(stderr, "kestrune-cli: unknown command %s\n%s", kestrune::DisplayName(command).c_str(), kUsage);
    return 2;
}
