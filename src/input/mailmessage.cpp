// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/mailmessage.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_set>

#include "core/text.h"
#include "input/mailtext.h"
#include "input/mimemodule.h"

namespace kestrune {
namespace {


// The bytes after an mbox "From " line, if the message begins with one.
std::string_view SkipFromLine(std::string_view bytes)
{
    if (bytes.substr(0, 5) != "From ")
        return bytes;
    const std::size_t end = mailtext::FindLineBreak(bytes);
    if (end == std::string_view::npos)
        return {};
    return bytes.substr(end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1));
}

// ---------------------------------------------------------------------------------------------
// The header block, read by hand: for telling a message from other text, and for the simple path.

struct RawField {
    std::string_view name;
    std::string_view value;  // as it stands, folded, without the final line break
};

// Reads header fields up to the empty line. Returns where the body begins (bytes.size() when
// there is none), or nothing when a line is no header field. emptyLine tells whether an empty
// line ended the block.
std::optional<std::size_t> ReadHeaderBlock(std::string_view bytes, std::vector<RawField>& fields,
                                           bool* emptyLine = nullptr)
{
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t lineEnd = std::min(mailtext::FindLineBreak(bytes, pos), bytes.size());
        std::size_t next = lineEnd;
        if (next < bytes.size())
            next += bytes.compare(next, 2, "\r\n") == 0 ? 2 : 1;
        if (lineEnd == pos) {
            if (emptyLine)
                *emptyLine = true;
            return next;  // the empty line
        }
        const char first = bytes[pos];
        if (first == ' ' || first == '\t') {
            if (fields.empty())
                return std::nullopt;  // a continuation needs a field before it
            RawField& last = fields.back();
            last.value = std::string_view(last.value.data(), bytes.data() + lineEnd - last.value.data());
            pos = next;
            continue;
        }
        std::size_t colon = pos;
        while (colon < lineEnd && bytes[colon] > 32 && bytes[colon] < 127 && bytes[colon] != ':')
            ++colon;
        if (colon == pos || colon == lineEnd || bytes[colon] != ':')
            return std::nullopt;
        fields.push_back({bytes.substr(pos, colon - pos), bytes.substr(colon + 1, lineEnd - colon - 1)});
        pos = next;
    }
    return bytes.size();
}

// A field that mail carries and a form hardly names, or an "X-" field: what a message's first
// line is. (Subject is left out: forms ask for one.)
bool IsMailField(std::string_view name)
{
    static const std::string_view names[] = {
        "from", "sender", "reply-to", "to", "cc", "bcc", "date", "message-id", "received", "return-path",
        "delivered-to", "envelope-to", "mime-version", "content-type", "content-transfer-encoding", "user-agent",
        "dkim-signature", "authentication-results", "received-spf", "arc-seal", "arc-message-signature",
        "arc-authentication-results", "in-reply-to", "references", "resent-from", "resent-date",
    };
    if (name.size() > 2 && EqualNoCase(name.substr(0, 2), "x-"))
        return true;
    return std::any_of(std::begin(names), std::end(names), [name](std::string_view n) { return EqualNoCase(n, name); });
}

// Appends a folded value as GMime gives it: line breaks removed, blanks at both ends trimmed.
void AppendUnfolded(std::string& out, std::string_view raw)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!raw.empty() && blank(raw.front()))
        raw.remove_prefix(1);
    while (!raw.empty() && blank(raw.back()))
        raw.remove_suffix(1);
    for (std::size_t brk = mailtext::FindLineBreak(raw); brk != std::string_view::npos; brk = mailtext::FindLineBreak(raw)) {
        out.append(raw, 0, brk);
        raw.remove_prefix(brk + 1);
    }
    out.append(raw);
}

std::string UnfoldValue(std::string_view raw)
{
    std::string out;
    AppendUnfolded(out, raw);
    return out;
}

std::string WithoutBlanks(std::string_view s)
{
    std::string out;
    for (const char c : s)
        if (c != ' ' && c != '\t')
            out += AsciiLower(c);
    return out;
}

}  // namespace

bool LooksLikeMessage(std::string_view bytes, bool cutShort)
{
    const bool fromLine = bytes.substr(0, 5) == "From ";
    bytes = SkipFromLine(bytes);
    std::vector<RawField> fields;
    fields.reserve(32);
    // A header block is short; a long run of text without an empty line is no header block.
    constexpr std::size_t kMaxScan = std::size_t(1) << 20;
    bool emptyLine = false;
    if (!ReadHeaderBlock(bytes.substr(0, kMaxScan), fields, &emptyLine) || fields.empty())
        return false;
    if (!emptyLine && (!cutShort || bytes.size() > kMaxScan))
        return false;  // "date:1&b:2", a response of one line
    return fromLine || IsMailField(fields.front().name);
}

