#include "core/readahead.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#ifdef KESTRUNE_HAVE_LIBURING
#include <fcntl.h>
#include <liburing.h>
#endif

namespace kestrune {
namespace {

constexpr std::size_t kBatch = 32;

// A file too big for memory is a failure of that file, not of the whole run.
FileReadResult ReadGuarded(const ReadAhead::Reader& reader, const std::string& path)
{
    FileReadResult result;
    try {
        result = reader(path);
    } catch (const std::bad_alloc&) {
        result = {};
        result.error = ENOMEM;
    } catch (const std::length_error&) {
        result = {};
        result.error = EFBIG;
    }
    return result;
}

#ifdef KESTRUNE_HAVE_LIBURING
// Opens, reads and closes a batch of small files through one io_uring: one submission opens
// them all, a second reads each to its end and closes it. A file counts as read only when the
// read after its data finds the end; anything else is left to the ordinary reader.
class RingReader {
public:
    static constexpr std::size_t kSmallFile = std::size_t(64) << 10;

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

    bool ok() const { return ok_; }

    // Reads the named files (at most kBatch); out[i] is filled for each file read whole. A pipe
    // or device cannot be opened and read a second time without losing what this read took, so
    // such a file is not read here: its open descriptor is handed on in streams[i], for the
    // caller to read to its end and close.
    void read(const std::vector<const std::string*>& paths, std::vector<std::optional<FileReadResult>>& out,
              std::vector<int>& streams)
    {
        const std::size_t n = std::min(paths.size(), kBatch);
        out.assign(paths.size(), std::nullopt);
        streams.assign(paths.size(), -1);
        std::vector<int> fds(n, -1);

        // 1. Open them all.
        std::size_t queued = 0;
        for (; queued < n && io_uring_sq_space_left(&ring_) > 0; ++queued) {
            io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
            io_uring_prep_openat(sqe, AT_FDCWD, paths[queued]->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
            io_uring_sqe_set_data64(sqe, queued);
        }
        if (!collect(submit(queued), [&](std::uint64_t i, int res) { fds[i] = res; }))
            return abandon();  // opens may still complete: their descriptors are not ours to close
        if (!ok_) {
            closeAll(fds);
            return;
        }
        for (std::size_t i = 0; i < n; ++i) {
            struct stat st {};
            if (fds[i] < 0 || (::fstat(fds[i], &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))))
                continue;
            streams[i] = fds[i];  // a stream, or a file fstat cannot tell: read once, by the caller
            fds[i] = -1;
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
    bool initialized_ = false;  // the ring was set up
    bool ok_ = false;           // and may take another batch
    bool abandoned_ = false;    // and still has work of ours: never torn down
    std::unique_ptr<char[]> buffer_;
};
#endif

// The bytes reading the file will hold, as far as can be known before it is opened: the size of
// a regular file; for a pipe or device, whose length shows only once it is read, the whole budget,
// so that it is read alone; nothing for a name that cannot be looked at (its read fails).
std::size_t ExpectedSize(const std::string& path, std::size_t budget)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return 0;
    return S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : budget;
}

// Reads an open stream to its end and closes it.
FileReadResult ReadStreamGuarded(int fd)
{
    FileReadResult result;
    try {
        result = ReadWholeDescriptor(fd);
    } catch (const std::bad_alloc&) {
        result = {};
        result.error = ENOMEM;
    } catch (const std::length_error&) {
        result = {};
        result.error = EFBIG;
    }
    ::close(fd);
    return result;
}

}  // namespace

ReadAhead::ReadAhead(const std::vector<std::string>& paths, Reader reader, Options options)
    : paths_(paths), reader_(std::move(reader)), options_(std::move(options)), results_(paths.size())
{
    options_.window = std::max<std::size_t>(options_.window, 1);
    inTurn_.reserve(paths.size());
    for (const std::string& path : paths)
        inTurn_.push_back(options_.readInTurn(path));
    if (paths.size() < 2 || options_.threads <= 1)
        return;
    const auto count = static_cast<unsigned>(std::min<std::size_t>(options_.threads, paths.size()));
    try {
        threads_.reserve(count);
        for (unsigned i = 0; i < count; ++i)
            threads_.emplace_back([this] { work(); });
    } catch (...) {
        // Fewer helpers, or none: take() reads whatever no helper has started on.
    }
}

ReadAhead::~ReadAhead()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    room_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

unsigned ReadAhead::DefaultThreads()
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

bool ReadAhead::BatchedReadsAvailable()
{
#ifdef KESTRUNE_HAVE_LIBURING
    return RingReader().ok();
#else
    return false;
#endif
}

std::size_t ReadAhead::batchedReads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return batched_;
}

void ReadAhead::work()
{
#ifdef KESTRUNE_HAVE_LIBURING
    std::unique_ptr<RingReader> ring;
    if (options_.useRing) {
        try {
            ring = std::make_unique<RingReader>();
        } catch (const std::bad_alloc&) {
        }
    }
#endif
    std::vector<std::optional<FileReadResult>> batch;
    std::vector<const std::string*> names;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        room_.wait(lock, [this] {
            return stopping_ || claimed_ == paths_.size() ||
                   (claimed_ < consumed_ + options_.window && buffered_ + reserved_ < options_.byteBudget);
        });
        if (stopping_ || claimed_ == paths_.size())
            return;
        // Small batches near the consumer's position keep it from waiting on a long one. Files
        // are claimed in order, each with its size set aside from the budget, so a file that does
        // not fit waits only for files before it, which the consumer is bound to take; one larger
        // than the whole budget is read when nothing else is held.
        const std::size_t room = consumed_ + options_.window - claimed_;
        const std::size_t first = claimed_;
        const std::size_t most = std::min({kBatch, room, paths_.size() - claimed_});
        std::size_t count = 0;
        std::size_t reserved = 0;
        while (count < most) {
            const std::size_t size = inTurn_[first + count] ? 0 : ExpectedSize(paths_[first + count], options_.byteBudget);
            const std::size_t held = buffered_ + reserved_ + reserved;
            if (held > 0 && held + size > options_.byteBudget)
                break;
            reserved += size;
            ++count;
        }
        if (count == 0) {
            const std::size_t heldBefore = buffered_ + reserved_;
            room_.wait(lock, [&] { return stopping_ || claimed_ != first || buffered_ + reserved_ < heldBefore; });
            continue;
        }
        claimed_ += count;
        reserved_ += reserved;
        lock.unlock();

        batch.assign(count, std::nullopt);
        std::size_t batchedHere = 0;
#ifdef KESTRUNE_HAVE_LIBURING
        if (ring && ring->ok()) {
            names.clear();
            std::vector<std::size_t> where;
            for (std::size_t i = 0; i < count; ++i) {
                if (!inTurn_[first + i]) {
                    names.push_back(&paths_[first + i]);
                    where.push_back(i);
                }
            }
            if (!names.empty()) {
                std::vector<std::optional<FileReadResult>> read;
                std::vector<int> streams;
                try {
                    ring->read(names, read, streams);
                } catch (const std::bad_alloc&) {
                    // The ordinary reader below tries each file again.
                }
                for (std::size_t k = 0; k < read.size(); ++k) {
                    if (k < streams.size() && streams[k] >= 0) {
                        batch[where[k]] = ReadStreamGuarded(streams[k]);
                    } else if (read[k]) {
                        batch[where[k]] = std::move(read[k]);
                        ++batchedHere;
                    }
                }
            }
        }
#endif
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (inTurn_[first + i])
                continue;
            if (!batch[i])
                batch[i] = ReadGuarded(reader_, paths_[first + i]);
            bytes += batch[i]->bytes.size();
        }

        lock.lock();
        for (std::size_t i = 0; i < count; ++i)
            if (batch[i])
                results_[first + i] = std::move(batch[i]);
        buffered_ += bytes;
        reserved_ -= reserved;
        batched_ += batchedHere;
        ready_.notify_all();
    }
}

FileReadResult ReadAhead::take()
{
    std::unique_lock<std::mutex> lock(mutex_);
    const std::size_t index = consumed_;
    if (index >= paths_.size()) {
        FileReadResult none;
        none.error = EINVAL;
        return none;
    }
    // A file no worker has started on yet is read here rather than waited for.
    ready_.wait(lock, [&] { return results_[index].has_value() || inTurn_[index] || index >= claimed_; });
    if (!results_[index]) {
        if (index >= claimed_)
            ++claimed_;
        ++consumed_;
        lock.unlock();
        room_.notify_all();
        return ReadGuarded(reader_, paths_[index]);
    }
    FileReadResult result = std::move(*results_[index]);
    results_[index].reset();
    buffered_ -= result.bytes.size();
    ++consumed_;
    lock.unlock();
    room_.notify_all();
    return result;
}

}  // namespace kestrune
