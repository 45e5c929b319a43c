#include "extract/exportfile.h"

#include "core/fileio.h"
#include "core/text.h"

#include <vector>

namespace kestrune {

std::optional<std::string> ExportFilePath(std::string_view appPath, std::string_view name)
{
    if (name.empty() || name.front() == '/')
        return std::nullopt;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t slash = name.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? name.size() : slash;
        if (name.substr(start, end - start) == "..")
            return std::nullopt;
        start = end + 1;
    }
    return std::string(appPath) + std::string(name);
}

int ExportRecord(const std::string& path, std::string_view record)
{
    std::string line;
    line.reserve(record.size() + 2);
    line.append(record).append(kCrLf);
    return AppendToFile(path, line);
}

std::string ReverseFieldSequence(std::string_view record)
{
    // The pieces front to back: each ends with the quote of a quote-comma pair, whose comma is
    // dropped; the last one is what remains.
    std::vector<std::string_view> pieces;
    while (!record.empty()) {
        const std::size_t at = record.find("\",");
        if (at == std::string_view::npos) {
            pieces.push_back(record);
            break;
        }
        pieces.push_back(record.substr(0, at + 1));
        record.remove_prefix(at + 2);
    }
    std::string result;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        if (it != pieces.rbegin())
            result += ',';
        result.append(*it);
    }
    return result;
}

std::string WithTxtExtension(std::string name)
{
    if (name.size() < 4 || name[name.size() - 4] != '.')
        name += ".txt";
    return name;
}

}  // namespace kestrune
