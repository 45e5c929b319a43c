// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/batchreader.h"

// The batched way on io_uring: chosen by the build where liburing is found.

#include <dirent.h>
#include <fcntl.h>
#include <liburing.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrune {
namespace {

constexpr std::size_t kBatch = BatchReader::kMostFiles;

// Which of the named files are regular files, learned before any is opened: the ring opens a
// file without waiting, as a named pipe's ordinary open would for its writer, so only regular
// files go into a batch. A folder many inputs come from is listed once, and its listing's kinds
// answer for them, instead of a system call a file; a name the listing does not settle (a link,
// a file made since, a file system that gives no kinds) is looked at on its own.
class FileKinds {
public:
    bool Regular(const std::string& path)
    {
        const std::size_t slash = path.rfind('/');
        const std::string_view folderName =
            slash == std::string::npos ? std::string_view(".") : std::string_view(path).substr(0, slash == 0 ? 1 : slash);
        Folder& folder = Find(folderName);
        if (!folder.listed && ++folder.seen == kListAfter)
            List(std::string(folderName), folder);
        if (folder.listed) {
            const auto kind = folder.kinds.find(std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1));
            if (kind != folder.kinds.end() && kind->second == DT_REG)
                return true;
        }
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

private:
    static constexpr std::size_t kListAfter = 64;        // inputs from a folder before it is listed
    static constexpr std::size_t kMostListed = 1 << 20;  // a bigger folder is listed only so far

    struct Folder {
        std::string name;
        std::size_t seen = 0;
        bool listed = false;
        std::deque<std::string> names;  // the listing's names, which the kinds' keys view
        std::unordered_map<std::string_view, unsigned char> kinds;
    };

    // Inputs mostly come folder by folder: the last one is looked at first.
    Folder& Find(std::string_view name)
    {
        if (last_ && last_->name == name)
            return *last_;
        std::unique_ptr<Folder>& folder = folders_[std::string(name)];
        if (!folder) {
            folder = std::make_unique<Folder>();
            folder->name = std::string(name);
        }
        return *(last_ = folder.get());
    }

    static void List(const std::string& name, Folder& folder)
    {
        folder.listed = true;
        DIR* dir = ::opendir(name.c_str());
        if (!dir)
            return;
        while (const dirent* entry = ::readdir(dir)) {
            if (folder.kinds.size() >= kMostListed)
                break;
            folder.names.emplace_back(entry->d_name);
            folder.kinds.emplace(folder.names.back(), entry->d_type);
        }
        ::closedir(dir);
    }

    std::unordered_map<std::string, std::unique_ptr<Folder>> folders_;
    Folder* last_ = nullptr;
};

// Opens, reads and closes a batch of small files through one io_uring: one submission opens
// them all, a second reads each to its end and closes it. A file counts as read only when the
// read after its data finds the end; anything else is left to the ordinary reader.
class RingReader final : public BatchReader {
public:
    RingReader()
    {
        buffer_.reset(new char[kBatch * kSmallFile + kBatch]);  // left unfilled: only what is read is touched
        ok_ = initialized_ = io_uring_queue_init(static_cast<unsigned>(kBatch * 3), &ring_, 0) == 0;
    }
    ~RingReader()
    {
        if (initialized_ && !abandoned_)
            io_uring_queue_exit(&ring_);
    }
    RingReader(const RingReader&) = delete;
    RingReader& operator=(const RingReader&) = delete;

    bool ok() const override { return ok_; }

