// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads a list of files ahead of their use and hands them over in order.
//
// A batch over thousands of small files spends most of its time in the kernel opening and
// reading them. Where the kernel offers io_uring, the thread that takes the files opens, reads
// and closes a whole batch of small ones with two submissions instead of four system calls a
// file: cheaper, measured, than workers handing each file over. Elsewhere the reads are spread
// over the machine's cores, so that the one thread that parses and writes the results finds each
// file already in memory.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/fileio.h"

namespace kestrune {

class BatchReader;

class ReadAhead {
public:
    using Reader = std::function<FileReadResult(const std::string&)>;

    struct Options {
        unsigned threads = DefaultThreads();  // worker threads; none when 0 or 1
        std::size_t window = 512;             // most files held ahead of the consumer
        // Most bytes read ahead of the consumer and not yet taken, counting the files being read;
        // a file larger than this is read when nothing else is held.
        std::size_t byteBudget = std::size_t(64) << 20;
        // Paths read only when their turn comes, by the thread that takes them (standard input:
        // two reads of it must happen in order). The others are read ahead. Where the kernel
        // offers a batched way (opened, read to their end, closed, many files in one call), the
        // taking thread reads small files that way itself, a batch at a time, and no worker runs;
        // every file that way cannot settle (a large or special file, any failure) is read through
        // the reader in its turn. Elsewhere the workers read every file ahead through the reader.
        std::function<bool(std::string_view)> readInTurn = [](std::string_view) { return false; };
        bool useRing = true;  // off: workers read file by file through the reader
    };

    // paths is kept by reference: it must outlive this object.
    ReadAhead(const std::vector<std::string>& paths, Reader reader, Options options);
    ReadAhead(const std::vector<std::string>& paths, Reader reader) : ReadAhead(paths, std::move(reader), Options()) {}
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next file's result, in the order of paths; blocks until it has been read.
    FileReadResult take();

    // The worker threads the usable cores call for (at least 1, at most 8).
    static unsigned DefaultThreads();

    // Files read by the batched way so far, and whether this machine offers that way at all.
    std::size_t batchedReads() const;
    static bool BatchedReadsAvailable();

private:
    void work();
    // Reads the files from index on in one batch on the taking thread; those the batch cannot
    // settle are then read in their turn. Called with the lock held; returns it held.
    void readBatchHere(std::size_t index, std::unique_lock<std::mutex>& lock);

    const std::vector<std::string>& paths_;  // the caller's; outlives this object
    Reader reader_;
    Options options_;

    mutable std::mutex mutex_;
    std::condition_variable ready_;  // results have arrived
    std::condition_variable room_;   // the consumer took one, or we stop
    std::vector<bool> inTurn_;
    std::vector<std::optional<FileReadResult>> results_;
    std::size_t claimed_ = 0;   // files handed to a worker (or read by the consumer) so far
    std::size_t consumed_ = 0;  // files taken by the consumer so far
    std::size_t buffered_ = 0;  // bytes read and not yet taken
    std::size_t reserved_ = 0;  // bytes set aside for files being read ahead
    std::size_t batched_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    std::unique_ptr<BatchReader> ring_;  // the taker's batched way; no worker runs beside it
};

}  // namespace kestrune
