// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeping duplicates out of an export file. Beside each export file an index (Orders.txt ->
// Orders.txt.idx) holds one line for every response exported to it: the byte offset at which its
// record begins in the export file, a space, and the message's Message-ID or a hash of its
// response section when it has none. Lines are only ever appended. The entry is written before
// its record, and an entry counts only once the export file reaches past its offset (and no later
// entry claims the same offset): after any crash or failed write, each response is in the file
// once and counted in the index once.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/status.h"
#include "core/uniquefd.h"

namespace kestrune {

// The index beside an export file: the file's whole name with ".idx" added.
std::string ExportIndexPath(const std::string& exportPath);
// Whether a name is an index's (ends in ".idx"): no export file may be one.
bool IsExportIndexName(std::string_view name);

// What identifies a response: "id:" and the Message-ID without its angle brackets and spaces when
// there is one, else "sha256:" and the hash of the response section.
std::string ResponseIdentity(std::string_view messageId, std::string_view responseSection);

// The Message-ID of a header block ("Name: value" lines), empty when it has none.
std::string MessageIdOf(std::string_view headers);

// The identities an index holds, kept as compactly as the index itself: their bytes one after
// another, and an open-addressed table of where each begins. About 40 bytes an identity beside
// its own, where a set of strings took about 120.
class IdentitySet {
public:
    bool contains(std::string_view identity) const;
    void insert(std::string_view identity);
    void clear();
    std::size_t size() const { return count_; }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint64_t at = 0;  // where the identity begins in bytes_, plus one; 0: empty
    };
    std::size_t Find(std::string_view identity, std::uint64_t hash) const;
    void Grow();

    std::string bytes_;  // each identity followed by a line end, which no identity holds
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

enum class ExportStatus { Exported, Duplicate, Failed };

struct ExportResult {
    ExportStatus status = ExportStatus::Failed;
    Status failure;         // why, when Failed
    std::size_t line = 0;   // the record's line number in the export file when Exported
    // Said once per target, beside the result: the index named responses that are not in the
    // export file (deleted or cut short outside the program); they are exported again.
    std::string notice;
};

// An export file with its index, for many exports in a row (Parse All, a watched folder) or one.
// Records are appended in groups: each group holds an exclusive lock (flock) on the export file
// while it reads what others added to the index, appends its entries in one write and then its
// records in one write. Two programs exporting to one file at once lose nothing and duplicate
// nothing, and an entry counts only once its record is whole in the file: the file reaches the
// next entry's offset or, for the last, ends its last line. A group's records cut short by a
// program that died are taken off the file's end by the next group, and their responses
// exported again.
class ExportTarget {
public:
    explicit ExportTarget(std::string exportPath);
    ~ExportTarget();
    ExportTarget(const ExportTarget&) = delete;
    ExportTarget& operator=(const ExportTarget&) = delete;

    const std::string& path() const { return path_; }

    // Appends the record and CR LF unless identity is already in the index (Duplicate; an empty
    // identity is never a duplicate), or always when allowDuplicates: a group of one.
    ExportResult Export(std::string_view record, const std::string& identity, bool allowDuplicates = false);

    // Queues a record for the next Flush(), as Export() takes it.
    void Add(std::string_view record, std::string identity, bool allowDuplicates = false);
    // The records queued, and their bytes.
    std::size_t Queued() const { return queue_.size(); }
    std::size_t QueuedBytes() const { return queuedBytes_; }
    // Appends the records queued as one group: what became of each, in the order they were added
    // (a response named twice in the group is a duplicate the second time).
    std::vector<ExportResult> Flush();

    // Whether identity is in the index as it stands on disk now.
    bool Contains(const std::string& identity);

private:
    struct Waiting {
        std::string record, identity;
        bool allowDuplicates;
    };
    int ReadNewIndexLines(int indexFd, int exportFd, std::uint64_t exportSize);
    bool TakeIndexLines(std::string_view lines, std::uint64_t exportSize);
    void Confirm(int exportFd, std::uint64_t exportSize);
    void TakeOverOldIndex();
    void Reset();
    Status Locked(int fd, UniqueFd& index, std::uint64_t& size, std::string& notice);
    void Append(int fd, int indexFd, std::uint64_t size, std::vector<ExportResult>& results);

    std::string path_;
    std::string indexPath_;
    IdentitySet known_;
    // Entries whose record the export file does not hold whole (yet): by offset, the last claim kept.
    std::map<std::uint64_t, std::string> pending_;
    std::vector<Waiting> queue_;
    std::size_t queuedBytes_ = 0;
    std::uint64_t indexRead_ = 0;   // bytes of the index taken in (whole lines)
    std::uint64_t indexEnd_ = 0;    // the index's size when last looked at
    std::uint64_t confirmedTo_ = 0; // the export file's size when entries were last confirmed
    std::size_t linesKnown_ = 0;    // lines of the export file counted so far...
    std::size_t bytesCounted_ = 0;  // ...up to this offset
    bool tookOver_ = false;
    bool staleSaid_ = false;
};

// Deletes an export file and its index. Fails only when the export file cannot be deleted (a
// missing index is no failure).
Status DeleteExportFileAndIndex(const std::string& exportPath);

}  // namespace kestrune