bool HasLoneCr(std::string_view bytes)
{
    for (const char* at = bytes.data(); (at = static_cast<const char*>(
                                             std::memchr(at, '\r', static_cast<std::size_t>(bytes.data() + bytes.size() - at))));
         ++at) {
        if (at + 1 == bytes.data() + bytes.size() || at[1] != '\n')
            return true;
    }
    return false;
}

namespace {

// Whether at most limit lines begin with "--": then the message cannot have more parts, and
// they need not be counted (a memchr pass, where counting them looks at every byte).
bool FewDashLines(std::string_view bytes, std::size_t limit)
{
    std::size_t lines = bytes.substr(0, 2) == "--" ? 1 : 0;
    const char* at = bytes.data();
    const char* const end = bytes.data() + bytes.size();
    while ((at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at))))) {
        ++at;
        if (end - at >= 2 && at[0] == '-' && at[1] == '-' && ++lines > limit)
            return false;
    }
    return true;
}

}  // namespace

std::size_t MaxMimeParts(std::size_t messageBytes)
{
    return std::max<std::size_t>(5000, messageBytes / 200);
}

std::size_t CountMimeParts(std::string_view bytes)
{
    const auto lower = [](char c) { return AsciiLower(c); };
    // Every boundary a Content-Type declares ("boundary=b" or "boundary=\"b\""), wherever it
    // stands: a declaration in a body's text adds a name no delimiter line will carry.
    std::unordered_set<std::string_view> boundaries;
    constexpr std::string_view kKey = "boundary";
    for (std::size_t at = 0; at + kKey.size() < bytes.size(); ++at) {
        if (lower(bytes[at]) != 'b')
            continue;
        std::size_t i = 0;
        while (i < kKey.size() && lower(bytes[at + i]) == kKey[i])
            ++i;
        if (i < kKey.size())
            continue;
        std::size_t pos = at + kKey.size();
        while (pos < bytes.size() && (bytes[pos] == ' ' || bytes[pos] == '\t'))
            ++pos;
        if (pos >= bytes.size() || bytes[pos] != '=')
            continue;
        ++pos;
        while (pos < bytes.size() && (bytes[pos] == ' ' || bytes[pos] == '\t'))
            ++pos;
        std::size_t end = pos;
        if (pos < bytes.size() && bytes[pos] == '"') {
            ++pos;
            end = bytes.find('"', pos);
            if (end == std::string_view::npos)
                continue;
        } else {
            while (end < bytes.size() && bytes[end] > ' ' && bytes[end] != ';' && bytes[end] != '"')
                ++end;
        }
        if (end > pos)
            boundaries.insert(bytes.substr(pos, end - pos));
        at = end;
    }
    if (boundaries.empty())
        return 0;

    std::size_t parts = 0;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t brk = mailtext::FindLineBreak(bytes, pos);
        const std::size_t lineEnd = std::min(brk, bytes.size());
        std::string_view line = bytes.substr(pos, lineEnd - pos);
        if (line.size() > 2 && line[0] == '-' && line[1] == '-') {
            line.remove_prefix(2);
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
                line.remove_suffix(1);
            if (boundaries.count(line) ||
                (line.size() > 2 && line.substr(line.size() - 2) == "--" && boundaries.count(line.substr(0, line.size() - 2))))
                ++parts;
        }
        if (brk >= bytes.size())
            break;
        pos = brk + 1;
    }
    return parts;
}

bool RawHeaderFields(std::string_view bytes, std::vector<HeaderField>& fields)
{
    fields.clear();
    if (!LooksLikeMessage(bytes))
        return false;
    std::vector<RawField> raw;
    raw.reserve(32);
    ReadHeaderBlock(SkipFromLine(bytes), raw);
    for (const RawField& f : raw)
        fields.push_back({f.name, f.value});
    return true;
}

std::string DecodeHeaderValue(std::string_view raw)
{
    bool plain = raw.find("=?") == std::string_view::npos;
    for (std::size_t i = 0; plain && i < raw.size(); ++i)
        plain = static_cast<unsigned char>(raw[i]) < 0x80;
    if (plain)
        return UnfoldValue(raw);
    const std::string message = "X-Value: " + std::string(raw) + "\n\n";
    const MessageText decoded = DecodeMessage(message, {});
    std::string_view value = decoded.headers;
    const std::size_t colon = value.find(':');
    value = colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
    return std::string(TrimSpaces(value.substr(0, value.find("\r\n"))));
}

