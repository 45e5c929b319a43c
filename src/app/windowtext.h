// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Between the bytes the engine works on and the text a window shows.
//
// Bytes are shown decoded as UTF-8 when they are valid UTF-8, otherwise as Latin-1, and are
// encoded back the same way, so every byte survives a trip through the window. The bytes use
// CR LF line ends; the window holds LF alone. Positions are converted here and nowhere else.

#include <QString>
#include <string>
#include <string_view>
#include <vector>

class QTextDocument;

namespace kestrune {

enum class TextEncoding { Utf8, Latin1 };

struct WindowText {
    QString text;
    TextEncoding encoding = TextEncoding::Utf8;
};

// Bytes as the program shows them: UTF-8 when they are valid UTF-8, otherwise Latin-1.
WindowText DecodeShown(std::string_view bytes);

// Bytes with CR LF line ends to window text.
WindowText ToWindowText(std::string_view bytes);

// Window text (LF line ends) back to bytes with CR LF line ends.
std::string FromWindowText(const QString& text, TextEncoding encoding);

// The encoding to keep for text the user changed: Latin-1 holds only characters up to U+00FF.
TextEncoding EncodingFor(const QString& text, TextEncoding current);

// The window position of a byte offset into bytes that ToWindowText turned into window text.
int WindowPosition(std::string_view bytes, std::size_t offset, TextEncoding encoding);

// A text box lays a line out whole, which takes seconds for a line of megabytes (a URL-encoded
// response is one line). Long lines are therefore shown cut into blocks of at most `chunk`
// characters, cut after a "&" or a space where one is near; the blocks that continue the line
// before them are listed, so the cuts never reach the text itself.
struct ChunkedText {
    QString text;                        // LF between blocks
    std::vector<int> continuationBlocks;  // block numbers, ascending
};
ChunkedText ChunkLongLines(const QString& text, int chunk = 4096);

// A text box's document that shows a ChunkedText: MarkContinuations marks its continuation
// blocks (the marks move with the user's edits); DocumentText joins the cuts up again; the two
// position functions convert between the document's positions and those of DocumentText.
void MarkContinuations(QTextDocument& document, const std::vector<int>& continuationBlocks);
QString DocumentText(const QTextDocument& document);
int RawPosition(const QTextDocument& document, int documentPosition);
int DocumentPosition(const QTextDocument& document, int rawPosition);

// Text that enters the window from outside (the clipboard): line breaks as LF alone.
QString WithLfLineBreaks(QString text);

// Texts of megabytes are kept without QString, as UTF-8 with LF line ends ("view text"), with
// the same encoding rule and the same line breaks as the window text above: a CR alone breaks
// the line as well.
struct ViewText {
    std::string text;
    TextEncoding encoding = TextEncoding::Utf8;
};
ViewText ToViewText(std::string_view bytes);
// How bytes are shown: UTF-8 when they are valid UTF-8, otherwise Latin-1.
TextEncoding ShownEncoding(std::string_view bytes);
// ToViewText for bytes the caller gives up, whose ShownEncoding is encoding: UTF-8 is converted
// where it lies, so a long text is not copied.
ViewText TakeViewText(std::string bytes, TextEncoding encoding);
// View text back to bytes with CR LF line ends; Latin-1 gives each character as one byte.
std::string FromViewText(std::string_view text, TextEncoding encoding);
// The encoding to keep for changed view text: Latin-1 holds only characters up to U+00FF.
TextEncoding EncodingForView(std::string_view text, TextEncoding current);
// The view-text offset of a byte offset into bytes that ToViewText turned into view text.
std::size_t ViewOffset(std::string_view bytes, std::size_t offset, TextEncoding encoding);

}  // namespace kestrune
