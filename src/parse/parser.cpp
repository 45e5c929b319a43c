// SPDX-License-Identifier: GPL-3.0-or-later
#include "parse/parser.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/cores.h"
#include "core/fileio.h"
#include "core/orderedwork.h"
#include "core/text.h"
#include "parse/cleanup.h"
#include "parse/responsescan.h"

namespace kestrune {
namespace detail {

// Deletes every occurrence of pattern, joining the text around it, until none is left. For a
// pattern that does not overlap itself (no proper prefix is also a suffix) every order of
// deletion gives the same text, so a stack pass gives what searching again from the start after
// each deletion would.
void DeleteRepeatedly(std::string& text, std::string_view pattern)
{
    // Every occurrence starts with the pattern's first character, so nothing before its first
    // appearance can take part in a deletion.
    const void* first = std::memchr(text.data(), pattern[0], text.size());
    if (!first)
        return;
    const std::size_t m = pattern.size();
    const char last = pattern.back();
    std::size_t w = static_cast<std::size_t>(static_cast<const char*>(first) - text.data());
    for (std::size_t r = w; r < text.size(); ++r) {
        const char c = text[r];
        text[w++] = c;
        if (c == last && w >= m && std::memcmp(text.data() + w - m, pattern.data(), m) == 0)
            w -= m;
    }
    text.resize(w);
}

// Overwrites the first character of every Filler occurrence with a space, leftmost first, as if
// searching again from the start after each change; returns the text's new length, shorter when
// that character takes several bytes ("·").
std::size_t BlankFillers(char* p, std::size_t len, std::string_view filler)
{
    const std::size_t m = filler.size();
    if (m == 0 || filler[0] == ' ')  // an empty Filler matches nothing; a leading space changes nothing
        return len;
    if (m == 1) {
        for (char* at = p; (at = static_cast<char*>(std::memchr(at, filler[0], p + len - at)));)
            *at++ = ' ';
        return len;
    }
    const std::size_t k = FirstCharLength(filler);  // the bytes one space takes the place of
    if (k == 1) {
        // After a change at i, only an occurrence starting at i - (m - 1) or later can be new, so
        // the scan resumes there.
        const std::string_view piece(p, len);
        std::size_t from = 0;
        for (;;) {
            const std::size_t at = piece.find(filler, from);
            if (at == std::string_view::npos)
                return len;
            p[at] = ' ';
            from = at >= m - 1 ? at - (m - 1) : 0;
        }
    }
    // The text shrinks: it is copied down behind the reading position. All occurrences have one
    // length, so the first to end is the leftmost; its replacement is read again, since it may
    // complete another one.
    std::size_t w = 0;
    for (std::size_t r = 0; r < len;) {
        p[w++] = p[r++];
        if (w >= m && p[w - 1] == filler[m - 1] && std::memcmp(p + w - m, filler.data(), m) == 0) {
            w -= m;
            r -= m - k + 1;  // still at or past w: the occurrence was read from r or before
            p[r] = ' ';
            std::memcpy(p + r + 1, filler.data() + k, m - k);
        }
    }
    return w;
}

}  // namespace detail

namespace {

using detail::BlankFillers;
using detail::DeleteRepeatedly;

// Deletes every c in text; the runs between them are moved down whole.
void DeleteEvery(std::string& text, char c)
{
    char* const begin = text.data();
    char* const end = begin + text.size();
    char* at = static_cast<char*>(std::memchr(begin, c, text.size()));
    if (!at)
        return;
    char* w = at;
    for (char* r = at + 1; r < end;) {
        char* next = static_cast<char*>(std::memchr(r, c, static_cast<std::size_t>(end - r)));
        if (!next)
            next = end;
        std::memmove(w, r, static_cast<std::size_t>(next - r));
        w += next - r;
        r = next + 1;
    }
    text.resize(static_cast<std::size_t>(w - begin));
}

// Double quotes become apostrophes; NUL bytes go, so none can reach the listing or the record.
// From the first quote on, sixteen bytes at a time where the machine has SSE2: a text of quoted
// values holds one every few bytes, too many for a search each.
void CleanQuotesAndNul(std::string& text)
{
    char* const p = text.data();
    const std::size_t n = text.size();
    const void* first = std::memchr(p, '"', n);
    std::size_t i = first ? static_cast<std::size_t>(static_cast<const char*>(first) - p) : n;
#if defined(__SSE2__)
    const __m128i quotes = _mm_set1_epi8('"');
    const __m128i apostrophes = _mm_set1_epi8('\'');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i isQuote = _mm_cmpeq_epi8(v, quotes);  // stored whether or not: no branch to mispredict
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i),
                         _mm_or_si128(_mm_andnot_si128(isQuote, v), _mm_and_si128(isQuote, apostrophes)));
    }
#endif
    for (; i < n; ++i)
        if (p[i] == '"')
            p[i] = '\'';
    DeleteEvery(text, '\0');
}

// The clean-up a text gets before it is parsed: quotes and NUL bytes always; in URL-encoded text,
// also the "!" and line break a mail transport leaves where it broke an over-long line.
void CleanUp(std::string& text, bool urlText)
{
    CleanQuotesAndNul(text);
    if (urlText) {
        DeleteRepeatedly(text, "!\r\n ");
        DeleteRepeatedly(text, "!\r\n");
    }
}

// Each byte's value as a hexadecimal digit, -1 for any other byte: a table, not range tests.
constexpr auto kHexValues = [] {
    std::array<signed char, 256> values{};
    for (int c = 0; c < 256; ++c)
        values[c] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                             : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                    : -1);
    return values;
}();

// URL-encoded text whose every CR is followed by an LF: CleanUp as it cleans the text with its
// line ends made CR LF, then every line break deleted, as DecodeUrlPiece deletes them. A CR LF
// taken as an LF alone, the clean-up's patterns match at the same places; no line is moved to make
// room for a CR, and the pieces need no search for one. Steps that have nothing to do (no CR, no
// LF: most text) are left out without their passes.
void CleanUpUrlWithoutLineBreaks(std::string& text, bool anyCr)
{
    if (anyCr)
        DeleteEvery(text, '\r');
    CleanQuotesAndNul(text);
    if (!std::memchr(text.data(), '\n', text.size()))
        return;
    DeleteRepeatedly(text, "!\n ");
    DeleteRepeatedly(text, "!\n");
    DeleteEvery(text, '\n');
}

bool IsHexDigit(char c)
{
    return kHexValues[static_cast<unsigned char>(c)] >= 0;
}

int HexValue(char c)
{
    return kHexValues[static_cast<unsigned char>(c)];
}

// Whether no byte of s has its high bit set: most pieces, which then need no UTF-8 check.
inline bool AllAscii(std::string_view s)
{
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        seen |= word;
    }
    for (; i < s.size(); ++i)
        seen |= static_cast<unsigned char>(s[i]);
    return (seen & 0x8080808080808080u) == 0;
}

// A line break inside URL-encoded text: every CR goes together with the character after it.
std::size_t DeleteLineBreaks(char* p, std::size_t len)
{
    const void* cr = std::memchr(p, '\r', len);
    if (!cr)
        return len;
    std::size_t w = static_cast<std::size_t>(static_cast<const char*>(cr) - p);
    for (std::size_t r = w; r < len;) {
        if (p[r] == '\r') {
            r += 2;
            continue;
        }
        p[w++] = p[r++];
    }
    return w;
}