    // Reads the named files (at most kBatch); out[i] is filled for each regular file read whole.
    void read(const std::vector<const std::string*>& paths, std::vector<std::optional<FileReadResult>>& out) override
    {
        const std::size_t n = std::min(paths.size(), kBatch);
        out.assign(paths.size(), std::nullopt);
        std::vector<int> fds(n, -1);

        // 1. Open the regular files among them; any other is left to the ordinary reader.
        std::size_t queued = 0;
        for (std::size_t i = 0; i < n && io_uring_sq_space_left(&ring_) > 0; ++i) {
            if (!kinds_.Regular(*paths[i]))
                continue;
            io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
            io_uring_prep_openat(sqe, AT_FDCWD, paths[i]->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
            io_uring_sqe_set_data64(sqe, i);
            ++queued;
        }
        if (!collect(submit(queued), [&](std::uint64_t i, int res) { fds[i] = res; }))
            return abandon();  // opens may still complete: their descriptors are not ours to close
        if (!ok_) {
            closeAll(fds);
            return;
        }

        // 2. For each open file: read up to kSmallFile bytes, read on to see the end, close.
        // Hard links keep the three in order whatever each returns, so the close always runs.
        struct Slot {
            int data = -1, more = -1;
            bool closed = false;
            std::size_t closeEntry = 0;  // where its close stands among the queued entries
        };
        std::vector<Slot> slots(n);
        char* const extra = buffer_.get() + kBatch * kSmallFile;  // the second reads' bytes
        queued = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (fds[i] < 0)
                continue;
            if (io_uring_sq_space_left(&ring_) < 3) {  // cannot happen with the ring's size
                ::close(fds[i]);
                fds[i] = -1;
                continue;
            }
            io_uring_sqe* first = io_uring_get_sqe(&ring_);
            io_uring_sqe* second = io_uring_get_sqe(&ring_);
            io_uring_sqe* third = io_uring_get_sqe(&ring_);
            // Offset -1: from the file's position, so the second read starts where the first ended.
            io_uring_prep_read(first, fds[i], buffer_.get() + i * kSmallFile, kSmallFile, static_cast<__u64>(-1));
            first->flags |= IOSQE_IO_HARDLINK;
            io_uring_sqe_set_data64(first, i * 3);
            io_uring_prep_read(second, fds[i], extra + i, 1, static_cast<__u64>(-1));
            second->flags |= IOSQE_IO_HARDLINK;
            io_uring_sqe_set_data64(second, i * 3 + 1);
            io_uring_prep_close(third, fds[i]);
            io_uring_sqe_set_data64(third, i * 3 + 2);
            slots[i].closeEntry = queued + 2;
            queued += 3;
        }
        const std::size_t taken = submit(queued);
        const bool complete = collect(taken, [&](std::uint64_t tag, int res) {
            Slot& slot = slots[tag / 3];
            switch (tag % 3) {
            case 0: slot.data = res; break;
            case 1: slot.more = res; break;
            default: slot.closed = true; break;
            }
        });
        if (!complete)
            return abandon();  // reads may still write into the buffer, closes still come

        for (std::size_t i = 0; i < n; ++i) {
            if (fds[i] < 0)
                continue;
            const Slot& slot = slots[i];
            if (!slot.closed && slot.closeEntry >= taken)
                ::close(fds[i]);  // its close was never submitted
            if (slot.data >= 0 && static_cast<std::size_t>(slot.data) < kSmallFile && slot.more == 0) {
                FileReadResult result;
                result.bytes.assign(buffer_.get() + i * kSmallFile, static_cast<std::size_t>(slot.data));
                out[i] = std::move(result);
            }
        }
    }

private:
    // Submits what is queued and returns how many entries the kernel took. Should it take
    // fewer, the ring is given up after this batch: the rest never run.
    std::size_t submit(std::size_t queued)
    {
        if (queued == 0)
            return 0;
        int taken;
        do {
            taken = io_uring_submit(&ring_);
        } while (taken == -EINTR);
        if (taken < 0 || static_cast<std::size_t>(taken) != queued)
            ok_ = false;
        return taken < 0 ? 0 : static_cast<std::size_t>(taken);
    }

    // Hands each of the expected completions to handle; false when the ring failed first.
    template <typename Handle>
    bool collect(std::size_t expected, Handle handle)
    {
        for (std::size_t done = 0; done < expected;) {
            io_uring_cqe* cqe = nullptr;
            const int rc = io_uring_wait_cqe(&ring_, &cqe);
            if (rc == -EINTR || rc == -EAGAIN)
                continue;
            if (rc < 0) {
                ok_ = false;
                return false;
            }
            handle(io_uring_cqe_get_data64(cqe), cqe->res);
            io_uring_cqe_seen(&ring_, cqe);
            ++done;
        }
        return true;
    }

    static void closeAll(const std::vector<int>& fds)
    {
        for (const int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }

    // The ring failed with work outstanding. The kernel may still write into the buffer and
    // close descriptors whose numbers may already be reused, so the buffer is left to it and
    // nothing is closed here; the files are read again the ordinary way.
    void abandon()
    {
        ok_ = false;
        abandoned_ = true;
        static_cast<void>(buffer_.release());
    }

    io_uring ring_{};
    FileKinds kinds_;
    bool initialized_ = false;  // the ring was set up
    bool ok_ = false;           // and may take another batch
    bool abandoned_ = false;    // and still has work of ours: never torn down
    std::unique_ptr<char[]> buffer_;
};

}  // namespace

std::unique_ptr<BatchReader> BatchReader::Create()
{
    auto reader = std::make_unique<RingReader>();
    if (!reader->ok())
        return nullptr;
    return reader;
}

}  // namespace kestrune
