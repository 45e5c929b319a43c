// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/largetextview.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kestrune {
namespace {

constexpr double kMargin = 4;  // around the text, as a text box's document margin

bool IsContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// UTF-16 units in the first `bytes` bytes of UTF-8 text, and back.
int Utf16Index(std::string_view text, std::size_t bytes)
{
    int units = 0;
    for (std::size_t i = 0; i < bytes && i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80)
            units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::size_t ByteOffset(std::string_view text, int units)
{
    std::size_t i = 0;
    int seen = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const int width = c >= 0xF0 ? 2 : 1;
        if (seen + width > units)
            break;
        seen += width;
        ++i;
        while (i < text.size() && IsContinuation(text[i]))
            ++i;
    }
    return i;
}

bool IsWordByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u) || u == '_';
}

// Keys that would change the text.
bool ChangesText(const QKeyEvent* event)
{
    for (const auto key : {QKeySequence::Cut, QKeySequence::Paste, QKeySequence::Undo, QKeySequence::Redo,
                           QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord,
                           QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine}) {
        if (event->matches(key))
            return true;
    }
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    default:
        break;
    }
    const QString typed = event->text();
    return !typed.isEmpty() && typed.front().isPrint() &&
           !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
}

}  // namespace

struct LargeTextView::Laid {
    QTextLayout layout;
    std::string_view bytes;  // the segment's bytes
    std::size_t start = 0;   // and where they start in the text
    double height = 0;
};

LargeTextView::LargeTextView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    verticalScrollBar()->setSingleStep(1);
    BuildIndex();
}

LargeTextView::~LargeTextView() = default;

void LargeTextView::SetText(std::string text)
{
    text_ = std::move(text);
    BuildIndex();
    anchor_ = cursor_ = 0;
    goalX_ = -1;
    UpdateScrollBar();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    emit textChanged();
    emit selectionChanged();
}

void LargeTextView::BuildIndex()
{
    const std::size_t limit = columns_ > 0 ? columns_ : kDefaultColumns;
    starts_.assign(1, 0);
    const std::size_t n = text_.size();
    starts_.reserve(n / limit + 1);
    std::size_t lineStart = 0;
    for (;;) {
        const void* found = std::memchr(text_.data() + lineStart, '\n', n - lineStart);
        const std::size_t lineEnd = found ? static_cast<std::size_t>(static_cast<const char*>(found) - text_.data()) : n;
        std::size_t from = lineStart;
        // Fewer bytes than the limit are fewer characters too; only longer lines are counted.
        while (lineEnd - from > limit) {
            std::size_t at = from;
            std::size_t chars = 0;
            std::size_t lastBreak = 0;  // after the last "&" or space of the piece's second half
            while (at < lineEnd && chars < limit) {
                const char c = text_[at++];
                while (at < lineEnd && IsContinuation(text_[at]))
                    ++at;
                ++chars;
                if ((c == '&' || c == ' ') && chars > limit / 2)
                    lastBreak = at;
            }
            if (at >= lineEnd)
                break;
            from = lastBreak > 0 && lastBreak < at ? lastBreak : at;
            starts_.push_back(from);
        }
        if (!found)
            break;
        lineStart = lineEnd + 1;
        starts_.push_back(lineStart);
    }
}

void LargeTextView::FitToWidth()
{
    const double charWidth = std::max(1.0, QFontMetricsF(font()).horizontalAdvance(QLatin1Char('M')));
    const auto columns = std::clamp(static_cast<std::size_t>(LayoutWidth() / charWidth), kMinColumns, kMaxColumns);
    if (columns != columns_) {
        const std::size_t topOffset = starts_[TopSegment()];
        columns_ = columns;
        BuildIndex();
        UpdateScrollBar();
        verticalScrollBar()->setValue(static_cast<int>(SegmentOf(topOffset)));
    } else {
        UpdateScrollBar();
    }
    viewport()->update();
}

std::size_t LargeTextView::SegmentEnd(std::size_t i) const
{
    if (i + 1 >= starts_.size())
        return text_.size();
    const std::size_t next = starts_[i + 1];
    return text_[next - 1] == '\n' ? next - 1 : next;
}

std::size_t LargeTextView::SegmentOf(std::size_t offset) const
{
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
    return static_cast<std::size_t>(after - starts_.begin()) - 1;
}

std::size_t LargeTextView::TopSegment() const
{
    return std::min(static_cast<std::size_t>(std::max(0, verticalScrollBar()->value())), starts_.size() - 1);
}

double LargeTextView::LayoutWidth() const
{
    return std::max(1.0, viewport()->width() - 2 * kMargin);
}

