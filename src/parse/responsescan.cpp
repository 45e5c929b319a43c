// SPDX-License-Identifier: GPL-3.0-or-later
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

std::size_t ByteOrderMarkLength(TextSource& source)
{
    source.Rewind();
    char head[3];
    std::size_t got = 0;
    while (got < sizeof head) {
        const std::size_t n = source.Read(head + got, sizeof head - got);
        if (n == 0)
            break;
        got += n;
    }
    return WithoutByteOrderMark(std::string_view(head, got)).size() == got ? 0 : kByteOrderMark.size();
}

ResponseScan ScanResponse(TextSource& source, const ResponseEndRules& rules, char labelEnd, bool checkUtf8,
                          std::size_t skip, std::size_t blockSize)
{
    ResponseScan scan;
    source.Rewind();
    Utf8Check utf8;
    ResponseEndScanner ending(rules);
    bool endFound = false;
    std::uint64_t firstLabelEnd = UINT64_MAX;
    std::uint64_t firstNonSpace = UINT64_MAX;

    const auto buf = std::make_unique<char[]>(blockSize);
    char* const p = buf.get();
    std::uint64_t base = 0;  // the source offset of buf[0]
    for (;;) {
        const std::size_t got = source.Read(p, blockSize);
        if (got == 0 && !source.status().ok())
            return scan;
        if (got == 0)
            break;
        std::string_view block(p, got);
        if (base < skip) {
            const std::size_t skipped = static_cast<std::size_t>(std::min<std::uint64_t>(skip - base, got));
            block.remove_prefix(skipped);
        }
        const std::uint64_t at = base + got - block.size();  // the source offset of block[0]
        base += got;

        if (firstNonSpace == UINT64_MAX) {
            const std::size_t at2 = block.find_first_not_of(' ');
            if (at2 != std::string_view::npos)
                firstNonSpace = at + at2;
        }
        if (checkUtf8)
            utf8.Feed(block);
        if (firstLabelEnd == UINT64_MAX) {
            if (const void* found = std::memchr(block.data(), labelEnd, block.size()))
                firstLabelEnd = at + static_cast<std::size_t>(static_cast<const char*>(found) - block.data());
        }
        if (!endFound)
            endFound = ending.Feed(block);
    }
    scan.size = base;
    scan.start = std::min<std::uint64_t>(skip, base);
    scan.end = scan.start + ending.Finish();
    scan.validUtf8 = !checkUtf8 || utf8.Finish();
    scan.labelEndBeforeEnd = firstLabelEnd < scan.end;
    // A URL-encoded text is cut at its end before it is parsed; other texts are parsed (and so
    // checked for being blank) whole, the parse finding their end itself.
    scan.blank = firstNonSpace >= (rules.endAtEmptyLine ? scan.end : scan.size);
    scan.read = true;
    return scan;
}

}  // namespace kestrune