// What an escape of each byte gives (see EscapedChar), a table.
constexpr auto kEscapedChars = [] {
    std::array<short, 256> chars{};
    for (int c = 0; c < 256; ++c)
        chars[c] = static_cast<short>(c == '"' ? '\''
                                      : (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F ? -1
                                                                                                       : c);
    return chars;
}();

// The character a "%" escape with these two hexadecimal digits stands for, or -1 when the escape
// stays as written: a control character other than tab, LF and CR (NUL among them) would corrupt
// the listing and the record. A double quote becomes an apostrophe, as one in the text does.
int EscapedChar(char high, char low)
{
    return kEscapedChars[static_cast<unsigned>(HexValue(high) * 16 + HexValue(low))];
}

// Decodes "%" escapes left to right. A "%" followed by two hexadecimal digits becomes the character
// they give (see EscapedChar); any other "%", and what follows it, stays as it is. A decoded
// character is never decoded again.
std::size_t DecodePercent(char* p, std::size_t len)
{
    const void* first = std::memchr(p, '%', len);
    if (!first)
        return len;
    std::size_t w = static_cast<std::size_t>(static_cast<const char*>(first) - p);
    for (std::size_t r = w; r < len;) {
        if (p[r] == '%' && r + 2 < len && IsHexDigit(p[r + 1]) && IsHexDigit(p[r + 2])) {
            const int c = EscapedChar(p[r + 1], p[r + 2]);
            if (c >= 0) {
                p[w++] = static_cast<char>(c);
                r += 3;
                continue;
            }
        }
        p[w++] = p[r++];
    }
    return w;
}

// The length of s without its line end: a trailing CR LF, or a lone trailing LF.
std::size_t WithoutLineEnd(std::string_view s)
{
    if (s.empty() || s.back() != '\n')
        return s.size();
    return s.size() >= 2 && s[s.size() - 2] == '\r' ? s.size() - 2 : s.size() - 1;
}

}  // namespace

namespace detail {

namespace {

// Copies in to out up to the first "%" (all n bytes when there is none), each fill byte made a
// space when blank; returns the bytes copied. Sixteen at a time where the machine has SSE2: out may
// be written up to 15 bytes past the "%", never past in's n. The bytes read are or-ed into seen,
// which so tells whether any had its high bit set.
std::size_t CopyBlankedToPercent(char* out, const char* in, std::size_t n, bool blank, char fill, unsigned& seen)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    __m128i read = _mm_setzero_si128();
    const auto high = [&read] { return _mm_movemask_epi8(read) != 0 ? 0x80u : 0u; };
    const __m128i fills = _mm_set1_epi8(fill);
    const __m128i percents = _mm_set1_epi8('%');
    const __m128i spaces = _mm_set1_epi8(' ');
    const __m128i blankMask = _mm_set1_epi8(blank ? static_cast<char>(0xFF) : 0);
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        read = _mm_or_si128(read, v);
        const int percent = _mm_movemask_epi8(_mm_cmpeq_epi8(v, percents));
        const __m128i isFill = _mm_and_si128(_mm_cmpeq_epi8(v, fills), blankMask);
        v = _mm_or_si128(_mm_andnot_si128(isFill, v), _mm_and_si128(isFill, spaces));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
        if (percent != 0) {
            seen |= high();
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(percent)));
        }
    }
    seen |= high();
#endif
    // The rest a byte at a time, the space chosen without a branch (a test per byte that would
    // mispredict on every Filler).
    const unsigned flip = blank ? static_cast<unsigned char>(fill ^ ' ') : 0;
    for (; i < n; ++i) {
        const char c = in[i];
        if (c == '%')
            return i;
        seen |= static_cast<unsigned char>(c);
        out[i] = static_cast<char>(static_cast<unsigned char>(c) ^ (flip * (c == fill)));
    }
    return n;
}

// Blanks and decodes in one pass, for a one-byte Filler that is neither "%" nor a hexadecimal
// digit (or none): blanking then never makes or unmakes an escape. Runs between escapes are
// copied many bytes at a time; a run of escapes, as in percent-encoded letters, is read without a
// search. Sets ascii to whether the result is all ASCII.
std::size_t DecodeSimplePiece(const char* p, std::size_t len, int fill, char* out, bool& ascii)
{
    const bool blank = fill >= 0;
    const char fillChar = blank ? static_cast<char>(fill) : '\0';
    unsigned seen = 0;
    std::size_t w = 0;
    for (std::size_t r = 0; r < len;) {
        if (p[r] != '%') {
            const std::size_t run = CopyBlankedToPercent(out + w, p + r, len - r, blank, fillChar, seen);
            w += run;
            r += run;
            continue;
        }
        if (r + 2 < len) {
            const int high = HexValue(p[r + 1]);
            const int low = HexValue(p[r + 2]);
            const int decoded = (high | low) >= 0 ? kEscapedChars[static_cast<unsigned>(high * 16 + low)] : -1;
            if (decoded >= 0) {
                seen |= static_cast<unsigned>(decoded);
                out[w++] = static_cast<char>(decoded);
                r += 3;
                continue;
            }
        }
        out[w++] = '%';
        ++r;
    }
    ascii = (seen & 0x80u) == 0;
    return w;
}

}  // namespace

// DecodeUrlPiece, told whether the piece may hold a CR: a caller that knows a whole text holds
// none saves the search in every piece. Sets ascii to whether the result is all ASCII, which the
// one pass tells without a second look.
std::string_view DecodeUrlPiece(std::string_view piece, std::string_view filler, std::string& scratch, bool mayHoldCr,
                                bool& ascii)
{
    if (scratch.size() < piece.size())
        scratch.resize(piece.size() + piece.size() / 2);
    char* const out = scratch.data();

    if (filler.size() > 1 || (mayHoldCr && std::memchr(piece.data(), '\r', piece.size()))) {
        std::memcpy(out, piece.data(), piece.size());
        std::size_t len = DeleteLineBreaks(out, piece.size());
        len = BlankFillers(out, len, filler);
        len = DecodePercent(out, len);
        ascii = AllAscii(std::string_view(out, len));
        return std::string_view(out, len);
    }

    const int fill = filler.empty() ? -1 : static_cast<unsigned char>(filler[0]);
    if (fill != '%' && !(fill >= 0 && IsHexDigit(static_cast<char>(fill))))
        return std::string_view(out, DecodeSimplePiece(piece.data(), piece.size(), fill, out, ascii));

    // One pass does all three for any other one-character Filler: a character read behind a "%"
    // is seen as the Filler step leaves it.
    auto blanked = [fill](char c) { return static_cast<unsigned char>(c) == fill ? ' ' : c; };
    std::size_t w = 0;
    const std::size_t len = piece.size();
    for (std::size_t r = 0; r < len;) {
        const char c = blanked(piece[r]);
        if (c == '%' && r + 2 < len && IsHexDigit(blanked(piece[r + 1])) && IsHexDigit(blanked(piece[r + 2]))) {
            const int decoded = EscapedChar(piece[r + 1], piece[r + 2]);
            if (decoded >= 0) {
                out[w++] = static_cast<char>(decoded);
                r += 3;
                continue;
            }
        }
        out[w++] = c;
        ++r;
    }
    ascii = AllAscii(std::string_view(out, w));
    return std::string_view(out, w);
}

// The URL-encoded piece with its line breaks deleted, its Filler blanked and its escapes decoded,
// in that order; scratch holds the result.
std::string_view DecodeUrlPiece(std::string_view piece, std::string_view filler, std::string& scratch)
{
    bool ascii = false;
    return DecodeUrlPiece(piece, filler, scratch, true, ascii);
}

}  // namespace detail

