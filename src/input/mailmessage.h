// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One e-mail message as a mail program shows it: its header block, and the text of the part that
// holds the response, decoded to UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

struct MessageText {
    std::string headers;  // one "Name: value" line a field, unfolded and decoded, each ending in CR LF
    std::string body;     // the response part's text: UTF-8, lines ending in CR LF
    std::string html;     // the markup of the first HTML part of the message's own, UTF-8; may be empty
    std::vector<std::string> problems;  // what could not be decoded, in words for the user
    bool tooDeep = false;  // parts nested deeper than kMaxMimeDepth were left unread
    bool tooManyParts = false;  // more parts than MaxMimeParts allows: only the header block was read
};

// MIME parts nested deeper than this are not read.
inline constexpr std::size_t kMaxMimeDepth = 100;

// GMime holds about 1.4 KB for each part it reads; a message of many tiny parts would cost
// hundreds of times its size. Up to this many parts a message is read, so that decoding stays
// within a few times the message's size.
std::size_t MaxMimeParts(std::size_t messageBytes);

// The part delimiter lines of a message: lines "--boundary" or "--boundary--" for a boundary that
// one of its Content-Type fields declares.
std::size_t CountMimeParts(std::string_view bytes);

// The fields of a message's header block as they stand (an mbox "From " line before it skipped):
// names and folded values, nothing decoded. False, with nothing, for text that is no message.
struct HeaderField {
    std::string_view name;
    std::string_view value;
};
bool RawHeaderFields(std::string_view bytes, std::vector<HeaderField>& fields);

// A header field's value as a mail program shows it: unfolded, trimmed, encoded words and 8-bit
// text decoded to UTF-8. Plain ASCII needs no MIME decoding and gets none.
std::string DecodeHeaderValue(std::string_view raw);

// Whether the bytes begin with a message's header block: a first line that is an mbox "From "
// line or a field that mail carries and a form hardly names (From, Date, Received, Message-ID,
// MIME-Version, Content-Type, any "X-" field...), every line up to an empty line a header field
// or the folded continuation of one, and that empty line. cutShort: the bytes are only the start
// of the text, and the block may end after them. A pasted response of "Label: value" lines is
// not a message.
bool LooksLikeMessage(std::string_view bytes, bool cutShort = false);

// Decodes a message; its lone CRs are line ends. The response part is the first part of text
// (text/plain, an attachment holding text such as POSTDATA.ATT, application/x-www-form-urlencoded;
// HTML after all others) whose text holds startField. Without a startField, or when no part holds
// it, it is the first of: a part of form data (application/x-www-form-urlencoded, or a text
// attachment named like POSTDATA.ATT or form.txt), a part with labelEnd where a field's label
// ends, any other part of text, the first HTML part as text. A part of nothing but white space is
// never the response. Parts of a forwarded message count as the message's own. Safe to call from
// several threads at once.
MessageText DecodeMessage(std::string_view bytes, std::string_view startField, std::string_view labelEnd = {});

namespace detail {
// The two ways DecodeMessage takes; they give the same result wherever the first applies.
// A message in plain ASCII headers with one 7- or 8-bit text/plain body in UTF-8 needs no MIME
// decoding and is read directly (GMime's objects cost about 20 us a message); nothing otherwise.
std::optional<MessageText> DecodeSimpleMessage(std::string_view bytes);
MessageText DecodeMimeMessage(std::string_view bytes, std::string_view startField, std::string_view labelEnd = {});
}  // namespace detail

}  // namespace kestrune
