#pragma once
// Where the parser writes the listing and the record.
//
// The parser only ever changes the last two characters it wrote (a line end, or a closing quote
// and comma), so output can be collected into a string, or streamed out in large blocks while the
// last two characters stay behind in case they are taken back.

#include <functional>
#include <string>
#include <string_view>

namespace kestrune {

class TextOut {
public:
    using Writer = std::function<void(std::string_view)>;

    // Collects everything into target.
    explicit TextOut(std::string& target) : buf_(target) {}
    // Streams to writer (which may do nothing, to discard the text).
    explicit TextOut(Writer writer) : buf_(own_), writer_(std::move(writer)) { own_.reserve(kBlock + 64); }
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    TextOut& append(std::string_view s)
    {
        buf_.append(s);
        if (writer_ && buf_.size() >= kBlock)
            flush(kKeep);
        return *this;
    }
    TextOut& append(std::size_t count, char c)
    {
        buf_.append(count, c);
        return *this;
    }

    bool empty() const { return buf_.empty() && !flushed_; }
    // The last characters written, at most two.
    std::string_view tail() const
    {
        return std::string_view(buf_).substr(buf_.size() > kKeep ? buf_.size() - kKeep : 0);
    }
    // Takes back the last n (at most two) characters.
    void dropLast(std::size_t n) { buf_.resize(buf_.size() - n); }

    // Sends whatever is still held to the writer.
    void finish()
    {
        if (writer_)
            flush(0);
    }

private:
    static constexpr std::size_t kBlock = 1 << 16;
    static constexpr std::size_t kKeep = 2;

    void flush(std::size_t keep)
    {
        if (buf_.size() <= keep)
            return;
        const std::size_t out = buf_.size() - keep;
        writer_(std::string_view(buf_).substr(0, out));
        buf_.erase(0, out);
        flushed_ = true;
    }

    std::string own_;
    std::string& buf_;
    Writer writer_;
    bool flushed_ = false;
};

}  // namespace kestrune
