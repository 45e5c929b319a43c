// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/sources.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cerrno>

#include "core/textsource.h"
#include "extract/exportindex.h"
#include "input/emailtext.h"
#include "input/mailbox.h"
#include "input/mailmessage.h"

namespace kestrune {
namespace {

// How much of a text's start tells whether it is a message or a mailbox: the longest header
// block a message is looked for in, and room for a "From " line before it.
constexpr std::size_t kTextStartLooked = std::size_t(2) << 20;

}  // namespace

std::string BatchSource::Name() const
{
    if (path == "-")
        return "standard input";
    return message ? path + ": message " + std::to_string(*message + 1) : path;
}

Result<PathKind> KindOfPath(const std::string& path)
{
    if (path == "-")
        return PathKind::StandardInput;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return Result<PathKind>(PathKind::File, Status::FromErrno(errno));
    if (S_ISDIR(st.st_mode))
        return IsMaildir(path) ? PathKind::Maildir : PathKind::Folder;
    return S_ISREG(st.st_mode) && IsMboxFile(path) ? PathKind::Mailbox : PathKind::File;
}

std::vector<BatchSource> MessagesOf(const std::string& path, Status& status)
{
    std::vector<BatchSource> sources;
    const Result<PathKind> looked = KindOfPath(path);
    status = looked.status();
    const PathKind kind = looked.value();
    if (!status.ok())
        return sources;
    if (kind == PathKind::Maildir) {
        std::vector<std::string> links;
        Result<std::vector<std::string>> listed = MaildirMessages(path, &links);
        status = listed.status();
        for (std::string& file : listed.value())
            sources.push_back({std::move(file), std::nullopt, true, {}});
        for (std::string& link : links)
            sources.push_back({std::move(link), std::nullopt, true, LinkRefused()});
        return sources;
    }
    if (kind == PathKind::Mailbox) {
        const MboxIndex index(path);
        status = index.status();
        for (std::size_t i = 0; i < index.count(); ++i)
            sources.push_back({path, i});
        return sources;
    }
    if (kind != PathKind::Folder) {
        sources.push_back({path, std::nullopt});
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
        struct stat entry {};
        if (::lstat((folder + name).c_str(), &entry) != 0)
            continue;
        if (S_ISREG(entry.st_mode))
            sources.push_back({folder + name, std::nullopt, true, {}});
        else if (S_ISLNK(entry.st_mode))
            sources.push_back({folder + name, std::nullopt, true, LinkRefused()});
    }
    return sources;
}

namespace {

// What a message of a watched mbox holds, as the export index knows it: its Message-ID, else a
// hash of the whole message. A mail program that expunges a message rewrites the file and moves
// every later message up a place; what they hold stays.
std::string MailboxMessageKey(const MboxIndex& mailbox, std::size_t index)
{
    const FileReadResult read = mailbox.message(index);
    if (!read.ok())
        return {};
    const std::string_view bytes = read.bytes;
    std::size_t headerEnd = bytes.find("\n\n");
    headerEnd = std::min(headerEnd, bytes.find("\r\n\r\n"));
    return ResponseIdentity(MessageIdOf(bytes.substr(0, headerEnd)), bytes);
}

}  // namespace

NewSources::NewSources(std::string path, Status& status) : path_(std::move(path))
{
    const Result<PathKind> looked = KindOfPath(path_);
    status = looked.status();
    const PathKind kind = looked.value();
    plainFolder_ = kind == PathKind::Folder;
    mailbox_ = kind == PathKind::Mailbox;
    if (mailbox_) {
        const MboxIndex mailbox(path_);
        status = mailbox.status();
        for (std::size_t i = 0; i < mailbox.count(); ++i)
            seen_.insert(MailboxMessageKey(mailbox, i));
        return;
    }
    for (const BatchSource& source : MessagesOf(path_, status))
        seen_.insert(source.Name());
}

void NewSources::Seen(const BatchSource& source)
{
    if (!mailbox_) {
        seen_.insert(source.Name());
        return;
    }
    if (const auto key = keys_.find(source.Name()); key != keys_.end())
        seen_.insert(key->second);
}

std::vector<BatchSource> NewSources::Look(Status& status)
{
    std::vector<BatchSource> fresh;
    waiting_ = false;
    if (mailbox_) {
        // Read again whole at each change: what is new is what no message seen held.
        keys_.clear();
        const MboxIndex mailbox(path_);
        status = mailbox.status();
        for (std::size_t i = 0; i < mailbox.count(); ++i) {
            std::string key = MailboxMessageKey(mailbox, i);
            if (!key.empty() && seen_.count(key))
                continue;
            BatchSource source{path_, i};
            keys_.emplace(source.Name(), std::move(key));
            fresh.push_back(std::move(source));
        }
        return fresh;
    }
    const auto settled = std::chrono::system_clock::now() - std::chrono::milliseconds(kSettleMs);
    for (BatchSource& source : MessagesOf(path_, status)) {
        if (seen_.count(source.Name()))
            continue;
        if (plainFolder_ && source.refused.ok() && !completed_.count(source.path.substr(source.path.rfind('/') + 1))) {
            // Written a moment ago and not seen closed: perhaps still being written.
            struct stat st {};
            if (::lstat(source.path.c_str(), &st) == 0) {
                const auto modified = std::chrono::system_clock::time_point(
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
                if (modified > settled) {
                    waiting_ = true;
                    continue;
                }
            }
        }
        fresh.push_back(std::move(source));
    }
    completed_.clear();
    return fresh;
}

FileReadResult SourceReader::operator()(const std::string& path)
{
    if (path == "-")
        return ReadWholeDescriptor(0);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) > kStreamTextAbove) {
        if (!raw_ && static_cast<std::uint64_t>(st.st_size) > kStreamMailboxAbove && IsMboxFile(path)) {
            std::lock_guard<std::mutex> lock(mutex_);
            bigMailboxes_.insert(path);
            return {};
        }
        if (textsMayStream_ && IsPlainText(path)) {
            std::lock_guard<std::mutex> lock(mutex_);
            bigTexts_.insert(path);
            return {};
        }
    }
    return ReadFileToEnd(path);
}

