// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Mailboxes: mbox files (a list of messages, each after a "From " line) and Maildir folders (one
// file a message).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fileio.h"

namespace kestrune {

// Whether the bytes begin as an mbox file does: a "From " line, then a message's header block
// (cutShort: the bytes are only the file's start, and the block may end after them).
bool LooksLikeMbox(std::string_view firstBytes, bool cutShort = false);
// The same for a file, from its first few kilobytes. False when it cannot be read.
bool IsMboxFile(const std::string& path);

// The message between two separators as the message's own bytes: without its "From " line and
// the empty line that stood before the next one, with one ">" taken from every line that reads
// ">From ", ">>From "... (mboxrd; in mboxo files this undoes the escaping of "From " lines).
// A message whose header block begins with a field LooksLikeMessage does not know keeps its
// "From " line, so that it is still read as a message (LoadEmailText drops the line).
std::string MboxMessageBytes(std::string_view raw);

// Finds where the messages of an mbox begin, reading the file once from its start in blocks: a
// message begins at "From " at the start of the file or at the start of a line after an empty
// line. Holds one block, never the mailbox.
class MboxScanner {
public:
    explicit MboxScanner(const std::string& path);
    // Over a mailbox already in memory (which must outlive the scanner); fd() is then -1.
    explicit MboxScanner(std::string_view bytes);
    ~MboxScanner();
    MboxScanner(const MboxScanner&) = delete;
    MboxScanner& operator=(const MboxScanner&) = delete;

    // The byte range of the next message, "From " line included, up to the next one.
    struct Range {
        std::uint64_t begin = 0, end = 0;
    };
    std::optional<Range> next();

    Status status() const { return Status::FromErrno(error_); }  // a failed open or read
    int fd() const { return fd_; }
    std::uint64_t size() const { return size_; }  // the bytes read so far at the end of the scan

private:
    bool fill();

    int fd_ = -1;
    int error_ = 0;
    std::string block_;
    const char* data_ = nullptr;  // block_, or the mailbox in memory
    std::size_t blockUsed_ = 0;   // bytes of data_ holding data
    std::size_t searchFrom_ = 0;
    std::uint64_t blockOffset_ = 0;  // file offset of block_[0]
    std::uint64_t size_ = 0;
    std::optional<std::uint64_t> current_;  // where the message being delimited begins
    bool eof_ = false;
};

// Reads message bytes by their range from an open mbox; safe from several threads at once.
FileReadResult ReadMboxRange(int fd, MboxScanner::Range range);

// An indexed mbox: the offsets of its messages, found by one scan when it opens; message N is
// then read alone. Holds 8 bytes a message, never the mailbox.
class MboxIndex {
public:
    // Opens and indexes the file; on failure status() tells why and count() is 0.
    explicit MboxIndex(const std::string& path);
    ~MboxIndex();
    MboxIndex(MboxIndex&& other) noexcept;
    MboxIndex& operator=(MboxIndex&& other) noexcept;
    MboxIndex(const MboxIndex&) = delete;
    MboxIndex& operator=(const MboxIndex&) = delete;

    Status status() const { return Status::FromErrno(error_); }
    std::size_t count() const { return starts_.empty() ? 0 : starts_.size() - 1; }
    // Message index (0-based) as its own bytes (see MboxMessageBytes). Reads from the file, which
    // stays open while the index lives; safe from several threads at once.
    FileReadResult message(std::size_t index) const;

private:
    int fd_ = -1;
    int error_ = 0;
    std::vector<std::uint64_t> starts_;  // each message's start, then the end of the last
};

// Whether the folder is a Maildir: it holds the folders cur and new.
bool IsMaildir(const std::string& folder);

// The message files of a Maildir, in cur and new, in delivery order: by the number that begins
// each file name (the delivery time), then by name. Full paths; none, and why, for a folder that
// could not be listed. Symbolic links are never listed (nor followed): their paths go to links
// when it is given, for the caller to say they were left out.
Result<std::vector<std::string>> MaildirMessages(const std::string& folder, std::vector<std::string>* links = nullptr);

}  // namespace kestrune
