// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The toolbar: a strip of picture buttons, and below it a strip where their tooltip shows.

#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <array>

class QTimer;

namespace kestrune {

// The toolbar's buttons, left to right.
enum class ToolbarButton { OpenEmail, Parse, PrintText, Setup, PriorEmail, NextEmail, ParseAll };
inline constexpr int kToolbarButtons = 7;

// A picture control with press, click and pointer-movement events and no button behaviour of its
// own: a press shows nothing by itself, and a press released outside gives no click.
class PictureButton : public QLabel {
    Q_OBJECT
public:
    explicit PictureButton(QWidget* parent = nullptr);

signals:
    void pressed();
    void clicked();
    void moved();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool down_ = false;
};

// The pictures of a button: folder, green spot, printer, setup, prior arrow, next arrow,
// 24 x 22 pixels, drawn here; the pressed ones look pushed in.
QPixmap ButtonPicture(ToolbarButton button, bool pressed);

// A grey strip across the main window, heightTwips high, found by name.
QWidget* Strip(QWidget* parent, int heightTwips, const char* name);

// The tooltip of a button.
QString TipTextOf(ToolbarButton button);

// The two strips at the top of the main window. A button shows its pressed picture from press to
// click; its tooltip shows after the pointer has rested a moment and goes some seconds after the
// last movement, on a click, or on a movement over the strips' background.
class Toolbar : public QWidget {
    Q_OBJECT
public:
    explicit Toolbar(QWidget* parent = nullptr);

    void SetButtonsVisible(bool visible);
    void HideTip();

signals:
    void buttonClicked(kestrune::ToolbarButton button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ButtonPress(ToolbarButton button);
    void ButtonClick(ToolbarButton button);
    void ButtonMove(ToolbarButton button);
    void ShowTip();
    void SizeTip();
    PictureButton* Button(ToolbarButton button) const;

    QWidget* buttonStrip_ = nullptr;  // Picture1
    QWidget* tipStrip_ = nullptr;     // Picture2
    std::array<PictureButton*, kToolbarButtons> buttons_{};  // Thebutton
    QLabel* tooltipBox_ = nullptr;     // Yellowbox
    QTimer* tooltipDelay_ = nullptr;   // Timer1: shows the tooltip
    QTimer* tooltipTimeout_ = nullptr;  // Timer2: hides it again
    QString tipText_;  // the tooltip of the button last hovered (TipText)
    int tipLeft_ = 0;  // that button's left edge (TipLeft)
};

}  // namespace kestrune
