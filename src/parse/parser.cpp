#include "parse/parser.h"

#include <cstring>

#include "core/text.h"
#include "parse/cleanup.h"

namespace kestrune {
namespace detail {

// Deletes every occurrence of pattern, joining the text around it, until none is left. For a
// pattern that does not overlap itself (no proper prefix is also a suffix) every order of
// deletion gives the same text, so a stack pass gives what searching again from the start after
// each deletion would.
void DeleteRepeatedly(std::string& text, std::string_view pattern)
{
    const std::size_t m = pattern.size();
    std::size_t w = 0;
    for (std::size_t r = 0; r < text.size(); ++r) {
        text[w++] = text[r];
        if (w >= m && std::memcmp(text.data() + w - m, pattern.data(), m) == 0)
            w -= m;
    }
    text.resize(w);
}

// Overwrites the first character of every Filler occurrence with a space, leftmost first, as if
// searching again from the start after each change. After a change at i, only an occurrence
// starting at i - (m - 1) or later can be new, so the scan resumes there.
void BlankFillers(char* p, std::size_t len, std::string_view filler)
{
    const std::size_t m = filler.size();
    if (m == 0 || filler[0] == ' ')  // an empty Filler matches nothing; a leading space changes nothing
        return;
    const std::string_view piece(p, len);
    if (m == 1) {
        for (std::size_t i = 0; i < len; ++i)
            if (p[i] == filler[0])
                p[i] = ' ';
        return;
    }
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = piece.find(filler, from);
        if (at == std::string_view::npos)
            return;
        p[at] = ' ';
        from = at >= m - 1 ? at - (m - 1) : 0;
    }
}

}  // namespace detail

