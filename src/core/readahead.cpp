// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/readahead.h"

#include "core/batchreader.h"
#include "core/cores.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>


namespace kestrune {
namespace {

constexpr std::size_t kBatch = BatchReader::kMostFiles;

// A file too big for memory is a failure of that file, not of the whole run.
template <typename Read>
FileReadResult Guarded(Read read)
{
    FileReadResult result;
    try {
        result = read();
    } catch (const std::bad_alloc&) {
        result = {};
        result.status = Status::FromErrno(ENOMEM);
    } catch (const std::length_error&) {
        result = {};
        result.status = Status::FromErrno(EFBIG);
    }
    return result;
}

FileReadResult ReadGuarded(const ReadAhead::Reader& reader, const std::string& path)
{
    return Guarded([&] { return reader(path); });
}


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

}  // namespace

ReadAhead::ReadAhead(const std::vector<std::string>& paths, Reader reader, Options options)
    : paths_(paths), reader_(std::move(reader)), options_(std::move(options)), results_(paths.size())
{
    options_.window = std::max<std::size_t>(options_.window, 1);
    inTurn_.reserve(paths.size());
    for (const std::string& path : paths)
        inTurn_.push_back(options_.readInTurn(path));
    if (paths.size() < 2)
        return;
    // Where the kernel takes a batch of opens, reads and closes in one call, the taking thread
    // reads small files that way itself: cheaper than workers that must first look at each file's
    // size and hand it over. Larger files are then read in their turn.
    if (options_.useRing) {
        try {
            ring_ = BatchReader::Create();
        } catch (const std::bad_alloc&) {
        }
        if (ring_)
            return;
    }
    if (options_.threads <= 1)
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
    return std::clamp(UsableCores(), 1u, 8u);
}

bool ReadAhead::BatchedReadsAvailable()
{
    return BatchReader::Create() != nullptr;
}

std::size_t ReadAhead::batchedReads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return batched_;
}

void ReadAhead::work()
{
    std::vector<std::optional<FileReadResult>> batch;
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
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (inTurn_[first + i])
                continue;
            batch[i] = ReadGuarded(reader_, paths_[first + i]);
            bytes += batch[i]->bytes.size();
        }

        lock.lock();
        for (std::size_t i = 0; i < count; ++i)
            if (batch[i])
                results_[first + i] = std::move(batch[i]);
        buffered_ += bytes;
        reserved_ -= reserved;
        ready_.notify_all();
    }
}

void ReadAhead::readBatchHere(std::size_t index, std::unique_lock<std::mutex>& lock)
{
    std::vector<const std::string*> names;
    for (std::size_t i = index; i < paths_.size() && names.size() < kBatch && !inTurn_[i]; ++i)
        names.push_back(&paths_[i]);
    claimed_ = index + names.size();
    lock.unlock();
    std::vector<std::optional<FileReadResult>> read;
    try {
        ring_->read(names, read);
    } catch (const std::bad_alloc&) {
        read.clear();  // each file is read the ordinary way instead
    }
    read.resize(names.size());
    lock.lock();
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (read[k]) {
            buffered_ += read[k]->bytes.size();
            ++batched_;
            results_[index + k] = std::move(read[k]);
        } else {
            inTurn_[index + k] = true;  // large, or the batch could not settle it: read in its turn
        }
    }
}

FileReadResult ReadAhead::take()
{
    std::unique_lock<std::mutex> lock(mutex_);
    const std::size_t index = consumed_;
    if (index >= paths_.size()) {
        FileReadResult none;
        none.status = Status::FromErrno(EINVAL);
        return none;
    }
    // A file no worker has started on yet is read here rather than waited for.
    ready_.wait(lock, [&] { return results_[index].has_value() || inTurn_[index] || index >= claimed_; });
    if (!results_[index] && !inTurn_[index] && ring_ && ring_->ok())
        readBatchHere(index, lock);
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