using detail::DecodeUrlPiece;

namespace {

// A value's leading line breaks, and the spaces after each, go: a record line must never end
// right after a field's opening quote, where the extract readers would take the quote for the
// record's end.
std::string_view DropLeadingLineBreaks(std::string_view value)
{
    for (;;) {
        if (value.substr(0, 2) == kCrLf)
            value.remove_prefix(2);
        else if (!value.empty() && value.front() == '\n')
            value.remove_prefix(1);
        else
            return value;
        value = TrimLeadingSpaces(value);
    }
}

// Takes back the closing quote and comma of the record's last field, so that its value goes on.
void ReopenRecordField(TextOut& record)
{
    const std::string_view tail = record.tail();
    if (tail.size() == 2 && tail.back() == ',')
        record.dropLast(2);
}

// Takes back the line end the listing ends with, if any.
void DropListingLineEnd(TextOut& listing)
{
    const std::string_view tail = listing.tail();
    listing.dropLast(tail.size() - WithoutLineEnd(tail));
}

constexpr std::string_view kValueIndent = "                    ";  // under the value column
static_assert(kValueIndent.size() == kLabelWidth);

// What a parse by field name asks of the pieces: in line mode, which labels start a field (any
// other line goes on with the value above it), and every field's whole label, in record order.
struct FieldHooks {
    std::function<bool(std::string_view)> isField;
    std::vector<std::string>* labels = nullptr;
    // A line of a label isField does not take starts a field of its own all the same, unless it
    // may well be text of the value above (see NewLabelStartsField).
    bool newLabelsStartFields = false;
};

struct PieceRules {
    std::string_view endTag;
    bool lineMode;
    bool urlMode;
    std::string_view labelEnd;  // one character, of one or more bytes
    std::string_view filler;
    // Settings that are no UTF-8 may cut a character of the text: labels and values are then
    // mended, bytes that are no UTF-8 read as windows-1252.
    bool mendCutCharacters = false;
    const FieldHooks* hooks = nullptr;
    // Line mode: the text's line ends are LF or CR LF, as read (no lone CR), instead of all made
    // CR LF first; each line ends at its LF, and the listing gets CR LF all the same.
    bool lfLineEnds = false;
    bool withoutCr = false;  // the text is known to hold no CR: no piece need be searched for one
};

// The listing's label column: a label cut to kLabelWidth characters and padded to as many.
constexpr std::size_t kLabelBytes = kLabelWidth * 4;

// What a run of pieces leaves for the pieces after it.
struct PieceState {
    char previous[kLabelBytes];  // the label of the last field, as the listing shows it
    std::size_t previousLength = 0;
    bool havePrevious = false;
    // Line mode: empty lines after the last field's last line, held back until a continuation
    // line shows that they lie inside its value.
    std::size_t pendingEmptyLines = 0;
    bool valueEmpty = false;  // the last field's record value is still empty
    bool valueGoesOn = false;  // a line of its own has gone on with the last field's value
};

// In line mode with new labels starting fields: a label the form does not know is a new field
// unless the line may be text of the value above: that value already goes on over a line of its
// own (a message's next lines), or the label holds no letter ("19:30 would suit us").
bool NewLabelStartsField(std::string_view label, const PieceState& state)
{
    if (state.valueGoesOn)
        return false;
    return std::any_of(label.begin(), label.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
    });
}

// Line mode: a line without LabelEnd after a field goes on with that field's value, joined with
// CR LF in the record and shown under the value column in the listing. An empty value takes the
// first such line without a line break before it.
void ContinueValue(std::string_view piece, bool lfLineEnds, PieceState& state, TextOut& listing, TextOut& record)
{
    const std::size_t bodyLen = WithoutLineEnd(piece);
    std::string_view line = TrimSpaces(piece.substr(0, bodyLen));
    if (state.valueEmpty)
        line = DropLeadingLineBreaks(line);  // a lone LF, in text whose line breaks were not made CR LF
    if (line.empty()) {
        ++state.pendingEmptyLines;
        return;
    }
    ReopenRecordField(record);
    if (state.valueEmpty) {
        DropListingLineEnd(listing);  // the line goes beside the label
    } else {
        for (std::size_t i = 0; i < state.pendingEmptyLines; ++i) {
            listing.append(kCrLf);
            record.append(kCrLf);
        }
        listing.append(kValueIndent);
        record.append(kCrLf);
    }
    listing.append(line).append(lfLineEnds && bodyLen < piece.size() ? kCrLf : piece.substr(bodyLen));
    record.append(line).append("\",");
    state.pendingEmptyLines = 0;
    state.valueEmpty = false;
    state.valueGoesOn = true;
}

// The first occurrence of what in text; memchr for a single byte, by far the usual case. Short
// pieces (a label, a number) are common: their first bytes are looked at here, without a call.
inline std::size_t Find(std::string_view text, std::string_view what)
{
    if (what.size() != 1)
        return text.find(what);
    const std::size_t head = std::min<std::size_t>(text.size(), 16);
    for (std::size_t i = 0; i < head; ++i)
        if (text[i] == what[0])
            return i;
    if (head == text.size())
        return std::string_view::npos;
    const void* at = std::memchr(text.data() + head, what[0], text.size() - head);
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) : std::string_view::npos;
}

// Whether the n bytes at a and b are equal; n is a label column's few bytes, compared a word at a
// time without a call.
inline bool SameBytes(const char* a, const char* b, std::size_t n)
{
    if (n < 8) {
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
    std::uint64_t x, y;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y)
            return false;
    }
    std::memcpy(&x, a + n - 8, 8);  // the last word, overlapping the one before
    std::memcpy(&y, b + n - 8, 8);
    return x == y;
}

// TrimSpaces, inline for the parser's every label and value.
inline std::string_view TrimSpacesInline(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ')
        ++b;
    while (e > b && s[e - 1] == ' ')
        --e;
    return s.substr(b, e - b);
}

// CharacterPrefix for the label column, with ASCII labels (most of them) cut without a look at
// each character.
inline std::size_t LabelPrefix(std::string_view label, std::size_t& characters)
{
    if (label.size() <= kLabelWidth && AllAscii(label)) {
        characters = label.size();
        return label.size();
    }
    return CharacterPrefix(label, kLabelWidth, characters);
}

// The piece of text at pos, ended by the EndTag (a line keeps its line end); pos moves past it.
std::string_view NextPiece(std::string_view text, std::size_t& pos, const PieceRules& rules, std::size_t endTagStep)
{
    const std::string_view rest = text.substr(pos);
    const std::size_t p = rules.lfLineEnds ? Find(rest, "\n") : Find(rest, rules.endTag);
    if (p == std::string_view::npos) {
        pos = text.size();
        return rest;
    }
    if (rules.lineMode) {
        const std::size_t end = p + (rules.lfLineEnds ? 1 : 2);
        pos += end;
        return rest.substr(0, end);
    }
    pos += p + endTagStep;
    return rest.substr(0, p);
}