std::unique_ptr<LargeTextView::Laid> LargeTextView::LayOut(std::size_t segment) const
{
    auto laid = std::make_unique<Laid>();
    laid->start = SegmentStart(segment);
    laid->bytes = std::string_view(text_).substr(laid->start, SegmentEnd(segment) - laid->start);
    laid->layout.setText(QString::fromUtf8(laid->bytes.data(), static_cast<qsizetype>(laid->bytes.size())));
    laid->layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    laid->layout.setTextOption(option);
    laid->layout.setCacheEnabled(true);
    const double width = LayoutWidth();
    double y = 0;
    laid->layout.beginLayout();
    for (QTextLine line = laid->layout.createLine(); line.isValid(); line = laid->layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    laid->layout.endLayout();
    laid->height = std::max(y, QFontMetricsF(font()).height());
    return laid;
}

void LargeTextView::UpdateScrollBar()
{
    // The last segment may come up to the top; beyond that only as far as the last screen fills.
    const double available = viewport()->height() - 2 * kMargin;
    const std::size_t n = starts_.size();
    std::size_t top = n;
    double height = 0;
    while (top > 0) {
        height += LayOut(top - 1)->height;
        if (height > available)
            break;
        --top;
    }
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, static_cast<int>(std::min(top, n - 1)));
    const double lineHeight = QFontMetricsF(font()).lineSpacing();
    bar->setPageStep(std::max(1, static_cast<int>(available / std::max(1.0, lineHeight)) - 1));
}

void LargeTextView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const std::size_t from = std::min(anchor_, cursor_);
    const std::size_t to = std::max(anchor_, cursor_);
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    const double spaceWidth = QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
    double y = kMargin;
    for (std::size_t s = TopSegment(); s < starts_.size() && y < viewport()->height(); ++s) {
        const std::unique_ptr<Laid> laid = LayOut(s);
        const std::size_t end = laid->start + laid->bytes.size();
        QList<QTextLayout::FormatRange> selections;
        if (from < to && from <= end && to > laid->start) {
            QTextLayout::FormatRange range;
            range.start = Utf16Index(laid->bytes, std::max(from, laid->start) - laid->start);
            range.length = Utf16Index(laid->bytes, std::min(to, end) - laid->start) - range.start;
            range.format = selected;
            selections.push_back(range);
        }
        const QPointF at(kMargin, y);
        laid->layout.draw(&painter, at, selections);
        // A selected line break shows as a selected space after the line.
        if (from <= end && end < to && end < text_.size() && text_[end] == '\n') {
            const QTextLine last = laid->layout.lineAt(laid->layout.lineCount() - 1);
            painter.fillRect(QRectF(at.x() + last.naturalTextWidth(), y + last.y(), spaceWidth, last.height()),
                             selected.background());
        }
        if (hasFocus() && SegmentOf(cursor_) == s)
            laid->layout.drawCursor(&painter, at, Utf16Index(laid->bytes, cursor_ - laid->start), 1);
        y += laid->height;
    }
}

void LargeTextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    FitToWidth();
}

void LargeTextView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange && columns_ > 0)
        FitToWidth();
}

void LargeTextView::scrollContentsBy(int, int)
{
    viewport()->update();
}

void LargeTextView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void LargeTextView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

std::size_t LargeTextView::CharStart(std::size_t offset) const
{
    offset = std::min(offset, text_.size());
    while (offset > 0 && offset < text_.size() && IsContinuation(text_[offset]))
        --offset;
    return offset;
}

std::size_t LargeTextView::NextChar(std::size_t offset) const
{
    if (offset >= text_.size())
        return text_.size();
    ++offset;
    while (offset < text_.size() && IsContinuation(text_[offset]))
        ++offset;
    return offset;
}

std::size_t LargeTextView::PreviousChar(std::size_t offset) const
{
    return offset == 0 ? 0 : CharStart(offset - 1);
}

void LargeTextView::Select(std::size_t anchor, std::size_t cursor)
{
    anchor_ = CharStart(anchor);
    cursor_ = CharStart(cursor);
    goalX_ = -1;
    EnsureCursorVisible();
    viewport()->update();
    emit selectionChanged();
}

void LargeTextView::SelectAll()
{
    Select(0, text_.size());
}

std::string_view LargeTextView::SelectedText() const
{
    const std::size_t from = std::min(anchor_, cursor_);
    return std::string_view(text_).substr(from, std::max(anchor_, cursor_) - from);
}

void LargeTextView::EnsureCursorVisible()
{
    const std::size_t target = SegmentOf(cursor_);
    const std::size_t top = TopSegment();
    QScrollBar* bar = verticalScrollBar();
    if (target < top) {
        bar->setValue(static_cast<int>(target));
        return;
    }
    // On screen when the segments from the top to the cursor's fit; only a screen's worth is looked at.
    const double available = viewport()->height() - 2 * kMargin;
    double height = 0;
    for (std::size_t s = top; s <= target; ++s) {
        height += LayOut(s)->height;
        if (height > available)
            break;
        if (s == target)
            return;
    }
    // Otherwise the cursor's segment comes to the bottom.
    std::size_t newTop = target;
    height = LayOut(target)->height;
    while (newTop > 0) {
        const double above = LayOut(newTop - 1)->height;
        if (height + above > available)
            break;
        height += above;
        --newTop;
    }
    bar->setValue(static_cast<int>(newTop));
}

