#pragma once
// The toolbar's picture buttons and the pictures they swap.

#include <QLabel>
#include <QPixmap>

namespace kestrune {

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

// The pictures of button i (0 to 5): folder, green spot, printer, setup, prior arrow, next arrow,
// 24 x 22 pixels, drawn here; the pressed ones look pushed in.
QPixmap ButtonPicture(int index, bool pressed);

}  // namespace kestrune