// The label column, kLabelWidth characters, written to label: the trimmed label cut to as many,
// never inside one, and padded with spaces. Returns its bytes.
std::size_t LabelColumn(std::string_view rawLabel, std::string_view trimmedLabel, char* label)
{
    std::size_t labelChars = 0;
    const std::size_t labelLen = LabelPrefix(trimmedLabel, labelChars);
    if (labelLen > 0)
        std::memcpy(label, trimmedLabel.data(), labelLen);
    std::memset(label + labelLen, ' ', kLabelWidth - labelChars);
    // The first character of the label goes to upper case; when it is a letter, it is also the
    // first character of the trimmed label.
    if (!rawLabel.empty() && rawLabel[0] >= 'a' && rawLabel[0] <= 'z')
        label[0] = static_cast<char>(rawLabel[0] - 'a' + 'A');
    return labelLen + (kLabelWidth - labelChars);
}

// Parses the pieces of text from pos on, each ended by the EndTag, into the listing and the
// record. A field whose label repeats the one before joins it. Returns text.size(), or with
// stopAtSecondField the position of the piece that would start the second new field of this call,
// parsing nothing from there.
std::size_t ParsePieces(std::string_view text, std::size_t pos, const PieceRules& rules, PieceState& state,
                        TextOut& listing, TextOut& record, bool stopAtSecondField = false)
{
    const std::string_view endTag = rules.endTag;
    const bool lineMode = rules.lineMode;
    const bool urlMode = rules.urlMode;
    const std::string_view labelEnd = rules.labelEnd;
    // A one-character EndTag goes whole; a longer one leaves its tail at the front of the next piece.
    const std::size_t endTagStep = lineMode ? 2 : FirstCharLength(endTag);
    char* const previous = state.previous;
    std::string scratch;  // the decoded URL-encoded piece, reused for every piece
    std::string labelUtf8, valueUtf8;  // a decoded label or value read as windows-1252
    bool startedField = false;
    const std::size_t n = text.size();
    const bool mayHoldCr = urlMode && !rules.withoutCr && pos < n && std::memchr(text.data() + pos, '\r', n - pos);

    while (pos < n) {
        const std::size_t pieceStart = pos;
        std::string_view piece = NextPiece(text, pos, rules, endTagStep);

        bool pieceAscii = urlMode || !rules.mendCutCharacters || AllAscii(piece);
        if (urlMode)
            piece = DecodeUrlPiece(piece, rules.filler, scratch, mayHoldCr, pieceAscii);

        const std::size_t k = Find(piece, labelEnd);
        if (k == std::string_view::npos) {
            if (lineMode && state.havePrevious)
                ContinueValue(piece, rules.lfLineEnds, state, listing, record);
            continue;  // anything else without a label is skipped whole
        }
        std::string_view rawLabel = piece.substr(0, k);
        std::string_view value = piece.substr(k + labelEnd.size());
        // Escapes of a form served in a single-byte code page decode to bytes that are not UTF-8:
        // those bytes, and only those, are read as windows-1252. Label and value are mended each on
        // its own: a LabelEnd that is no UTF-8 may cut a character.
        if (!pieceAscii) {
            if (!IsValidUtf8(rawLabel)) {
                labelUtf8.clear();
                AppendUtf8ElseWindows1252(labelUtf8, rawLabel);
                rawLabel = labelUtf8;
            }
            if (!IsValidUtf8(value)) {
                valueUtf8.clear();
                AppendUtf8ElseWindows1252(valueUtf8, value);
                value = valueUtf8;
            }
        }

        const std::string_view trimmedLabel = TrimSpacesInline(rawLabel);
        if (rules.hooks && lineMode && rules.hooks->isField && !rules.hooks->isField(trimmedLabel) &&
            !(rules.hooks->newLabelsStartFields && NewLabelStartsField(trimmedLabel, state))) {
            if (state.havePrevious)
                ContinueValue(piece, rules.lfLineEnds, state, listing, record);
            continue;
        }
        char label[kLabelBytes];
        const std::size_t labelBytes = LabelColumn(rawLabel, trimmedLabel, label);

        if (!value.empty() && value.front() == '\t')
            value.remove_prefix(1);
        value = TrimSpacesInline(value);
        const std::size_t bodyLen = WithoutLineEnd(value);
        const std::string_view lineEnd =
            rules.lfLineEnds && bodyLen < value.size() ? kCrLf : value.substr(bodyLen);
        const std::string_view recordValue = DropLeadingLineBreaks(value.substr(0, bodyLen));

        bool sameField =
            state.havePrevious && labelBytes == state.previousLength && SameBytes(label, previous, labelBytes);
        std::vector<std::string>* const labels = rules.hooks ? rules.hooks->labels : nullptr;
        if (labels)
            sameField = state.havePrevious && !labels->empty() && labels->back() == trimmedLabel;
        if (!sameField) {
            if (stopAtSecondField && startedField)
                return pieceStart;
            startedField = true;
            if (labels)
                labels->emplace_back(trimmedLabel);
            listing.append(std::string_view(label, labelBytes)).append(recordValue).append(lineEnd);
            if (urlMode)
                listing.append(kCrLf);
            record.append("\"").append(recordValue).append("\",");
            state.valueEmpty = recordValue.empty();
        } else {
            DropListingLineEnd(listing);
            listing.append(" ; ").append(recordValue).append(lineEnd);
            if (urlMode)
                listing.append(kCrLf);
            ReopenRecordField(record);
            record.append(" ; ").append(recordValue).append("\",");
            // An empty value's continuation lines are its value, joined without a line break.
            state.valueEmpty = recordValue.empty();
        }
        state.pendingEmptyLines = 0;  // empty lines before a label end no value
        state.valueGoesOn = false;
        std::memcpy(previous, label, labelBytes);
        state.previousLength = labelBytes;
        state.havePrevious = true;
    }
    return n;
}

// Buffers for the stretches' output, handed back after use: fresh memory is slow to fault in,
// so the same few buffers are filled again and again.
class BufferPool {
public:
    std::string take(std::size_t reserve)
    {
        std::string buffer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                buffer = std::move(free_.back());
                free_.pop_back();
            }
        }
        buffer.clear();
        if (buffer.capacity() < reserve)
            ReserveLarge(buffer, reserve);
        return buffer;
    }
    void give(std::string buffer)
    {
        if (buffer.capacity() < (std::size_t(64) << 10))
            return;  // an unused output's empty string is not worth keeping
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(std::move(buffer));
    }

private:
    std::mutex mutex_;
    std::vector<std::string> free_;
};

// One stretch of a long text, parsed on its own from its second field on.
struct Chunk {
    std::string cleaned;          // the stretch as parsed, when it was copied to be cleaned up
    std::size_t secondField = 0;  // where the second field begins; the stretch's size if none does
    std::string listing, record;  // from the second field on
    PieceState state;             // after the stretch, valid when it has a second field
    bool end = false;             // no stretch: the text ended before it
    bool lfLineEnds = false;      // its line ends were left as read (PieceRules::lfLineEnds)
    bool withoutCr = false;       // it holds no CR (PieceRules::withoutCr)
};

// The rules a stretch was parsed by.
PieceRules RulesOf(const PieceRules& rules, const Chunk& chunk)
{
    PieceRules own = rules;
    own.lfLineEnds = chunk.lfLineEnds;
    own.withoutCr = chunk.withoutCr;
    return own;
}

