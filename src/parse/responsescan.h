#pragma once
// What must be known of a long text before a line of its parse may be written, learned by reading
// it once a block at a time: the parse of a text too big to hold whole then streams.

#include <cstddef>
#include <cstdint>

#include "core/textsource.h"

namespace kestrune {

struct ResponseScan {
    bool read = false;            // false: reading failed (the source's status tells why)
    bool blank = true;            // nothing but spaces, or nothing at all
    bool validUtf8 = true;        // all of it well-formed UTF-8 (when asked)
    std::uint64_t size = 0;       // bytes read
    std::uint64_t end = 0;        // where the response ends: a signature line's start, else size
    bool labelEndBeforeEnd = false;  // the LabelEnd byte occurs before end
};

// Reads source from its start. The text counts as its line breaks will be once made CR LF: a
// line ends at LF, CR LF or a CR alone. Offsets are those of the source's bytes.
ResponseScan ScanResponse(TextSource& source, char labelEnd, bool checkUtf8,
                          std::size_t blockSize = std::size_t(1) << 20);

}  // namespace kestrune
