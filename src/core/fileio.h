// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole-file reads and single-write appends on POSIX descriptors.

#include <signal.h>

#include <functional>
#include <string>
#include <string_view>

#include "core/status.h"

namespace kestrune {

struct FileReadResult {
    std::string bytes;
    // NotRegular: a pipe, device or socket, which ReadWholeFile refuses; Changed: fewer bytes
    // arrived than the file's size announced.
    Status status;

    bool ok() const { return status.ok(); }
};

// Reserves room for a big text. Fresh memory is costly to fault in page by page, so a big buffer
// asks for huge pages (a hint the kernel may ignore).
void ReserveLarge(std::string& bytes, std::size_t size);

// Whether a path that is a symbolic link is read through it. The entries of a folder or mailbox
// the program lists are never followed: a link planted there could make it read, and export, a
// file outside the folder that its owner may not otherwise show.
enum class Links { Follow, Refuse };

// What a refused link reads as: NotRegular, "a symbolic link, not followed".
Status LinkRefused();

// Reads the whole regular file in binary: its size first, then that many bytes. It is opened
// without waiting, so a named pipe never blocks; a pipe or device is refused (NotRegular), and so
// is a file larger than maxSize (EFBIG).
FileReadResult ReadWholeFile(const std::string& path, std::size_t maxSize = std::string::npos,
                             Links links = Links::Follow);

// Reads the whole file to its end, however long it turns out to be: no size is trusted, so a file
// that grows or shrinks while it is read, or a pseudo-file with no size, gives what it holds. A
// named pipe is read to its end; a device is refused (NotRegular): /dev/zero has no end.
FileReadResult ReadFileToEnd(const std::string& path);
// The same, never through a symbolic link (an entry of a listed folder).
FileReadResult ReadListedFileToEnd(const std::string& path);

// Reads a stream (standard input, a pipe) to its end.
FileReadResult ReadWholeDescriptor(int fd);

// Writes all bytes, going on after short writes and interruptions.
bool WriteAll(int fd, std::string_view bytes);

// Holds back, on this thread, the signals that end the program from a terminal or a shutdown
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT) while it lives; one that arrives meanwhile takes effect when
// it ends. A write the kernel would have cut short for a dying program runs to its end instead.
class TerminationSignalsHeld {
public:
    TerminationSignalsHeld();
    ~TerminationSignalsHeld();
    TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
    TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

private:
    sigset_t old_;
    bool held_ = false;
};

// Writes bytes to a descriptor opened for appending, whole or not at all: a write cut short (a
// full disk) is taken back off the end.
Status AppendWhole(int fd, std::string_view bytes);

// Appends bytes to a file, created when absent, with one write on a descriptor opened for
// appending: two programs appending to the same file at once never interleave or tear a line.
// The append is whole or absent: a write cut short is taken back, and SIGINT, SIGTERM, SIGHUP or
// SIGQUIT arriving meanwhile takes effect only once it is done.
Status AppendToFile(const std::string& path, std::string_view bytes);

// Writes the file at path through a temporary file in the same folder that `write` fills (given
// its name; returns 0 or an errno) and that then takes path's name, replacing any file there: the
// name shows the old file or the whole new one, never part of one. On failure the temporary file
// is removed. Returns 0, or the errno of the failure.
int ReplaceFileVia(const std::string& path, const std::function<int(const std::string& temporary)>& write);

// Creates the file holding bytes, whole or not at all: EEXIST when the name is taken (nothing is
// changed then).
Status CreateFileWith(const std::string& path, std::string_view bytes);

}  // namespace kestrune