// Parses a stretch from its second field on (what comes before is left to the joining thread).
void ParseStretch(Chunk& chunk, std::string_view text, const PieceRules& rules, bool wantListing, bool wantRecord,
                  BufferPool& pool)
{
    // Up to the second field, what the stretch gives depends on the text before it (its first
    // field may join the last one before it, its first lines may go on with that one's value): the
    // joining thread parses that part. From the second field on, it stands alone.
    {
        TextOut listing, record;
        chunk.secondField = ParsePieces(text, 0, rules, chunk.state, listing, record, true);
    }
    if (chunk.secondField == text.size())
        return;
    TextOut discard;
    std::optional<TextOut> listing, record;
    if (wantListing) {
        chunk.listing = pool.take(text.size() + text.size() / 2);
        listing.emplace(chunk.listing);
    }
    if (wantRecord) {
        chunk.record = pool.take(text.size() + text.size() / 8);
        record.emplace(chunk.record);
    }
    ParsePieces(text, chunk.secondField, rules, chunk.state, listing ? *listing : discard,
                record ? *record : discard);
    if (listing)
        listing->finish();
    if (record)
        record->finish();
}

// Makes stretch k on a worker; the view gives the text it was parsed from.
using MakeChunk = std::function<Chunk(std::size_t)>;
using ChunkText = std::function<std::string_view(std::size_t, const Chunk&)>;

// The stretches (at most count, up to the first that is an end), made on the machine's cores a
// little ahead of this thread, are joined here in order, each one's beginning parsed here on
// from the stretch before, as the one-pass parse would have done. The first stretch's leading
// EndTag, if any, is skipped.
void JoinChunks(OrderedWork<Chunk>& chunks, std::size_t count, const ChunkText& textOf, const PieceRules& rules,
                BufferPool& pool, TextOut& listing, TextOut& record)
{
    PieceState state;
    for (std::size_t k = 0; k < count; ++k) {
        Chunk chunk = chunks.take();
        if (chunk.end)
            break;
        const std::string_view stretch = textOf(k, chunk);
        // An empty first piece gives nothing: the worker, which does not skip it, finds the same
        // second field.
        const std::size_t start =
            k == 0 && rules.endTag.size() == 1 && !stretch.empty() && stretch[0] == rules.endTag[0] ? 1 : 0;
        ParsePieces(stretch.substr(0, chunk.secondField), start, RulesOf(rules, chunk), state, listing, record);
        if (chunk.secondField < stretch.size()) {
            listing.append(chunk.listing);
            record.append(chunk.record);
            state = chunk.state;
        }
        pool.give(std::move(chunk.cleaned));
        pool.give(std::move(chunk.listing));
        pool.give(std::move(chunk.record));
    }
}

void JoinChunks(std::size_t count, const MakeChunk& make, const ChunkText& textOf, const PieceRules& rules,
                BufferPool& pool, TextOut& listing, TextOut& record)
{
    const unsigned cores = UsableCores();
    OrderedWork<Chunk> chunks(count, make, cores, cores + 1);
    JoinChunks(chunks, count, textOf, rules, pool, listing, record);
}

// A long text is cut after an EndTag about every chunkSize bytes, and the stretches parsed on the
// cores. With cleanUrlText, the text has not been cleaned up yet and each stretch is cleaned on
// its own: no clean-up step changes or makes an EndTag, nor reaches across one, so the stretches
// come out as those of the cleaned text would.
void ParseChunked(std::string_view text, const PieceRules& rules, std::size_t chunkSize,
                  std::optional<bool> cleanUrlText, TextOut& listing, TextOut& record)
{
    std::size_t pos = 0;
    std::vector<std::string_view> stretches;
    while (pos < text.size()) {
        std::size_t end = text.size();
        if (text.size() - pos > chunkSize) {
            const std::size_t tag = text.find(rules.endTag, pos + chunkSize - 1);
            if (tag != std::string_view::npos)
                end = tag + rules.endTag.size();
        }
        stretches.push_back(text.substr(pos, end - pos));
        pos = end;
    }

    BufferPool pool;
    const bool wantListing = !listing.discards();
    const bool wantRecord = !record.discards();
    const auto make = [&](std::size_t i) {
        Chunk chunk;
        std::string_view stretch = stretches[i];
        if (cleanUrlText) {
            chunk.cleaned = pool.take(stretch.size());
            chunk.cleaned.assign(stretch);
            CleanUp(chunk.cleaned, *cleanUrlText);
            stretch = chunk.cleaned;
        }
        ParseStretch(chunk, stretch, rules, wantListing, wantRecord, pool);
        return chunk;
    };
    const auto textOf = [&](std::size_t k, const Chunk& chunk) {
        return cleanUrlText ? std::string_view(chunk.cleaned) : stretches[k];
    };
    JoinChunks(stretches.size(), make, textOf, rules, pool, listing, record);
}

// Whether a CR in text is not followed by an LF.
bool HoldsLoneCr(std::string_view text)
{
    const char* const end = text.data() + text.size();
    for (const char* at = text.data(); (at = static_cast<const char*>(std::memchr(at, '\r', end - at))); ++at)
        if (at + 1 == end || at[1] != '\n')
            return true;
    return false;
}

// A source's bytes cut into stretches, each ending just after a cut byte (the last one at the
// end), read in turn by whichever thread asks for the next stretch.
class StretchReader {
public:
    // The stretches cover the source's bytes from skip up to limit.
    StretchReader(TextSource& source, std::uint64_t skip, std::uint64_t limit, char cut, std::size_t chunkSize)
        : source_(source), left_(limit > skip ? limit - skip : 0), cut_(cut), chunkSize_(chunkSize)
    {
        source_.Rewind();
        char mark[3];
        for (std::size_t skipped = 0; skipped < skip && skip <= sizeof mark;) {
            const std::size_t got = source_.Read(mark + skipped, skip - skipped);
            if (got == 0) {
                status_ = source_.status().ok() ? Status::Failure(StatusKind::Changed) : source_.status();
                left_ = 0;
                break;
            }
            skipped += got;
        }
    }

    // Stretch k's bytes into out (emptied first): false when the text ended before it, or reading
    // failed (status()).
    bool Read(std::size_t k, std::string& out)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        turn_.wait(lock, [&] { return next_ == k || broken_; });
        if (broken_)
            return false;
        // The next stretch's turn comes however this one ends: memory running out while it is
        // read must fail the run, not leave the other readers waiting.
        struct PassTurn {
            StretchReader& reader;
            std::unique_lock<std::mutex>& lock;
            ~PassTurn()
            {
                ++reader.next_;
                lock.unlock();
                reader.turn_.notify_all();
            }
        } passTurn{*this, lock};
        return ReadNext(out);
    }

    // Ends every wait for a turn: a stretch whose making failed (memory ran out) never takes its
    // turn, and the threads waiting behind it must not wait for ever.
    void Break()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            broken_ = true;
        }
        turn_.notify_all();
    }

    // Set once reading failed, or the source held fewer bytes than it did when it was scanned.
    const Status& status() const { return status_; }

private:
    bool ReadNext(std::string& out)
    {
        out.clear();
        out.append(spill_);
        spill_.clear();
        std::size_t searched = 0;
        for (;;) {
            // Cut after the first cut byte from chunkSize - 1 on, as the whole text would be cut.
            const std::size_t from = std::max(searched, chunkSize_ - 1);
            if (from < out.size()) {
                if (const void* at = std::memchr(out.data() + from, cut_, out.size() - from)) {
                    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(at) - out.data()) + 1;
                    spill_.assign(out, end, std::string::npos);
                    out.resize(end);
                    return true;
                }
                searched = out.size();
            }
            if (left_ == 0 || !status_.ok())
                return !out.empty() && status_.ok();
            // Up to chunkSize first; then a further chunkSize at a time until a cut byte comes.
            const std::size_t target = out.size() < chunkSize_ ? chunkSize_ : out.size() + chunkSize_;
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, target - out.size()));
            const std::size_t got = source_.Append(out, want);
            if (got == 0) {
                status_ = source_.status().ok() ? Status::Failure(StatusKind::Changed) : source_.status();
                return false;
            }
            left_ -= got;
        }
    }

    TextSource& source_;
    std::uint64_t left_;  // bytes still to read
    const char cut_;
    const std::size_t chunkSize_;
    std::string spill_;  // read past the last cut: the next stretch's start
    std::mutex mutex_;
    std::condition_variable turn_;
    std::size_t next_ = 0;
    bool broken_ = false;
    Status status_;
};