std::size_t LargeTextView::HitTest(QPoint point) const
{
    const int bottom = std::max(0, viewport()->height() - 1);
    const double pointY = std::clamp(point.y(), 0, bottom);
    double y = kMargin;
    for (std::size_t s = TopSegment(); s < starts_.size(); ++s) {
        const std::unique_ptr<Laid> laid = LayOut(s);
        if (pointY < y + laid->height || s + 1 == starts_.size()) {
            const int lines = laid->layout.lineCount();
            for (int i = 0; i < lines; ++i) {
                const QTextLine line = laid->layout.lineAt(i);
                if (pointY - y < line.y() + line.height() || i + 1 == lines)
                    return laid->start + ByteOffset(laid->bytes, line.xToCursor(point.x() - kMargin));
            }
            return laid->start;
        }
        y += laid->height;
    }
    return text_.size();
}

std::size_t LargeTextView::LineAway(std::size_t offset, int direction)
{
    std::size_t s = SegmentOf(offset);
    std::unique_ptr<Laid> laid = LayOut(s);
    const int index = Utf16Index(laid->bytes, offset - laid->start);
    QTextLine line = laid->layout.lineForTextPosition(index);
    if (!line.isValid())
        line = laid->layout.lineAt(laid->layout.lineCount() - 1);
    if (goalX_ < 0)
        goalX_ = line.cursorToX(index);
    int target = line.lineNumber() + direction;
    if (target < 0) {
        if (s == 0)
            return 0;
        laid = LayOut(--s);
        target = laid->layout.lineCount() - 1;
    } else if (target >= laid->layout.lineCount()) {
        if (s + 1 == starts_.size())
            return text_.size();
        laid = LayOut(++s);
        target = 0;
    }
    return laid->start + ByteOffset(laid->bytes, laid->layout.lineAt(target).xToCursor(goalX_));
}

void LargeTextView::MoveCursor(std::size_t to, bool extend)
{
    cursor_ = to;
    if (!extend)
        anchor_ = to;
    EnsureCursorVisible();
    viewport()->update();
    emit selectionChanged();
}

void LargeTextView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        if (HasSelection()) {
            const std::string_view selected = SelectedText();
            QGuiApplication::clipboard()->setText(
                QString::fromUtf8(selected.data(), static_cast<qsizetype>(selected.size())));
        }
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    bool vertical = false;
    std::size_t to = cursor_;
    switch (event->key()) {
    case Qt::Key_Left:
        to = !extend && HasSelection() ? std::min(anchor_, cursor_) : PreviousChar(cursor_);
        break;
    case Qt::Key_Right:
        to = !extend && HasSelection() ? std::max(anchor_, cursor_) : NextChar(cursor_);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        vertical = true;
        to = LineAway(cursor_, event->key() == Qt::Key_Up ? -1 : 1);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        vertical = true;
        const int direction = event->key() == Qt::Key_PageUp ? -1 : 1;
        QScrollBar* bar = verticalScrollBar();
        for (int i = 0; i < bar->pageStep(); ++i)
            to = LineAway(to, direction);
        bar->setValue(bar->value() + direction * bar->pageStep());
        break;
    }
    case Qt::Key_Home:
        to = control ? 0 : SegmentStart(SegmentOf(cursor_));
        break;
    case Qt::Key_End:
        to = control ? text_.size() : SegmentEnd(SegmentOf(cursor_));
        break;
    default:
        if (ChangesText(event)) {
            emit editRefused();
            event->accept();
            return;
        }
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (!vertical)
        goalX_ = -1;
    MoveCursor(to, extend);
}

void LargeTextView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    goalX_ = -1;
    MoveCursor(HitTest(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void LargeTextView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // Dragging past an edge scrolls a line at a time.
    const QPoint point = event->position().toPoint();
    QScrollBar* bar = verticalScrollBar();
    if (point.y() < 0)
        bar->setValue(bar->value() - 1);
    else if (point.y() >= viewport()->height())
        bar->setValue(bar->value() + 1);
    goalX_ = -1;
    MoveCursor(HitTest(point), true);
}

void LargeTextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const std::size_t at = HitTest(event->position().toPoint());
    std::size_t begin = at;
    std::size_t end = at;
    while (begin > 0 && IsWordByte(text_[begin - 1]))
        --begin;
    while (end < text_.size() && IsWordByte(text_[end]))
        ++end;
    anchor_ = begin;
    MoveCursor(end, true);
}

}  // namespace kestrune