namespace detail {

std::optional<MessageText> DecodeSimpleMessage(std::string_view bytes)
{
    bytes = SkipFromLine(bytes);
    std::vector<RawField> fields;
    fields.reserve(32);
    const auto bodyStart = ReadHeaderBlock(bytes, fields);
    if (!bodyStart || fields.empty())
        return std::nullopt;
    const std::string_view block = bytes.substr(0, *bodyStart);
    for (const char c : block)
        if ((static_cast<unsigned char>(c) < 32 && c != '\t' && c != '\r' && c != '\n') || static_cast<unsigned char>(c) > 126)
            return std::nullopt;
    if (block.find("=?") != std::string_view::npos)
        return std::nullopt;  // encoded words
    for (std::size_t cr = block.find('\r'); cr != std::string_view::npos; cr = block.find('\r', cr + 1))
        if (cr + 1 == block.size() || block[cr + 1] != '\n')
            return std::nullopt;  // a lone CR, which GMime does not take for a line end

    int contentTypes = 0, encodings = 0;
    for (const RawField& f : fields) {
        if (EqualNoCase(f.name, "content-type")) {
            const std::string value = WithoutBlanks(UnfoldValue(f.value));
            if (++contentTypes > 1 ||
                (value != "text/plain" && value != "text/plain;charset=us-ascii" &&
                 value != "text/plain;charset=\"us-ascii\"" && value != "text/plain;charset=utf-8" &&
                 value != "text/plain;charset=\"utf-8\""))
                return std::nullopt;
        } else if (EqualNoCase(f.name, "content-transfer-encoding")) {
            const std::string value = WithoutBlanks(UnfoldValue(f.value));
            if (++encodings > 1 || (value != "7bit" && value != "8bit"))
                return std::nullopt;
        }
    }
    const std::string_view body = bytes.substr(*bodyStart);
    if (!IsValidUtf8(body))
        return std::nullopt;

    MessageText out;
    out.headers.reserve(*bodyStart + 8);
    for (const RawField& f : fields) {
        out.headers.append(f.name);
        out.headers += ": ";
        AppendUnfolded(out.headers, f.value);
        out.headers += kCrLf;
    }
    out.body = NormalizeLineBreaks(std::string(WithoutByteOrderMark(body)));
    return out;
}

MessageText DecodeMimeMessage(std::string_view bytes, std::string_view startField, std::string_view labelEnd)
{
    MessageText out;
    bytes = SkipFromLine(bytes);
    if (const std::size_t parts = FewDashLines(bytes, MaxMimeParts(bytes.size())) ? 0 : CountMimeParts(bytes);
        parts > MaxMimeParts(bytes.size())) {
        // Only the header block, as it stands, so the message can still be named.
        std::vector<RawField> fields;
        ReadHeaderBlock(bytes.substr(0, std::min<std::size_t>(bytes.size(), std::size_t(1) << 20)), fields);
        for (const RawField& f : fields) {
            out.headers.append(f.name);
            out.headers += ": ";
            AppendUnfolded(out.headers, f.value);
            out.headers += kCrLf;
        }
        out.tooManyParts = true;
        out.problems.push_back("the message has too many parts to be read: " + std::to_string(parts) +
                               " parts in " + std::to_string(bytes.size()) + " bytes, more than " +
                               std::to_string(MaxMimeParts(bytes.size())) + " allowed for its size");
        return out;
    }
    if (const MimeDecoder decode = LoadMimeDecoder()) {
        decode(bytes, startField, labelEnd, out);
    } else {
        out.body = NormalizeLineBreaks(mailtext::ToUtf8(std::string(bytes)));
        out.problems.push_back("MIME decoding is not available (" + std::string(kMimeModule) +
                               " not found): shown as it stands");
    }
    return out;
}

}  // namespace detail

MessageText DecodeMessage(std::string_view bytes, std::string_view startField, std::string_view labelEnd)
{
    // A message saved with classic Mac line ends: GMime reads lines by LF alone.
    if (HasLoneCr(bytes)) {
        const std::string lines = NormalizeLineBreaks(std::string(bytes));
        return DecodeMessage(lines, startField, labelEnd);
    }
    if (auto simple = detail::DecodeSimpleMessage(bytes))
        return std::move(*simple);
    return detail::DecodeMimeMessage(bytes, startField, labelEnd);
}

}  // namespace kestrune