// The second reading of a streamed text: its stretches read in turn, made UTF-8 when they must be,
// given CR LF line ends, cleaned up and parsed, on the cores, a few ahead of the joining thread.
class StreamStretches {
public:
    struct Rules {
        PieceRules pieces;
        char cut;
        std::size_t chunkSize;
        bool convert;  // read as windows-1252
        bool urlText;
        bool wantListing, wantRecord;
    };

    StreamStretches(TextSource& source, std::uint64_t skip, std::uint64_t limit, const Rules& rules, BufferPool& pool)
        : rules_(rules),
          pool_(pool),
          count_(static_cast<std::size_t>(limit / rules.chunkSize + 2)),  // all but the last hold chunkSize
          reader_(source, skip, limit, rules.cut, rules.chunkSize),
          cores_(UsableCores()),
          chunks_(count_, [this](std::size_t k) { return make(k); }, cores_, cores_ + 1)
    {
    }
    // Runs before chunks_ joins its workers.
    ~StreamStretches() { reader_.Break(); }
    StreamStretches(const StreamStretches&) = delete;
    StreamStretches& operator=(const StreamStretches&) = delete;

    void Join(TextOut& listing, TextOut& record)
    {
        const auto textOf = [](std::size_t, const Chunk& chunk) { return std::string_view(chunk.cleaned); };
        JoinChunks(chunks_, count_, textOf, rules_.pieces, pool_, listing, record);
    }
    const Status& status() const { return reader_.status(); }

private:
    Chunk make(std::size_t k)
    {
        Chunk chunk;
        std::string bytes = pool_.take(rules_.chunkSize + rules_.chunkSize / 2);
        if (!reader_.Read(k, bytes)) {
            chunk.end = true;
            pool_.give(std::move(bytes));
            return chunk;
        }
        if (rules_.convert) {
            std::string utf8 = pool_.take(bytes.size() * 2);
            AppendWindows1252AsUtf8(utf8, bytes);
            pool_.give(std::move(bytes));
            bytes = std::move(utf8);
        }
        // One pair per line needs no CR LF made where every CR is already followed by its LF:
        // each line then ends at its LF. Making them costs a move of every line.
        const bool anyCr = std::memchr(bytes.data(), '\r', bytes.size()) != nullptr;
        const bool loneCr = anyCr && HoldsLoneCr(bytes);
        chunk.lfLineEnds = rules_.pieces.lineMode && !loneCr;
        if (rules_.pieces.urlMode && !loneCr) {
            chunk.cleaned = std::move(bytes);
            CleanUpUrlWithoutLineBreaks(chunk.cleaned, anyCr);
            chunk.withoutCr = true;
        } else {
            chunk.cleaned = chunk.lfLineEnds ? std::move(bytes) : NormalizeLineBreaks(std::move(bytes));
            CleanUp(chunk.cleaned, rules_.urlText);
        }
        ParseStretch(chunk, chunk.cleaned, RulesOf(rules_.pieces, chunk), rules_.wantListing, rules_.wantRecord,
                     pool_);
        return chunk;
    }

    const Rules rules_;
    BufferPool& pool_;
    const std::size_t count_;
    StretchReader reader_;
    const unsigned cores_;
    OrderedWork<Chunk> chunks_;  // last: its workers use everything above
};

}  // namespace

namespace {

// The first CR or LF in text at or after from; text.size() when there is none.
std::size_t FindLineBreak(std::string_view text, std::size_t from)
{
    const char* const p = text.data();
    const std::size_t n = text.size();
    const void* lf = std::memchr(p + from, '\n', n - from);
    const std::size_t lfAt = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - p) : n;
    const void* cr = std::memchr(p + from, '\r', lfAt - from);
    return cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - p) : lfAt;
}

}  // namespace

ResponseEndRules ResponseEndRulesFor(const ParseSettings& settings, bool chosen)
{
    ResponseEndRules rules;
    rules.lineMode = settings.EndTag.empty() || settings.EndTag == "\n" || settings.EndTag == "\r" ||
                     settings.EndTag == kCrLf;
    rules.labelEnd = settings.LabelEnd;
    rules.endAtEmptyLine = chosen && settings.EndTag == "&";
    return rules;
}

ResponseEndScanner::ResponseEndScanner(const ResponseEndRules& rules) : rules_(rules)
{
    inLine_ = !OnlyDashLinesMatter();
}

// Most of the time only a line starting with "-" can end the response: the others are skipped
// whole, a memchr away.
bool ResponseEndScanner::OnlyDashLinesMatter() const
{
    return !(rules_.endAtEmptyLine || (rules_.lineMode && pendingDash_));
}

void ResponseEndScanner::EndLine()
{
    const std::string_view head(head_, static_cast<std::size_t>(std::min<std::uint64_t>(lineLength_, 3)));
    if (lineLength_ == 0) {
        if (rules_.endAtEmptyLine && started_)
            end_ = pendingDash_.value_or(lineStart_);
    } else if (lineLength_ == 3 && head == "-- ") {
        end_ = pendingDash_.value_or(lineStart_);
    } else if (lineLength_ == 2 && head == "--") {
        if (!rules_.lineMode)
            end_ = lineStart_;
        else if (!pendingDash_)
            pendingDash_ = lineStart_;
    } else {
        if (lineHoldsLabelEnd_)
            pendingDash_.reset();  // a field follows: the "--" was a line of a value
        if (lineHoldsLabelEnd_ || rules_.labelEnd.empty())
            started_ = true;
    }
    lineLength_ = 0;
    lineHoldsLabelEnd_ = false;
}

bool ResponseEndScanner::Feed(std::string_view bytes)
{
    const char* const p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n && !end_) {
        if (afterCr_ && p[i] == '\n') {
            afterCr_ = false;
            ++i;
            continue;
        }
        afterCr_ = false;
        if (!inLine_) {
            // The next "-" that starts a line, if any.
            const char* dash = nullptr;
            for (std::size_t from = i; from < n;) {
                const void* at = std::memchr(p + from, '-', n - from);
                if (!at)
                    break;
                const std::size_t k = static_cast<std::size_t>(static_cast<const char*>(at) - p);
                const char before = k > 0 ? p[k - 1] : lastByte_;
                if (before == '\n' || before == '\r') {
                    dash = p + k;
                    break;
                }
                from = k + 1;
            }
            if (!dash) {
                i = n;
                break;
            }
            i = static_cast<std::size_t>(dash - p);
            inLine_ = true;
            lineStart_ = base_ + i;
            lineLength_ = 0;
            lineHoldsLabelEnd_ = false;
        }
        if (lineLength_ == 0)
            lineStart_ = base_ + i;
        // The rest of the line in this block.
        const std::size_t brk = FindLineBreak(bytes, i);
        for (std::size_t k = i; k < brk && lineLength_ + (k - i) < 3; ++k)
            head_[lineLength_ + (k - i)] = p[k];
        const bool fieldLineMatters = (rules_.lineMode && pendingDash_) || (rules_.endAtEmptyLine && !started_);
        if (!lineHoldsLabelEnd_ && fieldLineMatters && !rules_.labelEnd.empty())
            lineHoldsLabelEnd_ = bytes.substr(i, brk - i).find(rules_.labelEnd) != std::string_view::npos;
        lineLength_ += brk - i;
        if (brk == n) {
            i = n;
            break;
        }
        EndLine();
        afterCr_ = p[brk] == '\r';
        i = brk + 1;
        inLine_ = !OnlyDashLinesMatter();
    }
    if (n > 0)
        lastByte_ = p[n - 1];
    base_ += n;
    return end_.has_value();
}

