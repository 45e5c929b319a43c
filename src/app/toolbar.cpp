#include "app/toolbar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace kestrune {

PictureButton::PictureButton(QWidget* parent) : QLabel(parent)
{
    setMouseTracking(true);
    setAlignment(Qt::AlignCenter);
}

void PictureButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        down_ = true;
        emit pressed();
    }
}

void PictureButton::mouseReleaseEvent(QMouseEvent* event)
{
    const bool inside = rect().contains(event->position().toPoint());
    if (down_ && inside && (event->button() == Qt::LeftButton || event->button() == Qt::RightButton))
        emit clicked();
    down_ = false;
}

void PictureButton::mouseMoveEvent(QMouseEvent* event)
{
    // Taken here: passed on, the strip below would take it as a movement over its background.
    event->accept();
    emit moved();
}

namespace {

constexpr int kWidth = 24;
constexpr int kHeight = 22;

void DrawFolder(QPainter& p)
{
    p.setPen(QColor(96, 72, 0));
    p.setBrush(QColor(240, 200, 64));
    p.drawPolygon(QPolygonF({{3, 6}, {9, 6}, {11, 8}, {20, 8}, {20, 17}, {3, 17}}));
    p.setBrush(QColor(255, 224, 112));
    p.drawPolygon(QPolygonF({{3, 17}, {6, 10}, {22, 10}, {19, 17}}));
}

void DrawSpot(QPainter& p)
{
    p.setPen(QColor(0, 96, 0));
    p.setBrush(QColor(32, 176, 48));
    p.drawEllipse(QPointF(12, 11), 6.5, 6.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(160, 240, 160));
    p.drawEllipse(QPointF(10, 9), 2, 2);
}

void DrawPrinter(QPainter& p)
{
    p.setPen(QColor(48, 48, 48));
    p.setBrush(Qt::white);
    p.drawRect(7, 3, 10, 6);  // paper going in
    p.setBrush(QColor(150, 150, 150));
    p.drawRect(3, 9, 18, 7);  // the body
    p.setBrush(Qt::white);
    p.drawRect(7, 14, 10, 5);  // paper coming out
    p.setPen(QColor(32, 160, 32));
    p.drawPoint(18, 11);
}

void DrawSetup(QPainter& p)
{
    // Three sliders.
    p.setPen(QColor(48, 48, 48));
    for (int i = 0; i < 3; ++i)
        p.drawLine(4, 6 + i * 5, 20, 6 + i * 5);
    p.setBrush(QColor(64, 96, 200));
    const int knobs[] = {14, 7, 11};
    for (int i = 0; i < 3; ++i)
        p.drawRect(knobs[i] - 2, 4 + i * 5, 4, 4);
}

void DrawArrow(QPainter& p, bool forward)
{
    p.setPen(QColor(0, 0, 96));
    p.setBrush(QColor(48, 96, 224));
    QPolygonF arrow({{4, 9}, {12, 9}, {12, 4}, {20, 11}, {12, 18}, {12, 13}, {4, 13}});
    if (!forward) {
        for (QPointF& point : arrow)
            point.setX(kWidth - point.x());
    }
    p.drawPolygon(arrow);
}

}  // namespace

QPixmap ButtonPicture(int index, bool pressed)
{
    QPixmap picture(kWidth, kHeight);
    picture.fill(pressed ? QColor(160, 160, 160) : QColor(192, 192, 192));
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // Raised when up, sunken and shifted by a pixel when pressed.
    p.setPen(pressed ? QColor(96, 96, 96) : Qt::white);
    p.drawLine(0, 0, kWidth - 1, 0);
    p.drawLine(0, 0, 0, kHeight - 1);
    p.setPen(pressed ? Qt::white : QColor(96, 96, 96));
    p.drawLine(kWidth - 1, 0, kWidth - 1, kHeight - 1);
    p.drawLine(0, kHeight - 1, kWidth - 1, kHeight - 1);
    if (pressed)
        p.translate(1, 1);
    switch (index) {
    case 0:
        DrawFolder(p);
        break;
    case 1:
        DrawSpot(p);
        break;
    case 2:
        DrawPrinter(p);
        break;
    case 3:
        DrawSetup(p);
        break;
    case 4:
        DrawArrow(p, false);
        break;
    default:
        DrawArrow(p, true);
        break;
    }
    return picture;
}

}  // namespace kestrune
