// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A long text read a block at a time, as often as needed from its first byte: a file is parsed
// without ever being held whole.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/status.h"
#include "core/uniquefd.h"

namespace kestrune {

class TextSource {
public:
    virtual ~TextSource() = default;
    // Starts again from the first byte.
    virtual void Rewind() = 0;
    // Reads at most max bytes into into and returns how many; 0 at the end, or after a failure,
    // which status() then tells.
    virtual std::size_t Read(char* into, std::size_t max) = 0;
    // Appends at most max bytes to into; the same count.
    std::size_t Append(std::string& into, std::size_t max)
    {
        const std::size_t old = into.size();
        into.resize(old + max);
        const std::size_t got = Read(into.data() + old, max);
        into.resize(old + got);
        return got;
    }
    virtual const Status& status() const = 0;
    // Another reader of the same text, with a place of its own, for a second thread; nothing
    // where there can be none.
    virtual std::unique_ptr<TextSource> Another() const = 0;
    // The text's size as it stands now (0 when it cannot be told).
    virtual std::uint64_t SizeNow() const = 0;
};

// A text already in memory (kept by reference).
class StringSource : public TextSource {
public:
    explicit StringSource(std::string_view text) : text_(text) {}
    void Rewind() override { at_ = 0; }
    std::size_t Read(char* into, std::size_t max) override;
    const Status& status() const override { return status_; }
    std::unique_ptr<TextSource> Another() const override { return std::make_unique<StringSource>(text_); }
    std::uint64_t SizeNow() const override { return text_.size(); }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    Status status_;
};

// An open file, read from its start with pread (the descriptor's own offset is left alone).
class FileSource : public TextSource {
public:
    explicit FileSource(UniqueFd fd) : fd_(std::move(fd)) {}
    // The named file, opened for reading; status() tells when it cannot be.
    static FileSource Open(const std::string& path);
    void Rewind() override { at_ = 0; }
    std::size_t Read(char* into, std::size_t max) override;
    const Status& status() const override { return status_; }
    std::unique_ptr<TextSource> Another() const override;
    std::uint64_t SizeNow() const override;

private:
    UniqueFd fd_;
    std::uint64_t at_ = 0;
    Status status_;
};

}  // namespace kestrune
