#pragma once
// Loading an e-mail file: what the parse window or any other caller shows of it. Nothing here
// knows a window; the caller shows the text, the caption and the failure.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

struct LoadedEmail {
    std::string text;                         // the file's text, line breaks as CR LF
    std::optional<std::size_t> sectionStart;  // where the response section begins, when found
    int error = 0;                            // errno of a failed read, 0 when none
    bool shortRead = false;                   // fewer bytes arrived than the file's size announced
    bool notRegular = false;                  // a pipe or device: refused, never waited on

    bool ok() const { return error == 0 && !shortRead && !notRegular; }
};

// Reads the e-mail file at path whole and finds its response section from startField (nothing
// when startField is blank or absent).
LoadedEmail LoadEmail(const std::string& path, std::string_view startField);

}  // namespace kestrune
