#include "intake/formroute.h"

#include <algorithm>

#include "core/text.h"
#include "input/emailtext.h"
#include "input/mailmessage.h"
#include "intake/outcome.h"
#include "intake/responsetext.h"
#include "parse/parser.h"

namespace kestrune {
namespace {

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ContainsNoCase(std::string_view text, std::string_view what)
{
    return std::search(text.begin(), text.end(), what.begin(), what.end(),
                       [](char a, char b) { return Lower(a) == Lower(b); }) != text.end();
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// The header block of the bytes with the empty line after it, or nothing when there is none.
std::string_view HeaderBytes(std::string_view bytes)
{
    const std::size_t lf = bytes.find("\n\n");
    const std::size_t crlf = bytes.find("\r\n\r\n");
    const std::size_t end = std::min(lf, crlf);
    if (end == std::string_view::npos)
        return bytes;
    return bytes.substr(0, end + (end == lf ? 2 : 4));
}

}  // namespace

MessageHead ReadMessageHead(std::string_view bytes)
{
    MessageHead head;
    const std::string_view block = HeaderBytes(bytes);
    if (!LooksLikeMessage(block))
        return head;
    // Plain ASCII header fields take the direct path: no MIME decoding for most messages.
    const LoadedEmail email = LoadEmailText(std::string(block), {});
    std::string_view headers = HeaderBlock(email);
    std::string date;
    while (!headers.empty()) {
        const std::size_t eol = headers.find("\r\n");
        const std::string_view line = headers.substr(0, eol);
        headers.remove_prefix(eol == std::string_view::npos ? headers.size() : eol + 2);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = TrimSpaces(line.substr(colon + 1));
        const auto first = [&](std::string& field) {
            if (field.empty())
                field = std::string(value);
        };
        if (EqualNoCase(name, "From"))
            first(head.from);
        else if (EqualNoCase(name, "To"))
            first(head.to);
        else if (EqualNoCase(name, "Subject"))
            first(head.subject);
        else if (EqualNoCase(name, "Message-ID"))
            first(head.messageId);
        else if (EqualNoCase(name, "Date"))
            first(date);
        else if (EqualNoCase(name, "Received") && head.received.empty()) {
            // "from ... by ...; Thu, 17 Dec 2026 10:00:00 +0000": the time the last hop took it
            const std::size_t semicolon = value.rfind(';');
            if (semicolon != std::string_view::npos)
                head.received = std::string(TrimSpaces(value.substr(semicolon + 1)));
        }
    }
    if (head.received.empty())
        head.received = std::move(date);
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
    std::string quoted;
    for (const char c : text)
        c == '=' ? quoted += "=3D" : quoted += c;
    if (quoted != text && ContainsNoCase(bytes, quoted))
        return true;
    return ContainsNoCase(bytes, "base64");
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
    const auto response = ResponseToParse(email, settings);
    if (!response) {
        learned.reason = NoResponseReason(email, settings);
        if (learned.reason.empty())
            learned.reason = kNoResponseText;
        return learned;
    }
    const FieldsOutcome parsed = ParseFields(response->text, settings, {});
    if (parsed.failure != ParseFailure::None || parsed.fields.empty()) {
        learned.reason = "the response holds no field under the current settings";
        return learned;
    }
    Form form;
    form.name = std::move(name);
    form.settings = settings;
    form.from = std::move(from);
    form.subject = std::move(subject);
    form.exportName = form.name + ".txt";
    for (const ParsedField& field : parsed.fields)
        if (!form.FieldOf(field.label))
            form.fields.push_back({field.label, {}});
    if (!form.ByHeaders() && TrimSpaces(form.settings.StartField).empty())
        form.settings.StartField = form.fields.front().label + form.settings.LabelEnd;
    learned.form = std::move(form);
    return learned;
}

}  // namespace kestrune
