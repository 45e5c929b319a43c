// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "-" as the OUT of a workbook or a PDF: standard output. Their writers need a file name, so they
// write into a private folder of their own and the file is then copied to standard output.

#include <functional>
#include <string>
#include <string_view>

#include "core/status.h"

namespace kestrune::cli {

inline bool IsStandardOutput(std::string_view out)
{
    return out == "-";
}

// A folder only its owner can enter (mkdtemp in $TMPDIR, else /tmp), removed with the files in it
// when this ends. path() is empty, and error() says why, when it could not be made.
class PrivateFolder {
public:
    PrivateFolder();
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::string& path() const { return path_; }
    int error() const { return error_; }

private:
    std::string path_;
    int error_ = 0;
};

// Why standard output cannot take the bytes of a file of kind `what` ("a workbook"), said after
// "standard output: ": it is a terminal, where they would only garble the screen. Empty when it can.
std::string BinaryOutputRefusal(std::string_view what);

// Writes the file at path to standard output, to its end.
Status CopyFileToStandardOutput(const std::string& path);

// write(path) of a file named `name` in a private folder, then that file to standard output.
Status WriteThroughStandardOutput(std::string_view name, const std::function<Status(const std::string& path)>& write);

}  // namespace kestrune::cli
