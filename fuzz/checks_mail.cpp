// SPDX-License-Identifier: GPL-3.0-or-later
// The mail loader's properties, for fuzz_mail and the regression inputs.

#include <string>
#include <string_view>

#include "checks.h"
#include "core/text.h"
#include "input/emailtext.h"
#include "input/mailbox.h"
#include "input/mailmessage.h"
#include "input/mailtext.h"

namespace kestrune::fuzz {
namespace {

void Expect(bool holds, const char* what)
{
    if (!holds)
        CheckFailed(what);
}

bool OnlyCrLfBreaks(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
            return false;
    }
    return true;
}

}  // namespace

void CheckMail(const std::uint8_t* data, std::size_t size)
{
    static const char* const labels[] = {"", "name=", "item=", "From", "=", "Name:", " "};
    const std::string_view startField = size ? labels[data[0] % 7] : "";
    const std::string_view bytes = size ? std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1) : "";

    // Whatever the bytes: UTF-8 text with CR LF line breaks, the label found only in the body.
    const LoadedEmail email = LoadEmailText(std::string(bytes), startField);
    Expect(email.bodyStart <= email.text.size(), "body start within the text");
    Expect(IsValidUtf8(email.text), "loaded text is UTF-8");
    Expect(OnlyCrLfBreaks(email.text), "loaded text breaks lines with CR LF only");
    Expect(email.isMessage || (email.bodyStart == 0 && email.problems.empty()), "plain text has no header block");
    if (email.isMessage)
        Expect(email.bodyStart >= 2 && email.text.compare(email.bodyStart - 2, 2, "\r\n") == 0,
               "an empty line ends the header block");
    ParseSettings settings;
    settings.StartField = std::string(startField);
    if (const auto section = FindResponseSection(email, settings))
        Expect(section->begin >= email.bodyStart && section->end <= email.text.size(), "the section lies in the body");

    // The direct path for simple messages gives what GMime gives.
    if (const auto simple = detail::DecodeSimpleMessage(bytes)) {
        const MessageText viaGMime = detail::DecodeMimeMessage(bytes, startField);
        Expect(simple->headers == viaGMime.headers, "simple path: same headers as GMime");
        Expect(simple->body == viaGMime.body, "simple path: same body as GMime");
        Expect(viaGMime.problems.empty(), "simple path: GMime finds no problem");
    }

    // The mbox scanner cuts the bytes into messages without a gap or an overlap.
    MboxScanner scanner(bytes);
    std::uint64_t at = 0;
    while (const auto range = scanner.next()) {
        Expect(range->begin == at && range->end > range->begin, "mbox ranges follow each other");
        Expect(range->begin == 0 || bytes.compare(range->begin, 5, "From ") == 0, "a message begins at From");
        at = range->end;
    }
    Expect(at == bytes.size(), "mbox ranges cover the mailbox");
}

}  // namespace kestrune::fuzz
