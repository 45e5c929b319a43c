#include "extract/exportfile.h"

#include "core/fileio.h"
#include "core/text.h"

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

}  // namespace kestrune