SourceKind SourceReader::KindOf(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (bigMailboxes_.count(path))
        return SourceKind::BigMbox;
    if (bigTexts_.count(path))
        return SourceKind::BigText;
    return SourceKind::Whole;
}

SourcePlan::SourcePlan(const std::vector<std::string>& paths, bool raw, bool textsMayStream)
    : paths_(paths), raw_(raw), reader_(raw, textsMayStream),
      inputs_(paths, [this](const std::string& path) { return reader_(path); }, [] {
          ReadAhead::Options options;
          options.readInTurn = [](std::string_view path) { return path == "-"; };
          return options;
      }())
{
}

std::optional<PlannedSource> SourcePlan::Next()
{
    if (next_ == paths_.size())
        return std::nullopt;
    const std::string& path = paths_[next_++];
    return Plan(path, inputs_.take());
}

PlannedSource SourcePlan::Plan(const std::string& path, FileReadResult read)
{
    PlannedSource planned(path);
    planned.name = BatchSource{path, std::nullopt}.Name();
    const auto refuse = [&planned](Status why) {
        planned.kind = PlannedSource::Kind::Refused;
        planned.refused = std::move(why);
        return std::move(planned);
    };
    const SourceKind kind = reader_.KindOf(path);
    if (kind == SourceKind::BigText) {
        planned.kind = PlannedSource::Kind::BigText;
        return planned;
    }
    // A file that changed while it was read (Changed) gives what it held; nothing else read in
    // part is taken.
    const bool failed = read.status.kind() == StatusKind::System || read.status.kind() == StatusKind::NotRegular;
    if (raw_) {
        if (failed)
            return refuse(read.status);
        planned.read = std::move(read);
        return planned;
    }
    if (read.status.code() == EISDIR) {
        if (KindOfPath(path).value() == PathKind::Maildir) {
            planned.kind = PlannedSource::Kind::Maildir;
            return planned;
        }
        // A folder of e-mail files is given by its files; say how, not just what it is.
        std::string files = planned.name;
        while (files.size() > 1 && files.back() == '/')
            files.pop_back();
        return refuse(Status::FromErrno(EISDIR, "a folder, not a Maildir: name the e-mail files in it, as " + files +
                                                    "/*"));
    }
    if (failed)
        return refuse(read.status);
    if (kind == SourceKind::BigMbox) {
        planned.kind = PlannedSource::Kind::BigMailbox;
        return planned;
    }
    // The mailbox test of IsMboxFile, on the bytes read.
    if (LooksLikeMbox(read.bytes))
        planned.kind = PlannedSource::Kind::Mailbox;
    planned.read = std::move(read);
    return planned;
}

// A text that loading would take as it is: neither a message nor a mailbox.
bool SourceReader::IsPlainText(const std::string& path) const
{
    if (raw_)
        return true;
    FileSource source = FileSource::Open(path);
    std::string start;
    source.Append(start, kTextStartLooked);
    const bool cutShort = start.size() >= kTextStartLooked;
    return source.status().ok() && !LooksLikeMbox(start, cutShort) && !LooksLikeMessage(start, cutShort);
}

}  // namespace kestrune
