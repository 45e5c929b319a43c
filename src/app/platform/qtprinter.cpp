// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/qtprinter.h"

#include "app/windowtext.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPrinter>
#include <cmath>

namespace kestrune {
namespace {

QString Shown(std::string_view bytes)
{
    return DecodeShown(bytes).text;
}

}  // namespace

QtPrinter::QtPrinter(std::unique_ptr<QPrinter> device) : device_(std::move(device))
{
    font_.setStyleHint(QFont::SansSerif);
    font_.setPointSizeF(10);
    metrics_.emplace(font_, device_.get());
}

QtPrinter::~QtPrinter()
{
    if (painter_.isActive())
        Discard();
}

double QtPrinter::ToDevice(int twips) const
{
    return twips * device_->resolution() / 1440.0;
}

int QtPrinter::ToTwips(double device) const
{
    return static_cast<int>(std::lround(device * 1440.0 / device_->resolution()));
}

int QtPrinter::PageWidth() const
{
    return ToTwips(device_->pageLayout().fullRectPixels(device_->resolution()).width());
}

int QtPrinter::PrintableHeight() const
{
    return ToTwips(device_->pageLayout().paintRectPixels(device_->resolution()).height());
}

int QtPrinter::LineHeight() const
{
    return ToTwips(metrics_->lineSpacing());
}

int QtPrinter::Measure(std::string_view text) const
{
    return ToTwips(metrics_->horizontalAdvance(Shown(text)));
}

bool QtPrinter::Begin()
{
    if (painter_.isActive())
        return true;
    if (!painter_.begin(device_.get()))
        return false;
    painter_.setFont(font_);
    return true;
}

bool QtPrinter::Draw(int x, int y, std::string_view text)
{
    if (!Begin())
        return false;
    painter_.setFont(font_);
    const double ascent = metrics_->ascent();
    painter_.drawText(QPointF(ToDevice(x), ToDevice(y) + ascent), Shown(text));
    return true;
}

bool QtPrinter::NewPage()
{
    return Begin() && device_->newPage();
}

bool QtPrinter::Finish()
{
    // A document with nothing drawn is still a page.
    if (!Begin())
        return false;
    return painter_.end();
}

void QtPrinter::Discard()
{
    device_->abort();
    if (painter_.isActive())
        painter_.end();
}

void QtPrinter::FontChanged(const std::string& name, double points, bool underline, bool bold)
{
    // "Arial" stands for the desktop's sans-serif family, "Courier" for its fixed-pitch one.
    QFont font;
    if (name == "Courier") {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    } else if (name == "Arial") {
        font.setStyleHint(QFont::SansSerif);
        font.setFamily(QStringLiteral("Sans Serif"));
    } else if (!name.empty()) {
        font.setFamily(QString::fromStdString(name));
    }
    font.setPointSizeF(points);
    font.setUnderline(underline);
    font.setBold(bold);
    font_ = font;
    metrics_.emplace(font_, device_.get());  // measured often: made once a font
}

}  // namespace kestrune
