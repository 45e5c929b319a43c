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

std::optional<ResponseSection> FindResponseSection(const LoadedEmail& email, const ParseSettings& settings)
{
    const std::string_view body = std::string_view(email.text).substr(email.bodyStart);
    auto section = FindResponseSection(body, settings);
    if (section) {
        section->begin += email.bodyStart;
        section->end += email.bodyStart;
    }
    return section;
}

std::string_view HeaderBlock(const LoadedEmail& email)
{
    return std::string_view(email.text).substr(0, email.isMessage ? email.bodyStart : 0);
}

}  // namespace kestrune
