#include "extract/batchexport.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "core/orderedwork.h"
#include "core/readahead.h"
#include "extract/responsetext.h"
#include "input/emailfile.h"
#include "input/mailbox.h"
#include "parse/parser.h"

namespace kestrune {
namespace {

// What a worker makes of one source: the record and its identity, or why there is none.
struct Made {
    std::string record;
    std::string identity;
    std::string failure;
};

std::string ReadFailure(const EmailFile& loaded)
{
    return "unreadable: " + loaded.status.Text();
}

Made MakeRecord(const EmailFile& loaded, const BatchOptions& options)
{
    Made made;
    if (!loaded.ok()) {
        made.failure = ReadFailure(loaded);
        return made;
    }
    const auto response = ResponseToParse(loaded.email, loaded.section, options.settings);
    if (!response) {
        made.failure = kBatchNoSection;
        return made;
    }
    ParseSettings settings = options.settings;
    TextOut listing;
    TextOut record(made.record);
    const ParseFailure failure = ParseSelectionTo(response->text, settings, options.dateText, {}, listing, record);
    if (failure != ParseFailure::None) {
        made.record.clear();
        made.failure = failure == ParseFailure::NothingToParse || failure == ParseFailure::SelectionBlank
                           ? std::string(kBatchNothingToParse)
                           : std::string(FailureMessage(failure));
        return made;
    }
    made.identity = response->Identity();
    return made;
}

bool IsRegularFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string BatchSource::Name() const
{
    return message ? path + ": message " + std::to_string(*message + 1) : path;
}

std::vector<BatchSource> BatchSourcesOf(const std::string& path, Status& status)
{
    status = {};
    std::vector<BatchSource> sources;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        status = Status::FromErrno(errno);
        return sources;
    }
    if (S_ISDIR(st.st_mode)) {
        if (IsMaildir(path)) {
            for (std::string& file : MaildirMessages(path, status))
                sources.push_back({std::move(file), std::nullopt});
            return sources;
        }
        DIR* dir = ::opendir(path.c_str());
        if (!dir) {
            status = Status::FromErrno(errno);
            return sources;
        }
        const std::string folder = path.empty() || path.back() == '/' ? path : path + "/";
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (IsRegularFile(folder + name))
                sources.push_back({folder + name, std::nullopt});
        }
        return sources;
    }
    if (S_ISREG(st.st_mode) && IsMboxFile(path)) {
        const MboxIndex index(path);
        status = index.status();
        for (std::size_t i = 0; i < index.count(); ++i)
            sources.push_back({path, i});
        return sources;
    }
    sources.push_back({path, std::nullopt});
    return sources;
}

BatchCounts RunBatchExport(const std::vector<BatchSource>& sources, const BatchOptions& options, ExportTarget& target,
                           const std::function<void(const BatchOutcome&)>& onOutcome, const std::atomic<bool>* cancel)
{
    // Each mbox is indexed once, here, and read message by message on the workers.
    std::map<std::string, std::unique_ptr<MboxIndex>> mailboxes;
    for (const BatchSource& source : sources) {
        if (source.message && !mailboxes.count(source.path))
            mailboxes.emplace(source.path, std::make_unique<MboxIndex>(source.path));
    }
    auto make = [&](std::size_t i) {
        const BatchSource& source = sources[i];
        try {
            if (!source.message)
                return MakeRecord(LoadEmail(source.path, options.settings), options);
            const MboxIndex& mailbox = *mailboxes.at(source.path);
            if (*source.message >= mailbox.count()) {
                Made made;
                made.failure = std::string("unreadable: ") +
                               (mailbox.status().ok() ? "the mailbox has changed" : mailbox.status().Text());
                return made;
            }
            return MakeRecord(LoadMailboxMessage(mailbox, *source.message, options.settings), options);
        } catch (const std::bad_alloc&) {
            Made made;
            made.failure = std::string("unreadable: ") + std::strerror(ENOMEM);
            return made;
        }
    };
    const unsigned threads = options.threads ? options.threads : ReadAhead::DefaultThreads();
    OrderedWork<Made> work(sources.size(), make, threads, 64);

    BatchCounts counts;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (cancel && cancel->load()) {
            counts.cancelled = true;
            break;
        }
        const Made made = work.take();
        BatchOutcome outcome;
        outcome.index = i;
        if (!made.failure.empty()) {
            outcome.reason = made.failure;
        } else {
            const ExportResult result = target.Export(made.record, made.identity, options.allowDuplicates);
            if (result.status == ExportStatus::Exported) {
                outcome.status = BatchStatus::Exported;
                outcome.line = result.line;
            } else if (result.status == ExportStatus::Duplicate) {
                outcome.status = BatchStatus::Duplicate;
            } else {
                outcome.reason = std::string("not exported: ") + result.failure.Text();
            }
        }
        switch (outcome.status) {
        case BatchStatus::Exported: ++counts.exported; break;
        case BatchStatus::Duplicate: ++counts.duplicates; break;
        case BatchStatus::Failed: ++counts.failed; break;
        }
        if (onOutcome)
            onOutcome(outcome);
    }
    return counts;
}

}  // namespace kestrune
