// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/formroute.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/text.h"
#include "input/emailtext.h"
#include "input/mailmessage.h"
#include "intake/outcome.h"
#include "intake/response.h"
#include "parse/parser.h"

namespace kestrune {
namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The next "base64" in any letter case: found by its tail with a fast search, most messages
// holding none.
std::size_t FindBase64(std::string_view bytes, std::size_t from)
{
    std::size_t best = std::string_view::npos;
    for (const std::string_view tail : {"ase64", "ASE64"}) {
        for (std::size_t at = bytes.find(tail, from + 1); at != std::string_view::npos && at < best;
             at = bytes.find(tail, at + 1)) {
            if (at > 0 && AsciiLower(bytes[at - 1]) == 'b') {
                best = at - 1;
                break;
            }
        }
    }
    return best;
}

// Base64 text decoded, line breaks and other characters outside the alphabet skipped; with
// stopAtNul, only up to the first NUL byte decoded.
std::string Base64Decode(std::string_view text, bool stopAtNul)
{
    static const auto table = [] {
        std::array<signed char, 256> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        const int v = table[static_cast<unsigned char>(c)];
        if (v < 0)
            continue;
        bits = (bits << 6) | static_cast<unsigned>(v);
        if (++count == 4) {
            const char decoded[3] = {static_cast<char>(bits >> 16), static_cast<char>(bits >> 8), static_cast<char>(bits)};
            if (stopAtNul && (decoded[0] == 0 || decoded[1] == 0 || decoded[2] == 0))
                return out;
            out.append(decoded, 3);
            bits = 0;
            count = 0;
        }
    }
    if (count >= 2)
        out += static_cast<char>(bits >> (6 * count - 8));
    if (count == 3)
        out += static_cast<char>(bits >> 2);
    return out;
}

}  // namespace

MessageHead ReadMessageHead(std::string_view bytes)
{
    MessageHead head;
    std::vector<HeaderField> fields;
    if (!RawHeaderFields(bytes, fields))
        return head;
    std::string_view from, to, subject, messageId, date, received;
    for (const HeaderField& f : fields) {
        const auto first = [&f](std::string_view& value) {
            if (value.empty())
                value = f.value;
        };
        if (EqualNoCase(f.name, "From"))
            first(from);
        else if (EqualNoCase(f.name, "To"))
            first(to);
        else if (EqualNoCase(f.name, "Subject"))
            first(subject);
        else if (EqualNoCase(f.name, "Message-ID"))
            first(messageId);
        else if (EqualNoCase(f.name, "Date"))
            first(date);
        else if (EqualNoCase(f.name, "Received") && received.empty()) {
            // "from ... by ...; Thu, 17 Dec 2026 10:00:00 +0000": when the last hop took it
            const std::size_t semicolon = f.value.rfind(';');
            if (semicolon != std::string_view::npos)
                received = f.value.substr(semicolon + 1);
        }
    }
    // Only these few fields are decoded: a whole header block (DKIM signatures, a dozen Received
    // fields) would cost more than the rest of choosing a form.
    head.from = DecodeHeaderValue(from);
    head.to = DecodeHeaderValue(to);
    head.subject = DecodeHeaderValue(subject);
    head.messageId = DecodeHeaderValue(messageId);
    head.received = DecodeHeaderValue(received.empty() ? date : received);
    return head;
}

bool FormTakesHead(const Form& form, const MessageHead& head)
{
    return form.ByHeaders() && (form.from.empty() || ContainsNoCase(head.from, form.from)) &&
           (form.to.empty() || ContainsNoCase(head.to, form.to)) &&
           (form.subject.empty() || ContainsNoCase(head.subject, form.subject));
}