std::uint64_t ResponseEndScanner::Finish()
{
    if (!end_ && inLine_ && lineLength_ > 0)
        EndLine();  // a last line without a line break
    if (!end_)
        end_ = pendingDash_.value_or(base_);
    return *end_;
}

std::size_t FindResponseEnd(std::string_view text, const ResponseEndRules& rules)
{
    ResponseEndScanner scanner(rules);
    scanner.Feed(text);
    return static_cast<std::size_t>(scanner.Finish());
}

std::string_view FailureMessage(ParseFailure failure)
{
    switch (failure) {
    case ParseFailure::SelectionBlank:
        return kMsgHighlightResponse;
    case ParseFailure::NothingToParse:
        return kMsgSpecifySettings;
    case ParseFailure::LabelEndTooLong:
        return kMsgLabelEndTooLong;
    case ParseFailure::None:
    case ParseFailure::LabelEndMissing:
        break;
    }
    return {};
}

Severity FailureSeverity(ParseFailure failure)
{
    return failure == ParseFailure::SelectionBlank ? Severity::Warning : Severity::Notice;
}

namespace {

// An EndTag of a line break of any kind: one pair per line.
bool IsLineBreakTag(std::string_view endTag)
{
    return endTag.empty() || endTag == "\n" || endTag == "\r";
}

// A LabelEnd of one byte that no clean-up step makes or removes: it is in the cleaned text
// exactly where it is in the text before.
bool CleanUpLeavesLabelEnd(std::string_view labelEnd)
{
    return labelEnd.size() == 1 && std::string_view("\"'!\r\n \0", 7).find(labelEnd[0]) == std::string_view::npos;
}

// An EndTag of one byte the clean-up leaves alone (not a quote or a NUL), or a line break.
bool CleanUpLeavesEndTag(std::string_view endTag)
{
    return IsLineBreakTag(endTag) || endTag == kCrLf || (endTag.size() == 1 && endTag[0] != '"' && endTag[0] != '\0');
}

// Whether a setting is no UTF-8, and so may match inside a character of the text.
bool SettingsMayCutCharacters(const ParseSettings& settings)
{
    return !IsValidUtf8(settings.EndTag) || !IsValidUtf8(settings.LabelEnd) || !IsValidUtf8(settings.Filler);
}

void WriteDateField(std::string_view dateText, TextOut& listing, TextOut& record)
{
    listing.append("Date").append(kLabelWidth - 4, ' ').append(dateText).append(kCrLf);
    record.append("\"").append(dateText).append("\",");
}

ParseFailure ParseSelectionWith(std::string_view selection, ParseSettings& settings, std::string_view dateText,
                                const AskLabelEnd& askLabelEnd, TextOut& listing, TextOut& record,
                                std::size_t chunkSize, const FieldHooks* hooks);

}  // namespace

namespace detail {

ParseFailure ParseSelectionTo(std::string_view selection, ParseSettings& settings,
                              std::string_view dateText, const AskLabelEnd& askLabelEnd, TextOut& listing,
                              TextOut& record, std::size_t chunkSize)
{
    return ParseSelectionWith(selection, settings, dateText, askLabelEnd, listing, record, chunkSize, nullptr);
}

}  // namespace detail

namespace {

ParseFailure ParseSelectionWith(std::string_view selection, ParseSettings& settings, std::string_view dateText,
                                const AskLabelEnd& askLabelEnd, TextOut& listing, TextOut& record,
                                std::size_t chunkSize, const FieldHooks* hooks)
{
    selection = WithoutByteOrderMark(selection);  // a file's mark, kept by a paste or a --raw read
    if (TrimSpaces(selection).empty())
        return ParseFailure::SelectionBlank;
    // A signature is no response; a selection made by hand is parsed as selected up to one.
    selection = selection.substr(0, FindResponseEnd(selection, ResponseEndRulesFor(settings, false)));

    // Only URL-encoded text is joined at "!" and a line break, the mark a mail transport leaves
    // where it broke an over-long line; elsewhere a "!" at the end of a line is the writer's.
    const bool urlText = settings.EndTag == "&";
    // The clean-up steps only change text holding a quote, a NUL or such a "!"; most responses
    // hold none and are parsed where they lie.
    std::string cleaned;
    std::string_view text = selection;
    const auto holds = [&](char c) { return std::memchr(selection.data(), c, selection.size()) != nullptr; };
    // A long text parsed in stretches is cleaned a stretch at a time on the workers, instead of
    // as a whole copy first, when the outcome is known without cleaning: a LabelEnd that the
    // clean-up neither makes nor removes is in the cleaned text exactly when it is in this one.
    // (An EndTag the clean-up changes, a quote or a NUL, is left to the whole-text clean-up.)
    const bool chunkable = chunkSize > 0 && selection.size() >= 2 * chunkSize && CleanUpLeavesEndTag(settings.EndTag);
    bool cleanInStretches = false;
    if (holds('"') || holds('\0') || (urlText && holds('!'))) {
        if (chunkable && CleanUpLeavesLabelEnd(settings.LabelEnd)) {
            cleanInStretches = true;
        } else {
            cleaned.assign(selection);
            CleanUp(cleaned, urlText);
            text = cleaned;
        }
    }
    if (text.empty())
        return ParseFailure::NothingToParse;
    // A response without a single label end is not a response: keep the user's text as it is.
    if (IsOneCharacter(settings.LabelEnd) && text.find(settings.LabelEnd) == std::string_view::npos)
        return ParseFailure::NothingToParse;

    // Every text's line breaks are CR LF by now: a line break of any kind as the EndTag means one
    // pair per line, and must not leave a CR at the end of each value.
    if (IsLineBreakTag(settings.EndTag))
        settings.EndTag = std::string(kCrLf);
    if (settings.LabelEnd.empty()) {
        settings.LabelEnd = std::string(TrimSpaces(askLabelEnd ? askLabelEnd() : std::string()));
        if (settings.LabelEnd.empty())
            return ParseFailure::LabelEndMissing;
    }
    if (!IsOneCharacter(settings.LabelEnd))
        return ParseFailure::LabelEndTooLong;

    const std::string_view endTag = settings.EndTag;
    const bool lineMode = endTag == kCrLf;
    const bool urlMode = endTag == "&";
    const std::string_view labelEnd = settings.LabelEnd;

    const std::size_t n = text.size();

    if (settings.dateField())
        WriteDateField(dateText, listing, record);

    const PieceRules rules{endTag, lineMode, urlMode, labelEnd, settings.Filler, SettingsMayCutCharacters(settings), hooks};
    PieceState state;
    if (cleanInStretches) {
        ParseChunked(text, rules, chunkSize, urlText, listing, record);
    } else if (chunkSize > 0 && n >= 2 * chunkSize && (endTag.size() == 1 || lineMode)) {
        ParseChunked(text, rules, chunkSize, std::nullopt, listing, record);
    } else {
        const std::size_t pos = endTag.size() == 1 && text[0] == endTag[0] ? 1 : 0;
        ParsePieces(text, pos, rules, state, listing, record);
    }

    if (!record.empty())
        record.dropLast(1);  // the comma after the last field
    listing.finish();
    record.finish();
    return ParseFailure::None;
}

}  // namespace

