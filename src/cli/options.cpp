// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/options.h"

#include <algorithm>

namespace kestrune::cli {
namespace {

const Option* Find(const std::vector<Option>& options, std::string_view name)
{
    for (const Option& option : options) {
        if (option.name == name ||
            (option.shortName != 0 && name.size() == 2 && name[0] == '-' && name[1] == option.shortName))
            return &option;
    }
    return nullptr;
}

std::string Label(const Option& option)
{
    std::string label(option.name);
    if (!option.valueName.empty())
        label.append(" ").append(option.valueName);
    return label;
}

// Every command takes --version, whether it declares it or not.
constexpr std::string_view kVersionOption = "--version";

}  // namespace

std::vector<std::string> ParseOptions(const std::vector<std::string>& args, const std::vector<Option>& options)
{
    if (args.size() == 1 && args.front() == kListOptions) {
        OptionList list;
        for (const Option& option : options)
            list.text.append(Label(option)).append("\n");
        if (!Find(options, kVersionOption))
            list.text.append(kVersionOption).append("\n");
        throw list;
    }
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const auto eq = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, eq);
        const Option* option = Find(options, name);
        if (!option && arg == kVersionOption)
            throw VersionRequest{};
        if (!option)
            throw UsageError("unknown option " + arg);
        if (option->valueName.empty()) {
            if (eq != std::string::npos)
                throw UsageError("option " + name + " takes no value");
            option->take(std::string());
        } else if (eq != std::string::npos) {
            option->take(arg.substr(eq + 1));
        } else if (i + 1 < args.size()) {
            option->take(args[++i]);
        } else {
            throw UsageError("option " + name + " needs a value");
        }
    }
    return operands;
}

std::string HelpText(const CommandHelp& help, const std::vector<Option>& options)
{
    // An option without help text shares the line of the one before it.
    std::vector<std::pair<std::string, std::string_view>> lines;
    for (const Option& option : options) {
        if (option.help.empty() && !lines.empty())
            lines.back().first += ", " + Label(option);
        else
            lines.emplace_back(Label(option), option.help);
    }
    if (!Find(options, kVersionOption))
        lines.emplace_back(std::string(kVersionOption), "show the version");
    std::size_t width = 0;
    for (const auto& line : lines)
        width = std::max(width, line.first.size());
    const std::size_t column = 2 + width + 3;

    std::string text;
    text.append(help.usage).append("\n\n").append(help.about).append("\n");
    for (const auto& [label, about] : lines) {
        text.append("  ").append(label).append(column - 2 - label.size(), ' ');
        for (std::size_t start = 0; start <= about.size();) {
            const std::size_t end = std::min(about.find('\n', start), about.size());
            if (start > 0)
                text.append(column, ' ');
            text.append(about.substr(start, end - start)).append("\n");
            start = end + 1;
        }
    }
    if (!help.after.empty())
        text.append("\n").append(help.after);
    return text;
}

}  // namespace kestrune::cli
