#include "input/emailtext.h"

#include "core/text.h"
#include "input/mailmessage.h"
#include "input/mailtext.h"
#include "input/section.h"

namespace kestrune {

LoadedEmail LoadEmailText(std::string bytes, std::string_view startField)
{
    LoadedEmail out;
    if (!LooksLikeMessage(bytes)) {
        out.text = NormalizeLineBreaks(mailtext::ToUtf8(std::move(bytes)));
        return out;
    }
    MessageText message = DecodeMessage(bytes, startField);
    bytes = std::string();  // a big message need not be held twice
    out.isMessage = true;
    out.text = std::move(message.headers);
    out.text += kCrLf;
    out.bodyStart = out.text.size();
    out.text += message.body;
    out.problems = std::move(message.problems);
    return out;
}

std::optional<std::size_t> FindResponseStart(const LoadedEmail& email, std::string_view startField)
{
    const std::string_view body = std::string_view(email.text).substr(email.bodyStart);
    if (const auto at = FindResponseSection(body, startField))
        return email.bodyStart + *at;
    return std::nullopt;
}

}  // namespace kestrune
