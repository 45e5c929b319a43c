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
    std::vector<std::string> problems;  // what could not be decoded, in words for the user
};

// MIME parts nested deeper than this are not read.
inline constexpr std::size_t kMaxMimeDepth = 100;

// Whether the bytes begin with a message's header block (after an optional mbox "From " line):
// header fields up to an empty line or the end, at least one of them a field that only mail
// carries (From, Date, Received, Message-ID, MIME-Version, Content-Type...). A pasted response
// of "Label: value" lines is not a message.
bool LooksLikeMessage(std::string_view bytes);

// Decodes a message. The response part is the first text part (text/plain, an attachment
// holding text such as POSTDATA.ATT, application/x-www-form-urlencoded; HTML after all others)
// whose text holds startField; without a startField, or when no part holds it: the first
// text/plain part that is not an attachment, then the first other part holding text, then the
// first HTML part as text. Safe to call from several threads at once.
MessageText DecodeMessage(std::string_view bytes, std::string_view startField);

namespace detail {
// The two ways DecodeMessage takes; they give the same result wherever the first applies.
// A message in plain ASCII headers with one 7- or 8-bit text/plain body in UTF-8 needs no MIME
// decoding and is read directly (GMime's objects cost about 20 us a message); nothing otherwise.
std::optional<MessageText> DecodeSimpleMessage(std::string_view bytes);
MessageText DecodeMimeMessage(std::string_view bytes, std::string_view startField);
}  // namespace detail

}  // namespace kestrune