namespace detail {

// The first reading's block: small enough to stay in the processor's cache between the kernel's
// copy and the checks that read it.
constexpr std::size_t kScanBlock = std::size_t(128) << 10;

StreamOutcome ParseStreamTo(TextSource& source, bool toUtf8, ParseSettings& settings, std::string_view dateText,
                            TextOut& listing, TextOut& record, std::size_t chunkSize)
{
    StreamOutcome outcome;
    // The text is cut where its bytes are read, before it is made UTF-8, given CR LF line ends
    // and cleaned up: only an EndTag and a LabelEnd that none of those steps makes, changes or
    // removes tell the same on the bytes as on the text they become.
    const auto ascii = [](std::string_view s) { return s.size() != 1 || static_cast<unsigned char>(s[0]) < 0x80; };
    const bool lineEnds = IsLineBreakTag(settings.EndTag) || settings.EndTag == kCrLf;
    if (!CleanUpLeavesEndTag(settings.EndTag) || !ascii(settings.EndTag) || !CleanUpLeavesLabelEnd(settings.LabelEnd) ||
        !ascii(settings.LabelEnd) || chunkSize == 0)
        return outcome;
    outcome.streamed = true;

    const bool urlText = settings.EndTag == "&";
    if (lineEnds)
        settings.EndTag = std::string(kCrLf);
    const std::string_view endTag = settings.EndTag;
    StreamStretches::Rules rules{{endTag, endTag == kCrLf, endTag == "&", settings.LabelEnd, settings.Filler,
                                  SettingsMayCutCharacters(settings)},
                                 lineEnds ? '\n' : endTag[0],
                                 chunkSize,
                                 false,
                                 urlText,
                                 !listing.discards(),
                                 !record.discards()};
    BufferPool pool;

    // A first reading learns what must be known before anything is written. It runs on a thread of
    // its own while the second reading starts parsing, taking the text for UTF-8 without a
    // signature line, which it mostly is; nothing is joined until the first has ended.
    const std::uint64_t sizeNow = source.SizeNow();
    const std::size_t skip = ByteOrderMarkLength(source);
    std::unique_ptr<TextSource> scanned = sizeNow > 0 ? source.Another() : nullptr;
    ResponseScan scan;
    std::unique_ptr<StreamStretches> stretches;
    const ResponseEndRules endRules = ResponseEndRulesFor(settings, true);
    const std::size_t scanBlock = std::min(chunkSize, kScanBlock);
    const auto scanWith = [&](TextSource& text) {
        scan = ScanResponse(text, endRules, settings.LabelEnd[0], toUtf8, skip, scanBlock);
    };
    // On one core the two readings would only take turns, each pushing the other's blocks out of
    // the cache: the first then reads alone, before the second.
    if (scanned && UsableCores() > 1) {
        std::thread scanning;
        try {
            scanning = std::thread([&] { scanWith(*scanned); });
        } catch (const std::system_error&) {
            scanWith(*scanned);
        }
        stretches = std::make_unique<StreamStretches>(source, skip, sizeNow, rules, pool);
        if (scanning.joinable())
            scanning.join();
    } else {
        scanWith(scanned ? *scanned : source);
    }
    if (!scan.read) {
        outcome.status = scanned ? scanned->status() : source.status();
        return outcome;
    }
    if (scan.blank) {
        outcome.failure = ParseFailure::SelectionBlank;
        return outcome;
    }
    if (!scan.labelEndBeforeEnd) {
        outcome.failure = ParseFailure::NothingToParse;
        return outcome;
    }
    // Taken wrongly (a signature line, windows-1252, a file that changed), the few stretches made
    // so far are made again.
    rules.convert = toUtf8 && !scan.validUtf8;
    if (!stretches || rules.convert || scan.end != sizeNow) {
        stretches.reset();
        stretches = std::make_unique<StreamStretches>(source, scan.start, scan.end, rules, pool);
    }

    if (settings.dateField())
        WriteDateField(dateText, listing, record);
    stretches->Join(listing, record);
    if (!stretches->status().ok()) {
        outcome.status = stretches->status();
        listing.finish();
        record.finish();
        return outcome;
    }
    if (!record.empty())
        record.dropLast(1);  // the comma after the last field
    listing.finish();
    record.finish();
    return outcome;
}

}  // namespace detail

StreamOutcome ParseStreamTo(TextSource& source, bool toUtf8, ParseSettings& settings, std::string_view dateText,
                            TextOut& listing, TextOut& record)
{
    return detail::ParseStreamTo(source, toUtf8, settings, dateText, listing, record, detail::kParseChunk);
}

ParseFailure ParseSelectionTo(std::string_view selection, ParseSettings& settings,
                              std::string_view dateText, const AskLabelEnd& askLabelEnd, TextOut& listing,
                              TextOut& record)
{
    // Asking for the number of cores costs system calls: only a long text asks.
    const bool parallel = selection.size() >= 2 * detail::kParseChunk && std::thread::hardware_concurrency() > 1;
    return detail::ParseSelectionTo(selection, settings, dateText, askLabelEnd, listing, record,
                                    parallel ? detail::kParseChunk : 0);
}

ParseOutcome ParseSelection(std::string_view selection, ParseSettings settings, std::string_view dateText,
                            const AskLabelEnd& askLabelEnd)
{
    ParseOutcome out;
    ReserveLarge(out.listing, selection.size() + selection.size() / 2);
    ReserveLarge(out.record, selection.size());
    TextOut listing(out.listing);
    TextOut record(out.record);
    out.failure = ParseSelectionTo(selection, settings, dateText, askLabelEnd, listing, record);
    out.settings = std::move(settings);
    return out;
}

FieldsOutcome ParseFields(std::string_view selection, ParseSettings settings, std::string_view dateText,
                          const std::function<bool(std::string_view)>& isField, bool newLabelsStartFields)
{
    FieldsOutcome out;
    std::string record;
    std::vector<std::string> labels;
    {
        TextOut listing(out.listing);
        TextOut recordOut(record);
        const FieldHooks hooks{isField, &labels, newLabelsStartFields};
        out.failure = ParseSelectionWith(selection, settings, dateText, {}, listing, recordOut, 0, &hooks);
    }
    if (out.failure != ParseFailure::None) {
        out.listing.clear();
        return out;
    }
    // The record is "v1","v2",...: the clean-up has taken every double quote out of the values.
    std::vector<std::string> values;
    for (std::size_t pos = 0; pos < record.size();) {
        const std::size_t open = pos + 1;  // past the opening quote
        std::size_t close = record.find("\",\"", open);
        if (close == std::string::npos)
            close = record.size() - 1;  // the closing quote of the last value
        values.emplace_back(record, open, close - open);
        pos = close + 2;
    }
    std::size_t v = 0;
    if (settings.dateField() && !values.empty())
        out.date = std::move(values[v++]);
    for (std::size_t i = 0; i < labels.size() && v < values.size(); ++i, ++v)
        out.fields.push_back({std::move(labels[i]), std::move(values[v])});
    return out;
}

}  // namespace kestrune
