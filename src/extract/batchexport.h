#pragma once
// Exporting many e-mails at once (Parse All, a watched folder, kestrune-cli): each message is
// loaded, its response section found and parsed, and its record exported through an ExportTarget,
// so that a response already in the export file is skipped.

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "extract/exportindex.h"

namespace kestrune {

// One e-mail of a batch: a file (an e-mail file or a Maildir message), or message `message`
// (0-based) of an mbox.
struct BatchSource {
    std::string path;
    std::optional<std::size_t> message;

    // "path", or "path: message N" (N counted from 1).
    std::string Name() const;
};

// The e-mails of a path: a Maildir's messages in delivery order, a folder's regular files by
// name (hidden ones left out), an mbox's messages, or the file itself. status tells of a path that
// could not be read.
std::vector<BatchSource> BatchSourcesOf(const std::string& path, Status& status);

enum class BatchStatus { Exported, Duplicate, Failed };

struct BatchOutcome {
    std::size_t index = 0;  // into the list of sources
    BatchStatus status = BatchStatus::Failed;
    std::string reason;     // why it failed
    std::size_t line = 0;   // the record's line in the export file when exported
};

struct BatchCounts {
    std::size_t exported = 0, duplicates = 0, failed = 0;
    bool cancelled = false;
};

struct BatchOptions {
    ParseSettings settings;
    std::string dateText;         // the date field's text when the settings put one in front
    bool allowDuplicates = false;
    unsigned threads = 0;         // worker threads loading and parsing; 0: as many as there are cores
};

// Loads and parses the sources on worker threads, a few ahead, and exports their records on the
// calling thread in the order of the list. onOutcome (on the calling thread) hears each outcome.
// Once cancel is set, no further record is exported: the one being written is finished first.
BatchCounts RunBatchExport(const std::vector<BatchSource>& sources, const BatchOptions& options, ExportTarget& target,
                           const std::function<void(const BatchOutcome&)>& onOutcome,
                           const std::atomic<bool>* cancel = nullptr);

// Reasons a message gave no record.
inline constexpr const char* kBatchNoSection = "no response section found";
inline constexpr const char* kBatchNothingToParse = "nothing to parse";

}  // namespace kestrune
