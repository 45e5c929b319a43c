// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/toolbar.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTimer>
#include <QVBoxLayout>

#include "app/twips.h"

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

// Parse All: three green spots in a row, many responses at once.
void DrawStack(QPainter& p)
{
    p.setPen(QColor(0, 96, 0));
    p.setBrush(QColor(32, 176, 48));
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(6 + i * 6, 11), 3.5, 3.5);
}

}  // namespace

QPixmap ButtonPicture(ToolbarButton button, bool pressed)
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
    switch (button) {
    case ToolbarButton::OpenEmail:
        DrawFolder(p);
        break;
    case ToolbarButton::Parse:
        DrawSpot(p);
        break;
    case ToolbarButton::PrintText:
        DrawPrinter(p);
        break;
    case ToolbarButton::Setup:
        DrawSetup(p);
        break;
    case ToolbarButton::PriorEmail:
        DrawArrow(p, false);
        break;
    case ToolbarButton::NextEmail:
        DrawArrow(p, true);
        break;
    case ToolbarButton::ParseAll:
        DrawStack(p);
        break;
    }
    return picture;
}

QString TipTextOf(ToolbarButton button)
{
    switch (button) {
    case ToolbarButton::OpenEmail:
        return QStringLiteral("Open Email File");
    case ToolbarButton::Parse:
        return QStringLiteral("Parse ");
    case ToolbarButton::PrintText:
        return QStringLiteral("Print Extract File");
    case ToolbarButton::Setup:
        return QStringLiteral("Setup");
    case ToolbarButton::PriorEmail:
        return QStringLiteral("Prior Email File");
    case ToolbarButton::NextEmail:
        return QStringLiteral("Next Email File");
    case ToolbarButton::ParseAll:
        return QStringLiteral("Parse All");
    }
    return QString();
}

namespace {

constexpr int kToolbarHeight = 420;
constexpr int kTipStripHeight = 300;
constexpr int kButtonLeft = 60;
constexpr int kButtonTop = 30;
constexpr int kButtonWidth = 360;
constexpr int kButtonHeight = 330;
constexpr int kTipTop = 15;
constexpr int kTipHeight = 240;
constexpr int kTipWidthMore = 72;
constexpr int kTipDelay = 600;     // ms before the tooltip shows
constexpr int kTipTimeout = 3600;  // ms after the last movement before it goes
const QColor kTipYellow(255, 255, 128);

const char* const kButtonNames[kToolbarButtons] = {"openEmailButton", "parseButton", "printTextButton",
                                                   "setupButton",     "priorEmailButton", "nextEmailButton",
                                                   "parseAllButton"};

}  // namespace

QWidget* Strip(QWidget* parent, int heightTwips, const char* name)
{
    auto* strip = new QWidget(parent);
    strip->setObjectName(QLatin1String(name));
    strip->setFixedHeight(Twips(heightTwips));
    strip->setAutoFillBackground(true);
    QPalette palette = strip->palette();
    palette.setColor(QPalette::Window, QColor(192, 192, 192));
    strip->setPalette(palette);
    return strip;
}

Toolbar::Toolbar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("toolbar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buttonStrip_ = Strip(this, kToolbarHeight, "buttonStrip");
    tipStrip_ = Strip(this, kTipStripHeight, "tipStrip");
    layout->addWidget(buttonStrip_);
    layout->addWidget(tipStrip_);

    // Edge to edge from the left of the strip.
    for (int i = 0; i < kToolbarButtons; ++i) {
        const auto id = static_cast<ToolbarButton>(i);
        auto* button = new PictureButton(buttonStrip_);
        button->setObjectName(QLatin1String(kButtonNames[i]));
        button->setGeometry(Twips(kButtonLeft + i * kButtonWidth), Twips(kButtonTop), Twips(kButtonWidth),
                            Twips(kButtonHeight));
        button->setPixmap(ButtonPicture(id, false));
        connect(button, &PictureButton::pressed, this, [this, id] { ButtonPress(id); });
        connect(button, &PictureButton::clicked, this, [this, id] { ButtonClick(id); });
        connect(button, &PictureButton::moved, this, [this, id] { ButtonMove(id); });
        buttons_[static_cast<std::size_t>(i)] = button;
    }

    tooltipBox_ = new QLabel(tipStrip_);
    tooltipBox_->setObjectName(QStringLiteral("tooltipBox"));
    tooltipBox_->setAutoFillBackground(true);
    QPalette palette = tooltipBox_->palette();
    palette.setColor(QPalette::Window, kTipYellow);
    tooltipBox_->setPalette(palette);
    tooltipBox_->setFrameShape(QFrame::Box);
    tooltipBox_->setLineWidth(1);
    tooltipBox_->setAlignment(Qt::AlignCenter);
    tooltipBox_->setGeometry(0, Twips(kTipTop), 0, Twips(kTipHeight));
    tooltipBox_->hide();

    tooltipDelay_ = new QTimer(this);
    tooltipDelay_->setObjectName(QStringLiteral("tooltipDelay"));
    tooltipDelay_->setInterval(kTipDelay);
    tooltipTimeout_ = new QTimer(this);
    tooltipTimeout_->setObjectName(QStringLiteral("tooltipTimeout"));
    tooltipTimeout_->setInterval(kTipTimeout);
    connect(tooltipDelay_, &QTimer::timeout, this, &Toolbar::ShowTip);
    connect(tooltipTimeout_, &QTimer::timeout, this, &Toolbar::HideTip);

    // Moving over the strips' background takes the tooltip away.
    for (QWidget* strip : {buttonStrip_, tipStrip_}) {
        strip->setMouseTracking(true);
        strip->installEventFilter(this);
    }
}

PictureButton* Toolbar::Button(ToolbarButton button) const
{
    return buttons_[static_cast<std::size_t>(button)];
}

void Toolbar::ShowTip()
{
    if (tooltipBox_->isVisible())
        return;
    SizeTip();
    tooltipBox_->move(tipLeft_, tooltipBox_->y());
    tooltipBox_->show();
}

void Toolbar::SizeTip()
{
    tooltipBox_->setText(tipText_);
    tooltipBox_->resize(QFontMetrics(tipStrip_->font()).horizontalAdvance(tipText_) + Twips(kTipWidthMore),
                        tooltipBox_->height());
}

void Toolbar::HideTip()
{
    tooltipBox_->hide();
    tooltipDelay_->stop();
}

bool Toolbar::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == buttonStrip_ || watched == tipStrip_) && event->type() == QEvent::MouseMove)
        HideTip();
    return QWidget::eventFilter(watched, event);
}

void Toolbar::ButtonPress(ToolbarButton button)
{
    Button(button)->setPixmap(ButtonPicture(button, true));
}

void Toolbar::ButtonClick(ToolbarButton button)
{
    Button(button)->setPixmap(ButtonPicture(button, false));
    Button(button)->repaint();  // the normal picture shows before the command runs
    emit buttonClicked(button);
    HideTip();
}

void Toolbar::ButtonMove(ToolbarButton button)
{
    if (!tooltipDelay_->isActive())
        tooltipDelay_->start();
    tooltipTimeout_->start();  // restarts: the tooltip goes some time after the last movement
    tipText_ = TipTextOf(button);
    tipLeft_ = Button(button)->x();
    if (tooltipBox_->x() == tipLeft_)
        return;
    tooltipBox_->move(tipLeft_, tooltipBox_->y());
    SizeTip();
}

void Toolbar::SetButtonsVisible(bool visible)
{
    for (PictureButton* button : buttons_)
        button->setVisible(visible);
}

}  // namespace kestrune
