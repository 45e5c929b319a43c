// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one option parser of kestrune-cli: a command declares its options, and the parser reads a
// command line against them and makes the option list of the command's --help.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::cli {

// Bad usage: the message is said with the command's usage line, and the exit status is 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Option {
    std::string_view name;       // "--export"
    std::string_view valueName;  // "NAME"; empty for an option that takes no value
    // What it does, one line or several ('\n' between them). Empty: the option is listed on the
    // line of the option before it ("--date, --no-date").
    std::string_view help;
    std::function<void(std::string value)> take;  // called once each time the option is given
    char shortName = 0;  // 'h' for "-h", an alias not listed in the help
};

// The usual takes: keep the value (the last one given), or note that a flag was given.
inline std::function<void(std::string)> StoreIn(std::optional<std::string>& field)
{
    return [&field](std::string value) { field = std::move(value); };
}
inline std::function<void(std::string)> StoreIn(bool& flag)
{
    return [&flag](std::string) { flag = true; };
}

// "kestrune-cli COMMAND --list-options", in no --help, lists the command's options for the shell
// completion made at build time, so that completion offers what the parser takes: ParseOptions
// throws the list in place of reading the command line.
inline constexpr std::string_view kListOptions = "--list-options";
struct OptionList {
    std::string text;  // one option a line: its name, then the name of its value when it takes one
};

// "--version" given to a command that does not declare it: ParseOptions throws this, and the
// program says its version (each command takes --version, as the shell's tools do).
struct VersionRequest {};

// Reads args against the options, calling each given option's take in order, and returns the
// operands. "--name VALUE" and "--name=VALUE" give a value; "-" and "" are operands; after "--"
// everything is. Throws VersionRequest for an undeclared "--version", UsageError for an unknown option, a missing value, or a value given to an
// option that takes none.
std::vector<std::string> ParseOptions(const std::vector<std::string>& args, const std::vector<Option>& options);

// A command's --help: its usage line, the prose about it, the option list made from its options
// and any prose after that list.
struct CommandHelp {
    std::string_view usage;
    std::string_view about;
    std::string_view after;
};
std::string HelpText(const CommandHelp& help, const std::vector<Option>& options);

}  // namespace kestrune::cli
