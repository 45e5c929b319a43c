// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How every kestrune-cli command writes: records and tables to standard output through one
// buffer, messages to standard error as lines of their own that begin "kestrune-cli: ".

#include <string>
#include <string_view>

namespace kestrune::cli {

class Output {
public:
    Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Standard output. Writes are collected and written a large block at a time; a failed write is
    // remembered and said by finish.
    void write(std::string_view bytes)
    {
        if (bytes.size() >= kFlushAt) {
            writeLarge(bytes);
            return;
        }
        buffer_.append(bytes);
        maybeFlush();
    }
    // The buffer itself, for a writer that appends to it; call maybeFlush after each row.
    std::string& buffer() { return buffer_; }
    void maybeFlush()
    {
        if (buffer_.size() >= kFlushAt)
            flush();
    }
    // Writes what is left; false, after saying why on standard error, when any write failed.
    bool finish();

    // "kestrune-cli: MESSAGE" on standard error.
    static void say(std::string_view message);
    // "kestrune-cli: NAME: MESSAGE", the name (a file, a message of a mailbox) escaped as
    // DisplayName does, so that it cannot pass for a message of its own.
    static void say(std::string_view name, std::string_view message);
    // Bad usage: the message (escaped as a name: it may quote an argument), when there is one, and
    // the usage.
    static void sayUsage(std::string_view message, std::string_view usage);

private:
    static constexpr std::size_t kFlushAt = 1 << 16;
    void flush();
    void writeLarge(std::string_view bytes);

    std::string buffer_;
    bool failed_ = false;
};

}  // namespace kestrune::cli
