// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What must be known of a long text before a line of its parse may be written, learned by reading
// it once a block at a time: the parse of a text too big to hold whole then streams.

#include <cstddef>
#include <cstdint>

#include "core/textsource.h"
#include "parse/parser.h"

namespace kestrune {

struct ResponseScan {
    bool read = false;            // false: reading failed (the source's status tells why)
    bool blank = true;            // nothing but spaces, or nothing at all (before end, with endAtEmptyLine)
    bool validUtf8 = true;        // all of it well-formed UTF-8 (when asked)
    std::uint64_t size = 0;       // bytes read
    std::uint64_t start = 0;      // where the text begins: after a byte-order mark
    std::uint64_t end = 0;        // where the response ends (see FindResponseEnd), else size
    bool labelEndBeforeEnd = false;  // the LabelEnd byte occurs before end
};

// The length of the byte-order mark the source begins with: 3 or 0. Reads from its start.
std::size_t ByteOrderMarkLength(TextSource& source);

// Reads source from its start, the first skip bytes (a byte-order mark) not taken for text. The
// text counts as its line breaks will be once made CR LF: a line ends at LF, CR LF or a CR alone.
// Its end is found by the rules. Offsets are those of the source's bytes.
ResponseScan ScanResponse(TextSource& source, const ResponseEndRules& rules, char labelEnd, bool checkUtf8,
                          std::size_t skip = 0, std::size_t blockSize = std::size_t(1) << 20);

}  // namespace kestrune
