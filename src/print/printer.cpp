// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/printer.h"

#include <algorithm>

namespace kestrune {

void Printer::SetFont(std::string_view name, double points)
{
    fontName_ = std::string(name);
    fontPoints_ = points;
    FontChanged(fontName_, fontPoints_, underline_, bold_);
}

void Printer::SetUnderline(bool on)
{
    underline_ = on;
    FontChanged(fontName_, fontPoints_, underline_, bold_);
}

void Printer::SetBold(bool on)
{
    bold_ = on;
    FontChanged(fontName_, fontPoints_, underline_, bold_);
}

void Printer::SetPageFooter(std::function<std::string(int page)> footer)
{
    footer_ = std::move(footer);
}

void Printer::BeginCount()
{
    counting_ = true;
    ResetDocument();
}

int Printer::EndCount()
{
    const int pages = page_;
    counting_ = false;
    ResetDocument();
    return pages;
}

void Printer::ResetDocument()
{
    failed_ = false;
    x_ = 0;
    y_ = 0;
    page_ = 1;
}

void Printer::DrawFooter()
{
    if (!footer_ || counting_)
        return;
    const std::string text = footer_(page_);
    // In the plain font, centred on the page, on the printable area's last line.
    FontChanged(fontName_, fontPoints_, false, false);
    const int x = std::max(0, (PageWidth() - Measure(text)) / 2 + scaleLeft_);
    failed_ = !Draw(x, std::max(0, PrintableHeight() - LineHeight()), text) || failed_;
    FontChanged(fontName_, fontPoints_, underline_, bold_);
}

void Printer::SetScale(int left, int top)
{
    scaleLeft_ = left;
    scaleTop_ = top;
}

void Printer::SetPosition(int x, int y)
{
    x_ = x;
    y_ = y;
}

int Printer::TextWidth(std::string_view text) const
{
    // A text of several lines is as wide as its widest line.
    int widest = 0;
    for (std::size_t from = 0; from <= text.size();) {
        std::size_t end = text.find('\n', from);
        const std::size_t next = end == std::string_view::npos ? text.size() + 1 : end + 1;
        if (end == std::string_view::npos)
            end = text.size();
        if (end > from && text[end - 1] == '\r')
            --end;
        widest = std::max(widest, Measure(text.substr(from, end - from)));
        from = next;
    }
    return widest;
}

void Printer::Emit(std::string_view run)
{
    if (run.empty())
        return;
    // A line that would run past the bottom goes onto a new page first.
    if (!measuring_ && y_ - scaleTop_ + LineHeight() > Bottom() && y_ > 0)
        TurnPage();
    if (!counting_ && !measuring_)
        failed_ = !Draw(x_ - scaleLeft_, y_ - scaleTop_, run) || failed_;
    x_ += Measure(run);
}

int Printer::Bottom() const
{
    // Lines stop short of the footer's line and the one above it.
    return PrintableHeight() - (footer_ ? 2 * LineHeight() : 0);
}

void Printer::TurnPage()
{
    DrawFooter();
    if (!counting_)
        failed_ = !NewPage() || failed_;
    ++page_;
    y_ = 0;
}

bool Printer::KeepTogether(const std::function<bool()>& layOut)
{
    const int startX = x_, startY = y_;
    const bool underline = underline_, bold = bold_;
    measuring_ = true;
    const bool measured = layOut();
    measuring_ = false;
    const int height = y_ - startY + (x_ > 0 ? LineHeight() : 0);
    x_ = startX;
    y_ = startY;
    underline_ = underline;
    bold_ = bold;
    FontChanged(fontName_, fontPoints_, underline_, bold_);
    if (!measured)
        return false;
    if (y_ > 0 && y_ - scaleTop_ + height > Bottom() && height <= Bottom() + scaleTop_)
        TurnPage();
    return layOut();
}

void Printer::EndLine()
{
    // The page turns when the next text arrives, so a document never ends on a blank page.
    x_ = 0;
    y_ += LineHeight();
}

void Printer::Print(std::string_view text, bool endLine)
{
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\t') {
            std::size_t end = i;
            if (c == '\n' && end > from && text[end - 1] == '\r')
                --end;
            Emit(text.substr(from, end - from));
            if (c == '\n')
                EndLine();
            else
                x_ = (x_ / kTabStop + 1) * kTabStop;
            from = i + 1;
        }
    }
    Emit(text.substr(from));
    if (endLine)
        EndLine();
}

bool Printer::EndDoc()
{
    DrawFooter();
    const bool finished = Finish();
    const bool ok = finished && !failed_;
    ResetDocument();
    return ok;
}

void Printer::Abort()
{
    Discard();
    ResetDocument();
}

}  // namespace kestrune