bool MayHoldText(std::string_view bytes, std::string_view text)
{
    if (text.empty() || bytes.find(text) != std::string_view::npos)
        return true;
    // Text that is no ASCII may stand in another charset: only decoding tells.
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    const auto holds = [&bytes](std::string_view what) { return bytes.find(what) != std::string_view::npos; };
    // Quoted-printable: "=" written "=3D", and a soft line break anywhere in the text.
    if (holds("=\n") || holds("=\r\n") || holds("=3") || holds("=2") || holds("=4") || holds("=5")) {
        std::string decoded;
        decoded.reserve(bytes.size());
        std::size_t i = 0;
        // The stretches between "=" signs are copied whole: most of a text is no escape.
        for (std::size_t eq; (eq = bytes.find('=', i)) != std::string_view::npos;) {
            decoded.append(bytes, i, eq - i);
            i = eq + 1;
            if (bytes.compare(i, 1, "\n") == 0) {
                i += 1;
            } else if (bytes.compare(i, 2, "\r\n") == 0) {
                i += 2;
            } else if (i + 1 < bytes.size() && HexValue(bytes[i]) >= 0 && HexValue(bytes[i + 1]) >= 0) {
                decoded += static_cast<char>(HexValue(bytes[i]) * 16 + HexValue(bytes[i + 1]));
                i += 2;
            } else {
                decoded += '=';
            }
        }
        decoded.append(bytes.substr(std::min(i, bytes.size())));
        if (decoded.find(text) != std::string::npos)
            return true;
    }
    // Base64 parts: each part's content, from the empty line after its header block to the next
    // line starting with "--", decoded and looked in. A part that is not text, or binary content
    // under an application type, is never the response (the decoder passes it over), so it is
    // not decoded, or no further than its first NUL byte.
    for (std::size_t at = 0; (at = FindBase64(bytes, at)) != std::string_view::npos; at += 6) {
        const std::size_t lineStart = bytes.rfind('\n', at);
        const std::string_view line = bytes.substr(lineStart == std::string_view::npos ? 0 : lineStart + 1);
        if (FindNoCase(line.substr(0, line.find('\n')), "content-transfer-encoding") != 0)
            continue;
        std::size_t begin = bytes.find("\n\n", at);
        const std::size_t crlf = bytes.find("\r\n\r\n", at);
        if (crlf < begin)
            begin = crlf + 2;
        if (begin == std::string_view::npos)
            continue;
        begin += 2;
        std::size_t end = bytes.find("\n--", begin);
        end = end == std::string_view::npos ? bytes.size() : end;
        // The part's header block: from the boundary line before it (or the message's start).
        const std::size_t partStart = bytes.rfind("\n--", at);
        const std::string_view partHeader =
            bytes.substr(partStart == std::string_view::npos ? 0 : partStart, begin - (partStart == std::string_view::npos ? 0 : partStart));
        const std::size_t type = FindNoCase(partHeader, "content-type:");
        std::string_view media = type == std::string_view::npos ? std::string_view("text/")
                                                                 : TrimSpaces(partHeader.substr(type + 13, 16));
        const bool textPart = FindNoCase(media, "text/") == 0;
        if (textPart || FindNoCase(media, "application/") == 0) {
            if (Base64Decode(bytes.substr(begin, end - begin), !textPart).find(text) != std::string::npos)
                return true;
        }
        at = end - 6;
    }
    return false;
}

std::vector<std::string> ExtraValues(const Form& form, const MessageHead& head)
{
    std::vector<std::string> values;
    for (const FormExtra e : form.extras) {
        switch (e) {
        case FormExtra::Received: values.push_back(head.received); break;
        case FormExtra::From: values.push_back(head.from); break;
        case FormExtra::Subject: values.push_back(head.subject); break;
        case FormExtra::MessageId: values.push_back(head.messageId); break;
        }
    }
    return values;
}

namespace {

// The address of a From field's value: what stands between "<" and ">", else the value.
std::string SenderAddress(std::string_view from)
{
    const std::size_t open = from.rfind('<');
    const std::size_t close = open == std::string_view::npos ? open : from.find('>', open);
    if (close != std::string_view::npos)
        return std::string(TrimSpaces(from.substr(open + 1, close - open - 1)));
    return std::string(TrimSpaces(from));
}

}  // namespace

std::string_view CutAtEndMarker(std::string_view text, std::string_view endMarker)
{
    if (endMarker.empty())
        return text;
    for (std::size_t pos = 0; pos < text.size();) {
        if (text.compare(pos, endMarker.size(), endMarker) == 0)
            return text.substr(0, pos);
        const std::size_t brk = text.find_first_of("\r\n", pos);
        if (brk == std::string_view::npos)
            break;
        pos = brk + 1;
    }
    return text;
}

LearnedForm LearnForm(std::string name, const LoadedEmail& email, const ParseSettings& settings, std::string from,
                      std::string subject)
{
    LearnedForm learned;
    Form form;
    form.name = std::move(name);
    form.settings = settings;
    // The response as a form of these settings and no fields yet takes it: its fields by label.
    FormSet asForm;
    asForm.forms.push_back(form);
    ResponseInput input;
    input.email = &email;
    ResponseOptions options;
    options.forms = &asForm;
    options.onlyForm = 0;
    options.record = options.identity = false;
    const ParsedResponse parsed = MakeResponse(std::move(input), options);
    if (parsed.failure == Outcome::NoResponse) {
        learned.reason = parsed.status.ok() ? std::string(kNoResponseText) : parsed.status.Text();
        return learned;
    }
    if (!parsed.ok() || parsed.fields.fields.empty()) {
        learned.reason = "the response holds no field under the current settings, in no layout the program knows";
        return learned;
    }
    form.from = std::move(from);
    form.subject = std::move(subject);
    form.exportName = form.name + ".txt";
    for (const ParsedField& field : parsed.fields.fields)
        if (!form.FieldOf(field.label))
            form.fields.push_back({field.label, {}});
    if (!IsMailto(parsed.layout) && parsed.layout != Layout::Auto) {
        // A notification is pinned to its layout and taken by its sender: no label of its
        // starts its response the way a mailto body's first field does.
        form.layout = std::string(LayoutName(parsed.layout));
        if (!form.ByHeaders() && email.isMessage)
            form.from = SenderAddress(ReadMessageHead(HeaderBlock(email)).from);
    }
    if (!form.ByHeaders() && TrimSpaces(form.settings.StartField).empty())
        form.settings.StartField = form.fields.front().label + form.settings.LabelEnd;
    learned.form = std::move(form);
    learned.layout = parsed.layout;
    return learned;
}

}  // namespace kestrune
