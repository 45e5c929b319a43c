// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a path given to the intake is, decided in this one place: an e-mail file, a Maildir, a
// folder of e-mail files, an mbox mailbox (read whole, or message by message when big), a big
// plain text (parsed as it is read), standard input ("-"), or bytes taken as they are (raw).

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <utility>
#include <vector>

#include "core/fileio.h"
#include "core/readahead.h"
#include "core/status.h"

namespace kestrune {

// One message to take: a file (an e-mail file, a Maildir message, or standard input as "-"), or
// message `message` (0-based) of an mbox.
struct BatchSource {
    BatchSource() = default;
    BatchSource(std::string sourcePath, std::optional<std::size_t> mboxMessage = std::nullopt, bool wasListed = false,
                Status refusal = {})
        : path(std::move(sourcePath)), message(mboxMessage), listed(wasListed), refused(std::move(refusal))
    {
    }

    std::string path;
    std::optional<std::size_t> message;
    // An entry of a listed folder or Maildir: never read through a symbolic link. A link found
    // there is listed with refused set, so that it is said as left out.
    bool listed = false;
    Status refused;

    // "path", "standard input", or "path: message N" (N counted from 1).
    std::string Name() const;
};

// What a path is, decided here alone for the paths named to a run, a watched path and the entries
// Parse All lists.
enum class PathKind {
    StandardInput,  // "-"
    File,           // a file read as one message or text (or anything else read as bytes)
    Mailbox,        // a regular file whose start is an mbox's (IsMboxFile)
    Maildir,        // a folder holding cur and new
    Folder,         // any other folder
};

// The kind of path; the status tells of a path that cannot be looked at (File: reading it fails).
Result<PathKind> KindOfPath(const std::string& path);

// The messages of a path, each its own source: a Maildir's in delivery order, a folder's regular
// files by name (hidden ones left out), an mbox's messages, or the file itself. status tells of a
// path that could not be read.
std::vector<BatchSource> MessagesOf(const std::string& path, Status& status);

// What is new in a watched folder, Maildir or mbox since the last look. The watch (inotify,
// QFileSystemWatcher, a timer) only says when to look.
// A file of a plain folder is taken only once it is complete: the watch saw it closed after
// writing or moved in (Completed), or it has not changed for kSettleMs. Maildir delivery is
// complete by design.
class NewSources {
public:
    // Takes what the path holds now as seen; status tells of a path that cannot be read.
    NewSources(std::string path, Status& status);

    // The messages there now that were not seen and are complete; each stays new until Seen.
    std::vector<BatchSource> Look(Status& status);
    // The message was taken (its outcome heard): not new again.
    void Seen(const BatchSource& source);
    // The file of that name in the folder was closed after writing, or moved in; said before the
    // Look that follows.
    void Completed(std::string name) { completed_.insert(std::move(name)); }
    // Whether the last Look held back a file still being written: look again in kSettleMs.
    bool Waiting() const { return waiting_; }
    const std::string& path() const { return path_; }

    static constexpr int kSettleMs = 2000;

private:
    std::string path_;
    bool plainFolder_ = false;
    bool mailbox_ = false;  // an mbox: its messages are known by what they hold, not their place
    bool waiting_ = false;
    std::unordered_set<std::string> seen_;
    std::unordered_set<std::string> completed_;
    std::unordered_map<std::string, std::string> keys_;  // an mbox message's name -> what it holds
};

enum class SourceKind {
    Whole,     // read whole: an e-mail file, a small mbox, a plain text, standard input
    Maildir,   // a folder of messages in delivery order
    BigMbox,   // a mailbox too big to hold: read message by message
    BigText,   // a plain text too big to hold, and no message: parsed as it is read
};

// Mailboxes bigger than this are read message by message instead of whole.
inline constexpr std::uint64_t kStreamMailboxAbove = std::uint64_t(16) << 20;
// Plain texts bigger than this are parsed as they are read, never held whole.
inline constexpr std::uint64_t kStreamTextAbove = std::uint64_t(4) << 20;

// Reads each path of a list whole, except those that are read otherwise (a Maildir, a big mbox,
// a big plain text when textsMayStream), which it only notes for KindOf. Called on worker threads.
class SourceReader {
public:
    SourceReader(bool raw, bool textsMayStream) : raw_(raw), textsMayStream_(textsMayStream) {}

    FileReadResult operator()(const std::string& path);
    // What the path was found to be when read; Whole for one never read.
    SourceKind KindOf(const std::string& path);

private:
    bool IsPlainText(const std::string& path) const;

    const bool raw_;
    const bool textsMayStream_;
    std::mutex mutex_;
    std::set<std::string> bigMailboxes_, bigTexts_;
};

// A path named to a run, as the intake takes it.
struct PlannedSource {
    enum class Kind {
        Whole,       // read whole: one message or text (standard input among them)
        Maildir,     // its messages, in delivery order
        Mailbox,     // an mbox read whole: its messages
        BigMailbox,  // an mbox too big to hold: read message by message
        BigText,     // a plain text too big to hold: parsed as it is read, where the settings allow
        Refused,     // taken as unreadable: why, and what to do instead, in refused
    };
    explicit PlannedSource(const std::string& plannedPath) : path(plannedPath) {}

    Kind kind = Kind::Whole;
    const std::string& path;  // one of the paths planned, which outlive the plan
    std::string name;         // as outcomes name it ("standard input" for "-")
    FileReadResult read;  // Whole, Mailbox: what was read
    Status refused;
};

// The paths named to a run, each planned in its turn from what reading it found (the files are
// read ahead on the other cores): the one front door for paths.
class SourcePlan {
public:
    // raw: every file taken as bytes; textsMayStream: a big plain text may be parsed as it is read.
    SourcePlan(const std::vector<std::string>& paths, bool raw, bool textsMayStream);
    SourcePlan(const SourcePlan&) = delete;
    SourcePlan& operator=(const SourcePlan&) = delete;

    // The next path's plan; nothing after the last.
    std::optional<PlannedSource> Next();

private:
    PlannedSource Plan(const std::string& path, FileReadResult read);

    const std::vector<std::string>& paths_;
    const bool raw_;
    SourceReader reader_;
    ReadAhead inputs_;  // after reader_, which it reads through
    std::size_t next_ = 0;
};

}  // namespace kestrune
