// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the parser writes the listing and the record.
//
// The parser only ever takes back the last two characters it wrote (a line end, or a closing
// quote and comma), so output can be collected into a string, or streamed out in blocks while the
// last two characters stay behind in case they are taken back.

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kestrune {

class TextOut {
public:
    using Writer = std::function<void(std::string_view)>;

    // Collects everything into target (complete after finish()).
    explicit TextOut(std::string& target)
        : TextOut([&target](std::string_view s) { target.append(s); })
    {
    }
    // Streams to writer.
    explicit TextOut(Writer writer) : buf_(new char[kCapacity]), writer_(std::move(writer)) {}
    // Discards the text.
    TextOut() : TextOut([](std::string_view) {}) { discards_ = true; }
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    TextOut& append(std::string_view s)
    {
        if (s.empty() || discards_)
            return *this;  // an empty view may carry no pointer at all; discarded text is not kept
        if (s.size() <= kCapacity - len_) {
            std::memcpy(buf_.get() + len_, s.data(), s.size());
            len_ += s.size();
        } else {
            appendLarge(s);
        }
        return *this;
    }
    TextOut& append(std::size_t count, char c)
    {
        for (std::size_t i = 0; i < count; ++i)
            append(std::string_view(&c, 1));
        return *this;
    }

    bool empty() const { return len_ == 0 && !flushed_; }
    bool discards() const { return discards_; }
    // The last characters written, at most two.
    std::string_view tail() const
    {
        const std::size_t n = len_ < kKeep ? len_ : kKeep;
        return std::string_view(buf_.get() + len_ - n, n);
    }
    // Takes back the last n characters; n is at most the size of tail().
    void dropLast(std::size_t n) { len_ -= n; }

    // Sends whatever is still held to the writer.
    void finish() { flush(0); }

private:
    static constexpr std::size_t kCapacity = 1 << 16;
    static constexpr std::size_t kKeep = 2;

    void flush(std::size_t keep)
    {
        if (len_ <= keep)
            return;
        const std::size_t out = len_ - keep;
        writer_(std::string_view(buf_.get(), out));
        std::memmove(buf_.get(), buf_.get() + out, keep);
        len_ = keep;
        flushed_ = true;
    }

    void appendLarge(std::string_view s)
    {
        flush(0);
        if (s.size() > kCapacity) {
            // Send it straight on, keeping its last characters back.
            writer_(s.substr(0, s.size() - kKeep));
            flushed_ = true;
            s.remove_prefix(s.size() - kKeep);
        }
        std::memcpy(buf_.get(), s.data(), s.size());
        len_ = s.size();
    }

    std::unique_ptr<char[]> buf_;
    std::size_t len_ = 0;
    Writer writer_;
    bool flushed_ = false;
    bool discards_ = false;
};

}  // namespace kestrune
