// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/windowtext.h"

#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <cstring>

#include "core/text.h"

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

WindowText DecodeShown(std::string_view bytes)
{
    // The initial byte-order mark is kept as a character, so it survives the way back.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError())
        return {text, TextEncoding::Utf8};
    return {QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())), TextEncoding::Latin1};
}

WindowText ToWindowText(std::string_view bytes)
{
    return DecodeShown(WithoutCr(bytes));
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

ChunkedText ChunkLongLines(const QString& text, int chunk)
{
    ChunkedText out;
    out.text.reserve(text.size() + text.size() / chunk + 1);
    int block = 0;
    qsizetype lineStart = 0;
    while (lineStart <= text.size()) {
        qsizetype lineEnd = text.indexOf(QChar(u'\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        qsizetype from = lineStart;
        while (lineEnd - from > chunk) {
            qsizetype cut = from + chunk;
            for (qsizetype at = cut - 1; at > from + chunk / 2; --at) {
                if (text[at] == QChar(u'&') || text[at] == QChar(u' ')) {
                    cut = at + 1;
                    break;
                }
            }
            if (text[cut - 1].isHighSurrogate())
                --cut;  // never between the halves of one character
            out.text.append(QStringView(text).mid(from, cut - from));
            out.text.append(QChar(u'\n'));
            out.continuationBlocks.push_back(++block);
            from = cut;
        }
        out.text.append(QStringView(text).mid(from, lineEnd - from));
        if (lineEnd == text.size())
            break;
        out.text.append(QChar(u'\n'));
        ++block;
        lineStart = lineEnd + 1;
    }
    return out;
}

QString WithLfLineBreaks(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar(u'\r'), QChar(u'\n'));
    return text;
}

TextEncoding ShownEncoding(std::string_view bytes)
{
    return IsValidUtf8(bytes) ? TextEncoding::Utf8 : TextEncoding::Latin1;
}

ViewText ToViewText(std::string_view bytes)
{
    ViewText out;
    out.encoding = ShownEncoding(bytes);
    out.text.reserve(bytes.size());
    // Runs without CR are copied whole; only the Latin-1 case looks at every byte.
    auto append = [&out](std::string_view run) {
        if (out.encoding == TextEncoding::Utf8)
            out.text.append(run);
        else
            AppendLatin1AsUtf8(out.text, run);
    };
    std::size_t from = 0;
    while (from < bytes.size()) {
        const void* found = std::memchr(bytes.data() + from, '\r', bytes.size() - from);
        if (!found) {
            append(bytes.substr(from));
            break;
        }
        const auto cr = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
        append(bytes.substr(from, cr - from));
        out.text += '\n';
        from = cr + 1;
        if (from < bytes.size() && bytes[from] == '\n')
            ++from;  // CR LF is one line break
    }
    return out;
}

ViewText TakeViewText(std::string bytes, TextEncoding encoding)
{
    if (encoding == TextEncoding::Latin1)
        return ToViewText(bytes);  // grows: a copy either way
    // Line breaks only shrink the text: the runs between CRs move down in place.
    char* data = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t from = 0;
    std::size_t to = 0;
    for (;;) {
        const void* found = std::memchr(data + from, '\r', n - from);
        const std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : n;
        if (to != from)
            std::memmove(data + to, data + from, end - from);
        to += end - from;
        if (!found)
            break;
        data[to++] = '\n';
        from = end + 1;
        if (from < n && data[from] == '\n')
            ++from;  // CR LF is one line break
    }
    bytes.resize(to);
    return {std::move(bytes), TextEncoding::Utf8};
}

std::string FromViewText(std::string_view text, TextEncoding encoding)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    std::size_t from = 0;
    while (from < text.size()) {
        const char* start = text.data() + from;
        const void* found = std::memchr(start, '\n', text.size() - from);
        const std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
        if (encoding == TextEncoding::Utf8) {
            out.append(start, end - from);
        } else {
            // Every character is at most U+00FF here (EncodingForView): one or two bytes each.
            for (std::size_t i = from; i < end; ++i) {
                const auto c = static_cast<unsigned char>(text[i]);
                if (c < 0x80 || i + 1 >= end) {
                    out += static_cast<char>(c);
                } else {
                    out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
                    ++i;
                }
            }
        }
        if (!found)
            break;
        out += "\r\n";
        from = end + 1;
    }
    return out;
}

TextEncoding EncodingForView(std::string_view text, TextEncoding current)
{
    if (current == TextEncoding::Utf8)
        return current;
    // A lead byte past 0xC3 starts a character past U+00FF.
    for (const char c : text)
        if (static_cast<unsigned char>(c) > 0xC3)
            return TextEncoding::Utf8;
    return current;
}

std::size_t ViewOffset(std::string_view bytes, std::size_t offset, TextEncoding encoding)
{
    offset = std::min(offset, bytes.size());
    std::size_t position = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;  // CR LF is one LF in the view
        position += encoding == TextEncoding::Latin1 && c >= 0x80 ? 2 : 1;
    }
    return position;
}

namespace {

// Marks a block that only continues the line before it (a cut made for display).
constexpr int kContinuation = 1;

}  // namespace

void MarkContinuations(QTextDocument& document, const std::vector<int>& continuationBlocks)
{
    for (const int number : continuationBlocks)
        document.findBlockByNumber(number).setUserState(kContinuation);
}

QString DocumentText(const QTextDocument& document)
{
    // Block by block: block text keeps non-breaking spaces, and display cuts join up again.
    QString text;
    text.reserve(document.characterCount());
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin() && block.userState() != kContinuation)
            text += QChar(u'\n');
        text += block.text();
    }
    return text;
}

int RawPosition(const QTextDocument& document, int documentPosition)
{
    const QTextBlock target = document.findBlock(documentPosition);
    int cuts = 0;
    for (QTextBlock block = document.begin(); block.isValid() && block.blockNumber() <= target.blockNumber();
         block = block.next())
        cuts += block.userState() == kContinuation ? 1 : 0;
    return documentPosition - cuts;
}

int DocumentPosition(const QTextDocument& document, int rawPosition)
{
    int rawStart = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin() && block.userState() != kContinuation)
            ++rawStart;  // the line break before it
        const int length = block.length() - 1;
        if (rawPosition <= rawStart + length)
            return block.position() + std::max(0, rawPosition - rawStart);
        rawStart += length;
    }
    return document.characterCount() - 1;
}

}  // namespace kestrune
