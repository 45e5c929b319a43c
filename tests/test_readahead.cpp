// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/readahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/cores.h"
#include "test_support.h"

namespace kestrune {
namespace {

using test::TempDir;
using test::WriteFile;

// Files of the sizes around the batched read's limits, mixed with failures.
struct Fixture {
    TempDir dir;
    std::vector<std::string> paths;
    std::vector<std::string> contents;  // "" for the failures

    Fixture()
    {
        const std::size_t sizes[] = {0, 1, 250, (64 << 10) - 1, 64 << 10, (64 << 10) + 1, 300000};
        for (int i = 0; i < 150; ++i) {
            const std::string path = dir.file("f" + std::to_string(i));
            if (i % 37 == 5) {  // missing
                paths.push_back(path);
                contents.emplace_back();
                continue;
            }
            if (i % 41 == 7) {  // a folder
                ::mkdir(path.c_str(), 0700);
                paths.push_back(path);
                contents.emplace_back();
                continue;
            }
            std::string bytes(sizes[i % 7], '\0');
            for (std::size_t k = 0; k < bytes.size(); ++k)
                bytes[k] = static_cast<char>('a' + (k * 7 + i) % 26);
            WriteFile(path, bytes);
            paths.push_back(path);
            contents.push_back(bytes);
        }
    }
};

TEST(ReadAhead, HandsOverEveryFileInOrderWhicheverWayItIsRead)
{
    Fixture f;
    struct Case {
        const char* name;
        ReadAhead::Options options;
    };
    auto with = [](unsigned threads, bool ring, std::size_t window, std::size_t budget) {
        ReadAhead::Options o;
        o.threads = threads;
        o.useRing = ring;
        o.window = window;
        o.byteBudget = budget;
        return o;
    };
    const Case cases[] = {
        {"no threads: the taker reads in batches", with(0, true, 512, 64 << 20)},
        {"no threads, plain reads", with(0, false, 512, 64 << 20)},
        {"two threads, batched", with(2, true, 512, 64 << 20)},
        {"two threads, plain reads", with(2, false, 512, 64 << 20)},
        {"many threads, window of one", with(5, true, 1, 64 << 20)},
        {"tiny byte budget", with(2, true, 512, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadAhead inputs(f.paths, ReadFileToEnd, c.options);
        // Where batches can be had, the taking thread reads the small files in batches itself.
        const bool mayBatch = c.options.useRing && ReadAhead::BatchedReadsAvailable();
        for (std::size_t i = 0; i < f.paths.size(); ++i) {
            const FileReadResult got = inputs.take();
            const FileReadResult want = ReadFileToEnd(f.paths[i]);
            ASSERT_EQ(got.status.code(), want.status.code()) << f.paths[i];
            ASSERT_EQ(got.bytes, f.contents[i]) << f.paths[i];
        }
        const FileReadResult past = inputs.take();  // one too many: an error, not a hang
        EXPECT_FALSE(past.ok());
        if (mayBatch) {
            EXPECT_GT(inputs.batchedReads(), 0u);
        } else {
            EXPECT_EQ(inputs.batchedReads(), 0u);
        }
    }
}

TEST(ReadAhead, ANamedPipeAmongManySmallFilesIsReadWhole)
{
    // Many inputs from one folder have their kinds learned from its listing. A named pipe among
    // them, whose writer comes late and sends more than a pipe holds, must be opened the ordinary
    // way, which waits for the writer, and read to its end: opened without waiting, it would read
    // as empty.
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 100; ++i) {
        paths.push_back(dir.file("m" + std::to_string(i)));
        WriteFile(paths.back(), "item=" + std::to_string(i));
    }
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    paths.insert(paths.begin() + 80, fifo);
    const std::string fed(200000, 'p');
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Opened without waiting, so that a reader that has given up leaves the test failing,
        // not hanging.
        int fd = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (fd < 0)
            return;
        ::fcntl(fd, F_SETFL, 0);
        for (std::size_t at = 0; at < fed.size();) {
            const ssize_t n = ::write(fd, fed.data() + at, fed.size() - at);
            if (n <= 0)
                break;
            at += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    ReadAhead::Options o;
    o.threads = 2;
    ReadAhead inputs(paths, ReadFileToEnd, o);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const FileReadResult got = inputs.take();
        EXPECT_TRUE(got.ok()) << paths[i];
        if (paths[i] == fifo)
            EXPECT_TRUE(got.bytes == fed) << got.bytes.size() << " bytes";
        else
            EXPECT_EQ(got.bytes.substr(0, 5), "item=");
    }
    writer.join();
}

TEST(ReadAhead, PathsReadInTurnAreReadInOrderByTheTakingThread)
{
    // Standard input named twice: the first gets what it holds, the second what is left.
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 100; ++i) {
        paths.push_back(dir.file("f" + std::to_string(i)));
        WriteFile(paths.back(), "file " + std::to_string(i));
        if (i == 10 || i == 70)
            paths.emplace_back("-");
    }
    std::atomic<int> stdinReads{0};
    std::atomic<bool> onOtherThread{false};
    const std::thread::id taker = std::this_thread::get_id();
    ReadAhead::Options o;
    o.threads = 3;
    o.readInTurn = [](std::string_view p) { return p == "-"; };
    ReadAhead inputs(
        paths,
        [&](const std::string& p) {
            if (p != "-")
                return ReadFileToEnd(p);
            if (std::this_thread::get_id() != taker)
                onOtherThread = true;
            FileReadResult r;
            r.bytes = "stdin read " + std::to_string(++stdinReads);
            return r;
        },
        o);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the workers run ahead
    int seen = 0;
    for (const std::string& path : paths) {
        const FileReadResult got = inputs.take();
        if (path == "-")
            EXPECT_EQ(got.bytes, "stdin read " + std::to_string(++seen));
        else
            EXPECT_EQ(got.bytes, test::ReadFile(path));
    }
    EXPECT_EQ(seen, 2);
    EXPECT_FALSE(onOtherThread);
}

TEST(ReadAhead, StopsCleanlyWhenLeftEarly)
{
    Fixture f;
    ReadAhead::Options o;
    o.threads = 3;
    o.window = 4;
    ReadAhead inputs(f.paths, ReadFileToEnd, o);
    EXPECT_EQ(inputs.take().bytes, f.contents[0]);
}  // the workers, waiting for room, are told to stop and joined

TEST(ReadAhead, KeepsTheBytesHeldAheadUnderTheBudget)
{
    // A slow consumer of files of 1 MB under a budget of 3 MB, one of 10 MB among them: the bytes
    // read and not yet taken stay within the budget, and the big file is read alone. A file
    // counts as taken from just before take() asks for it.
    constexpr long long kMB = 1 << 20;
    TempDir dir;
    std::vector<std::string> paths;
    std::vector<long long> sizes;
    for (int i = 0; i < 40; ++i) {
        paths.push_back(dir.file("f" + std::to_string(i)));
        sizes.push_back(i == 20 ? 10 * kMB : kMB);
        WriteFile(paths.back(), std::string(static_cast<std::size_t>(sizes.back()), 'a'));
    }
    struct Case {
        const char* name;
        bool ring;
    };
    for (const Case& c : {Case{"batched", true}, Case{"plain reads", false}}) {
        SCOPED_TRACE(c.name);
        std::atomic<long long> held{0}, peakSmall{0}, heldBeforeBig{-1};
        ReadAhead::Options options;
        options.threads = 4;
        options.useRing = c.ring;
        options.byteBudget = 3 * kMB;
        auto reader = [&](const std::string& path) {
            const long long before = held.load();
            FileReadResult r = ReadFileToEnd(path);
            const auto size = static_cast<long long>(r.bytes.size());
            if (size > kMB)
                heldBeforeBig = before;
            const long long now = held += size;
            long long seen = peakSmall.load();
            while (size <= kMB && now > seen && !peakSmall.compare_exchange_weak(seen, now)) {
            }
            return r;
        };
        ReadAhead inputs(paths, reader, options);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            held -= sizes[i];
            const FileReadResult r = inputs.take();
            ASSERT_TRUE(r.ok());
        }
        EXPECT_LE(peakSmall.load(), static_cast<long long>(options.byteBudget));
        EXPECT_LE(heldBeforeBig.load(), 0);
    }
}

TEST(ReadFileToEnd, ReadsWhatAFileHoldsWhateverItsSize)
{
    // A pseudo-file reports size 0 but has content; ReadWholeFile refuses it, ReadFileToEnd reads it.
    const FileReadResult whole = ReadWholeFile("/proc/self/status");
    EXPECT_EQ(whole.status.kind(), StatusKind::Changed);
    const FileReadResult toEnd = ReadFileToEnd("/proc/self/status");
    EXPECT_TRUE(toEnd.ok());
        EXPECT_NE(toEnd.bytes.find("Name:"), std::string::npos);

    const std::vector<std::string> paths = {"/proc/self/status", "/proc/self/status"};
    ReadAhead::Options o;
    o.threads = 2;
    ReadAhead inputs(paths, ReadFileToEnd, o);
    EXPECT_NE(inputs.take().bytes.find("Name:"), std::string::npos);
    EXPECT_NE(inputs.take().bytes.find("Name:"), std::string::npos);
}

// Threads are sized to the cores the process may use, whatever else runs: a thread kept to one
// core gets one, and the cores come back when it may use them all again.
TEST(UsableCores, TheAffinityMask)
{
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(UsableCores(), static_cast<unsigned>(CPU_COUNT(&all)));

    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_EQ(UsableCores(), 1u);
        EXPECT_EQ(ReadAhead::DefaultThreads(), 1u);
    }).join();
    EXPECT_EQ(UsableCores(), static_cast<unsigned>(CPU_COUNT(&all)));
}

}  // namespace
}  // namespace kestrune
