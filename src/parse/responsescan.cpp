#include "parse/responsescan.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/text.h"

namespace kestrune {
namespace {

// The length of the UTF-8 sequence a lead byte starts (one that ValidUtf8Prefix left cut short).
std::size_t SequenceLength(unsigned char lead)
{
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
}

// UTF-8 checked a block at a time: a character cut by a block's end is finished by the next.
class Utf8Check {
public:
    void Feed(std::string_view bytes)
    {
        if (!valid_)
            return;
        if (!pending_.empty()) {
            const std::size_t need = SequenceLength(static_cast<unsigned char>(pending_[0])) - pending_.size();
            const std::size_t take = std::min(need, bytes.size());
            pending_.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            bool cut = false;
            const std::size_t good = ValidUtf8Prefix(pending_, cut);
            if (good == pending_.size())
                pending_.clear();
            else if (!(cut && good == 0 && bytes.empty()))
                valid_ = false;
            if (!valid_ || !pending_.empty())
                return;
        }
        bool cut = false;
        const std::size_t good = ValidUtf8Prefix(bytes, cut);
        if (good == bytes.size())
            return;
        if (cut)
            pending_.assign(bytes.substr(good));
        else
            valid_ = false;
    }
    bool Finish() const { return valid_ && pending_.empty(); }

private:
    std::string pending_;  // the start of a character the next block goes on with
    bool valid_ = true;
};

}  // namespace

ResponseScan ScanResponse(TextSource& source, char labelEnd, bool checkUtf8, std::size_t blockSize)
{
    ResponseScan scan;
    source.Rewind();
    Utf8Check utf8;
    bool signatureFound = false;
    std::uint64_t firstLabelEnd = UINT64_MAX;

    // buf holds a few bytes already seen (the one before the first position still to be checked
    // for a signature line, and those positions) and then a fresh block.
    constexpr std::size_t kKept = 4;
    const auto buf = std::make_unique<char[]>(blockSize + kKept);
    char* const p = buf.get();
    std::size_t held = 0;      // bytes at the start of buf from before
    std::uint64_t base = 0;    // the source offset of buf[0]
    std::size_t from = 0;      // the first position of buf still to be checked for a signature
    for (;;) {
        const std::size_t got = source.Read(p + held, blockSize);
        if (got == 0 && !source.status().ok())
            return scan;
        const bool final = got == 0;
        const std::string_view block(p + held, got);
        const std::size_t n = held + got;

        if (scan.blank && block.find_first_not_of(' ') != std::string_view::npos)
            scan.blank = false;
        if (checkUtf8)
            utf8.Feed(block);
        if (firstLabelEnd == UINT64_MAX) {
            if (const void* at = std::memchr(block.data(), labelEnd, block.size()))
                firstLabelEnd = base + held + static_cast<std::size_t>(static_cast<const char*>(at) - block.data());
        }

        // A signature line, "--" or "-- " alone on its line, starts at a "-": each is looked at
        // once its three bytes after are in (or the text has ended).
        const std::size_t limit = final ? n : (n > 3 ? n - 3 : 0);
        while (!signatureFound && from < limit) {
            const void* dash = std::memchr(p + from, '-', limit - from);
            if (!dash)
                break;
            const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(dash) - p);
            from = at + 1;
            const bool lineStart = base + at == 0 || p[at - 1] == '\n' || p[at - 1] == '\r';
            if (!lineStart || at + 1 >= n || p[at + 1] != '-')
                continue;
            std::size_t after = at + 2;
            if (after < n && p[after] == ' ')
                ++after;
            if (after == n || p[after] == '\n' || p[after] == '\r') {
                signatureFound = true;
                scan.end = base + at;
            }
        }
        if (!signatureFound)
            from = std::max(from, limit);

        scan.size = base + n;
        if (final)
            break;
        // Keep the byte before the next position to check, and the positions not yet checked.
        const std::size_t drop = signatureFound ? n : (from > 0 ? from - 1 : 0);
        held = n - drop;
        std::memmove(p, p + drop, held);
        base += drop;
        from -= std::min(from, drop);
    }
    if (!signatureFound)
        scan.end = scan.size;
    scan.validUtf8 = !checkUtf8 || utf8.Finish();
    scan.labelEndBeforeEnd = firstLabelEnd < scan.end;
    scan.read = true;
    return scan;
}

}  // namespace kestrune
