#pragma once
// Export files: records appended, one line each, to files in the program folder.

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The path of an export file: AppPath followed by the name. A name must stay inside the program
// folder: an absolute name, or one with a ".." step, gives nothing.
std::optional<std::string> ExportFilePath(std::string_view appPath, std::string_view name);

// Appends the record and CR LF to the file with one write. Returns 0 or the errno of the failure.
int ExportRecord(const std::string& path, std::string_view record);

}  // namespace kestrune