namespace {

using detail::BlankFillers;
using detail::DeleteRepeatedly;

// Double quotes become apostrophes; NUL bytes go, so none can reach the listing or the record.
void CleanQuotesAndNul(std::string& text)
{
    std::size_t w = 0;
    for (const char c : text) {
        if (c == '\0')
            continue;
        text[w++] = c == '"' ? '\'' : c;
    }
    text.resize(w);
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// A line break inside URL-encoded text: every CR goes together with the character after it.
std::size_t DeleteLineBreaks(char* p, std::size_t len)
{
    std::size_t w = 0;
    for (std::size_t r = 0; r < len;) {
        if (p[r] == '\r') {
            r += 2;
            continue;
        }
        p[w++] = p[r++];
    }
    return w;
}

// Decodes "%" escapes left to right. A "%" followed by (at most) two characters read as a
// hexadecimal number from 1 to 255 becomes that character, the two characters consumed with it;
// any other "%" stays as it is. A decoded character is never decoded again.
std::size_t DecodePercent(char* p, std::size_t len)
{
    std::size_t w = 0;
    for (std::size_t r = 0; r < len;) {
        if (p[r] == '%') {
            int value = 0;
            for (std::size_t k = r + 1; k < len && k <= r + 2 && IsHexDigit(p[k]); ++k)
                value = value * 16 + HexValue(p[k]);
            if (value >= 1 && value <= 255) {
                p[w++] = static_cast<char>(value);
                r = r + 3 < len ? r + 3 : len;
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

int FailureStyle(ParseFailure failure)
{
    return failure == ParseFailure::SelectionBlank ? 48 : 0;
}

ParseOutcome ParseSelection(std::string text, ParseSettings settings, std::string_view dateText,
                            const AskLabelEnd& askLabelEnd)
{
    ParseOutcome out;
    auto stop = [&out, &settings](ParseFailure failure) {
        out.failure = failure;
        out.settings = std::move(settings);
        return std::move(out);
    };

    if (TrimSpaces(text).empty())
        return stop(ParseFailure::SelectionBlank);
    CleanQuotesAndNul(text);

    DeleteRepeatedly(text, "!\r\n ");
    DeleteRepeatedly(text, "!\r\n");
    if (text.empty())
        return stop(ParseFailure::NothingToParse);
    // A response without a single label end is not a response: keep the user's text as it is.
    if (settings.LabelEnd.size() == 1 && text.find(settings.LabelEnd[0]) == std::string::npos)
        return stop(ParseFailure::NothingToParse);

    if (settings.EndTag.empty())
        settings.EndTag = std::string(kCrLf);
    if (settings.LabelEnd.empty()) {
        settings.LabelEnd = std::string(TrimSpaces(askLabelEnd ? askLabelEnd() : std::string()));
        if (settings.LabelEnd.empty())
            return stop(ParseFailure::LabelEndMissing);
    }
    if (settings.LabelEnd.size() > 1)
        return stop(ParseFailure::LabelEndTooLong);

    const std::string_view endTag = settings.EndTag;
    const bool lineMode = endTag == kCrLf;
    const bool urlMode = endTag == "&";
    const char labelEnd = settings.LabelEnd[0];

    std::size_t pos = 0;
    if (endTag.size() == 1 && text[0] == endTag[0])
        pos = 1;

    std::string& listing = out.listing;
    std::string& record = out.record;
    listing.reserve(text.size() + text.size() / 2 + 64);
    record.reserve(text.size() + 64);

    if (settings.dateField()) {
        listing.append("Date").append(kLabelWidth - 4, ' ').append(dateText).append(kCrLf);
        record.append("\"").append(dateText).append("\",");
    }

    char previous[kLabelWidth];
    bool havePrevious = false;
    char* const buf = text.data();
    const std::size_t n = text.size();

    while (pos < n) {
        const std::string_view rest(buf + pos, n - pos);
        const std::size_t p = rest.find(endTag);
        char* const piece = buf + pos;
        std::size_t pieceLen;
        if (p == std::string_view::npos) {
            pieceLen = rest.size();
            pos = n;
        } else if (lineMode) {
            pieceLen = p + 2;  // the piece keeps its CR LF
            pos += p + 2;
        } else {
            pieceLen = p;
            pos += p + 1;  // a longer tag leaves its tail at the front of the next piece
        }

        if (urlMode) {
            pieceLen = DeleteLineBreaks(piece, pieceLen);
            BlankFillers(piece, pieceLen, settings.Filler);
            pieceLen = DecodePercent(piece, pieceLen);
        }

        const std::string_view pv(piece, pieceLen);
        const std::size_t k = pv.find(labelEnd);
        if (k == std::string_view::npos)
            continue;  // no label, no field: skipped whole
        if (k > 0 && piece[0] >= 'a' && piece[0] <= 'z')
            piece[0] = static_cast<char>(piece[0] - 'a' + 'A');

        std::string_view value = pv.substr(k + 1);
        if (!value.empty() && value.front() == '\t')
            value.remove_prefix(1);

        char label[kLabelWidth];
        const std::string_view trimmedLabel = TrimSpaces(pv.substr(0, k));
        const std::size_t labelLen = trimmedLabel.size() < kLabelWidth ? trimmedLabel.size() : kLabelWidth;
        std::memcpy(label, trimmedLabel.data(), labelLen);
        std::memset(label + labelLen, ' ', kLabelWidth - labelLen);

        value = TrimSpaces(value);
        const std::string_view recordValue = value.substr(0, WithoutLineEnd(value));

        if (!havePrevious || std::memcmp(label, previous, kLabelWidth) != 0) {
            listing.append(label, kLabelWidth).append(value);
            if (urlMode)
                listing.append(kCrLf);
            record.append("\"").append(recordValue).append("\",");
        } else {
            listing.resize(WithoutLineEnd(listing));
            listing.append(" ; ").append(value);
            if (urlMode)
                listing.append(kCrLf);
            if (!record.empty() && record.back() == ',')
                record.resize(record.size() - 2);
            record.append(" ; ").append(recordValue).append("\",");
        }
        std::memcpy(previous, label, kLabelWidth);
        havePrevious = true;
    }

    if (!record.empty())
        record.pop_back();
    out.settings = std::move(settings);
    return out;
}

}  // namespace kestrune
