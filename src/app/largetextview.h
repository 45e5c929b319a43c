// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A read-only view of a text of megabytes that lays out only the lines on screen.
//
// A text box builds and lays out a block for every line, which for an e-mail of 10 MB takes
// seconds and hundreds of megabytes. This view keeps the text as one UTF-8 string and an index
// of segments: each line cut, between characters, into pieces as long as the view is wide (after
// a "&" or a space where one is near, as word wrap would), so a line of megabytes is never laid
// out whole and the vertical scroll bar counts screen lines. A segment that still does not fit
// (wide characters, tabs) wraps within itself. The selection is a byte range of the text.

#include <QAbstractScrollArea>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

class LargeTextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Characters in a segment while the view has no width yet, and the least and most ever.
    static constexpr std::size_t kDefaultColumns = 256;
    static constexpr std::size_t kMinColumns = 16;
    static constexpr std::size_t kMaxColumns = 1024;

    explicit LargeTextView(QWidget* parent = nullptr);
    ~LargeTextView() override;

    // The text: UTF-8, LF line ends. Setting it selects nothing and shows its start.
    void SetText(std::string text);
    const std::string& Text() const { return text_; }
    void Clear() { SetText(std::string()); }

    // The selection runs from the anchor to the cursor; both are byte offsets into Text(), moved
    // back to the start of the character they fall in.
    void Select(std::size_t anchor, std::size_t cursor);
    void SelectAll();
    std::size_t Anchor() const { return anchor_; }
    std::size_t Cursor() const { return cursor_; }
    bool HasSelection() const { return anchor_ != cursor_; }
    std::string_view SelectedText() const;

    std::size_t SegmentCount() const { return starts_.size(); }
    // The first segment on screen.
    std::size_t TopSegment() const;
    // Scrolls so the cursor is on screen.
    void EnsureCursorVisible();

signals:
    void textChanged();
    void selectionChanged();
    // A key that would change the text: this view does not edit.
    void editRefused();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Laid;
    void BuildIndex();
    // Builds the index again for the view's width, keeping the first line on screen.
    void FitToWidth();
    // Segment i: its bytes without the line break that may end it.
    std::size_t SegmentStart(std::size_t i) const { return starts_[i]; }
    std::size_t SegmentEnd(std::size_t i) const;
    std::size_t SegmentOf(std::size_t offset) const;
    std::unique_ptr<Laid> LayOut(std::size_t segment) const;
    double LayoutWidth() const;
    void UpdateScrollBar();
    std::size_t HitTest(QPoint point) const;
    std::size_t CharStart(std::size_t offset) const;
    std::size_t NextChar(std::size_t offset) const;
    std::size_t PreviousChar(std::size_t offset) const;
    // The offset one visual line above (-1) or below (+1) the cursor, at goalX_.
    std::size_t LineAway(std::size_t offset, int direction);
    void MoveCursor(std::size_t to, bool extend);

    std::string text_;
    std::vector<std::size_t> starts_{0};  // where each segment starts, ascending
    std::size_t columns_ = 0;             // characters a segment holds at most; 0: not sized yet
    std::size_t anchor_ = 0;
    std::size_t cursor_ = 0;
    double goalX_ = -1;  // the column Up and Down keep, in pixels; negative: the cursor's own
};

}  // namespace kestrune
