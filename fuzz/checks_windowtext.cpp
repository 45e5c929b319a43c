// SPDX-License-Identifier: GPL-3.0-or-later
#include "checks.h"

#include <QStringList>
#include <string>

#include "core/text.h"
#include "app/windowtext.h"

namespace kestrune::fuzz {

void CheckWindowText(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes = NormalizeLineBreaks(std::string(reinterpret_cast<const char*>(data), size));
    const WindowText shown = ToWindowText(bytes);
    if (FromWindowText(shown.text, shown.encoding) != bytes)
        CheckFailed("bytes to window text and back give the same bytes");
    if (WindowPosition(bytes, bytes.size(), shown.encoding) != shown.text.size())
        CheckFailed("the end of the bytes is the end of the window text");

    // Long texts skip QString: the same text as UTF-8, the same bytes back.
    const ViewText view = ToViewText(bytes);
    if (view.encoding != shown.encoding || shown.text.toUtf8() != QByteArray::fromStdString(view.text))
        CheckFailed("view text is the window text as UTF-8");
    if (TakeViewText(bytes, ShownEncoding(bytes)).text != view.text)
        CheckFailed("view text made in place is the same");
    if (FromViewText(view.text, view.encoding) != bytes)
        CheckFailed("bytes to view text and back give the same bytes");
    if (ViewOffset(bytes, bytes.size(), view.encoding) != view.text.size())
        CheckFailed("the end of the bytes is the end of the view text");

    // Display cuts join back to the text.
    const ChunkedText chunked = ChunkLongLines(shown.text, 7);
    QString joined;
    const QStringList blocks = chunked.text.split(QChar(u'\n'));
    std::size_t next = 0;
    for (int i = 0; i < blocks.size(); ++i) {
        const bool continues = next < chunked.continuationBlocks.size() && chunked.continuationBlocks[next] == i;
        if (continues)
            ++next;
        else if (i > 0)
            joined += QChar(u'\n');
        joined += blocks[i];
    }
    if (joined != shown.text)
        CheckFailed("display cuts join back to the text");
}

}  // namespace kestrune::fuzz
