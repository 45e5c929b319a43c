#include "shell/windowtext.h"

#include <QStringDecoder>

namespace kestrune {
namespace {

// CR LF to LF; bytes that entered the program have no other CR before an LF.
std::string WithoutCr(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t from = 0;
    for (std::size_t cr = bytes.find("\r\n"); cr != std::string_view::npos; cr = bytes.find("\r\n", from)) {
        out.append(bytes.substr(from, cr - from));
        from = cr + 1;  // keep the LF
    }
    out.append(bytes.substr(from));
    return out;
}

}  // namespace

WindowText ToWindowText(std::string_view bytes)
{
    const std::string lf = WithoutCr(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(QByteArrayView(lf.data(), static_cast<qsizetype>(lf.size())));
    if (!utf8.hasError())
        return {text, TextEncoding::Utf8};
    return {QString::fromLatin1(lf.data(), static_cast<qsizetype>(lf.size())), TextEncoding::Latin1};
}

std::string FromWindowText(const QString& text, TextEncoding encoding)
{
    const QByteArray encoded = encoding == TextEncoding::Latin1 ? text.toLatin1() : text.toUtf8();
    std::string out;
    out.reserve(static_cast<std::size_t>(encoded.size()) + static_cast<std::size_t>(encoded.count('\n')));
    for (const char c : encoded) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

TextEncoding EncodingFor(const QString& text, TextEncoding current)
{
    if (current == TextEncoding::Utf8)
        return current;
    for (const QChar c : text)
        if (c.unicode() > 0xFF)
            return TextEncoding::Utf8;
    return current;
}

int WindowPosition(std::string_view bytes, std::size_t offset, TextEncoding encoding)
{
    if (offset > bytes.size())
        offset = bytes.size();
    int position = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;  // CR LF is one LF in the window
        if (encoding == TextEncoding::Latin1 || (c & 0xC0) != 0x80)
            ++position;
        if (encoding == TextEncoding::Utf8 && c >= 0xF0)
            ++position;  // a character beyond U+FFFF takes two UTF-16 units
    }
    return position;
}

QString WithLfLineBreaks(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    return text;
}

}  // namespace kestrune
