// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/summaryview.h"

#include <QContextMenuEvent>
#include <QDate>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPageSize>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStyle>
#include <QPdfWriter>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "app/converters.h"

namespace kestrune {
namespace {

constexpr int kPad = 4;          // pixels around a chart's parts
constexpr int kColumnsLines = 9;  // the height of an axis chart, in text lines
constexpr int kTicks = 4;         // count labels up the side of an axis chart, at most

QString Count(std::size_t n)
{
    return QLocale().toString(static_cast<qulonglong>(n));
}

// A figure as people read it: whole numbers as they are, others to two decimals at most.
QString NumberText(double value)
{
    const QLocale locale;
    if (std::abs(value) < 1e15 && value == std::floor(value))
        return locale.toString(static_cast<qlonglong>(value));
    QString text = locale.toString(value, 'f', 2);
    const QChar point = locale.decimalPoint().isEmpty() ? QChar(u'.') : locale.decimalPoint().front();
    if (text.contains(point)) {
        while (text.endsWith(QChar(u'0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(1);
    }
    return text;
}

QString Percent(std::size_t count, std::size_t total)
{
    if (total == 0)
        return QString();
    return QLocale().toString(100.0 * static_cast<double>(count) / static_cast<double>(total), 'f', 1) + QChar(u'%');
}

QDate DateOf(std::int32_t day)
{
    return QDate(1970, 1, 1).addDays(day);
}

QString PeriodLabel(std::int32_t day, Period period)
{
    const QDate date = DateOf(day);
    switch (period) {
    case Period::Day: return date.toString(QStringLiteral("d MMM"));
    case Period::Week: return date.toString(QStringLiteral("d MMM"));
    case Period::Month: return date.toString(QStringLiteral("MMM yyyy"));
    case Period::Year: return date.toString(QStringLiteral("yyyy"));
    }
    return QString();
}

QString CountsOf(std::size_t n, const char* one, const char* many)
{
    return Count(n) + QChar(u' ') + QString::fromLatin1(n == 1 ? one : many);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int ChartHeight(const ChartData& chart, const QFontMetrics& metrics)
{
    const int line = metrics.height();
    const int title = chart.title.isEmpty() ? 0 : line + kPad;
    if (chart.kind == ChartData::Kind::Bars)
        return title + static_cast<int>(chart.counts.size()) * (line + kPad) + kPad;
    return title + kColumnsLines * line + line + 2 * kPad;
}

void PaintChart(QPainter& painter, const QRect& area, const ChartData& chart, const QColor& bar, const QColor& text)
{
    painter.save();
    const QFontMetrics metrics = painter.fontMetrics();
    const int line = metrics.height();
    int top = area.top();
    painter.setPen(text);
    if (!chart.title.isEmpty()) {
        const QFont plain = painter.font();
        QFont bold = plain;
        bold.setBold(true);
        painter.setFont(bold);
        painter.drawText(QRect(area.left(), top, area.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(chart.title, Qt::ElideRight, area.width()));
        painter.setFont(plain);
        top += line + kPad;
    }
    const std::size_t most = chart.counts.empty() ? 0 : *std::max_element(chart.counts.begin(), chart.counts.end());

    if (chart.kind == ChartData::Kind::Bars) {
        // Label | bar | count (share)
        int labelWidth = 0, figureWidth = 0;
        std::vector<QString> figures;
        for (std::size_t i = 0; i < chart.counts.size(); ++i) {
            QString figure = Count(chart.counts[i]);
            if (chart.total > 0)
                figure += QStringLiteral("  (") + Percent(chart.counts[i], chart.total) + QChar(u')');
            figureWidth = std::max(figureWidth, metrics.horizontalAdvance(figure));
            figures.push_back(figure);
            labelWidth = std::max(labelWidth, metrics.horizontalAdvance(chart.labels.value(static_cast<int>(i))));
        }
        // A little room over the measure: a printer's font draws a shade wider than it measures.
        labelWidth = std::min(labelWidth + kPad, area.width() * 2 / 5);
        const int barLeft = area.left() + labelWidth + 2 * kPad;
        const int barSpace = std::max(1, area.right() - barLeft - figureWidth - 2 * kPad);
        for (std::size_t i = 0; i < chart.counts.size(); ++i) {
            const QRect row(area.left(), top, area.width(), line);
            const QString label = metrics.elidedText(chart.labels.value(static_cast<int>(i)), Qt::ElideRight, labelWidth);
            painter.setPen(text);
            painter.drawText(QRect(area.left(), top, labelWidth, line), Qt::AlignRight | Qt::AlignVCenter, label);
            const int width = most == 0 ? 0
                                        : std::max(1, static_cast<int>(std::lround(static_cast<double>(barSpace) *
                                                                                   static_cast<double>(chart.counts[i]) /
                                                                                   static_cast<double>(most))));
            painter.fillRect(QRect(barLeft, top + 1, width, line - 2), bar);
            painter.drawText(QRect(barLeft + width + kPad, top, figureWidth + kPad, line), Qt::AlignLeft | Qt::AlignVCenter,
                             figures[i]);
            top = row.bottom() + 1 + kPad;
        }
        painter.restore();
        return;
    }

    // Bars up from an axis; counts up the left, labels under the bars as far as they fit.
    // Counts up the side in round steps (1, 2 or 5 times a power of ten); the top is the step
    // at or above the largest count.
    std::size_t step = 1;
    for (std::size_t power = 1; step * kTicks < most; power *= 10) {
        for (const std::size_t m : {1, 2, 5}) {
            step = m * power;
            if (step * kTicks >= most)
                break;
        }
    }
    const std::size_t axisTop = most == 0 ? 1 : (most + step - 1) / step * step;
    const int axisWidth = metrics.horizontalAdvance(Count(axisTop)) + kPad;
    const int plotLeft = area.left() + axisWidth + kPad;
    const int plotTop = top + line / 2;
    const int plotBottom = top + kColumnsLines * line;
    const int plotWidth = std::max(1, area.right() - plotLeft);
    const int plotHeight = std::max(1, plotBottom - plotTop);
    const QColor rule = QColor(text.red(), text.green(), text.blue(), 60);
    const auto heightOf = [&](std::size_t count) {
        return static_cast<int>(std::lround(static_cast<double>(plotHeight) * static_cast<double>(count) / static_cast<double>(axisTop)));
    };
    for (std::size_t value = 0; value <= axisTop; value += step) {
        const int y = plotBottom - heightOf(value);
        painter.setPen(rule);
        painter.drawLine(plotLeft, y, area.right(), y);
        painter.setPen(text);
        // The 0 stands above the axis, clear of the labels under it.
        const QRect where = value == 0 ? QRect(area.left(), y - line, axisWidth, line) : QRect(area.left(), y - line / 2, axisWidth, line);
        painter.drawText(where, Qt::AlignRight | (value == 0 ? Qt::AlignBottom : Qt::AlignVCenter), Count(value));
    }
    const std::size_t n = chart.counts.size();
    if (n == 0) {
        painter.restore();
        return;
    }
    const double slot = static_cast<double>(plotWidth) / static_cast<double>(n);
    const int gap = slot >= 6 ? std::max(1, static_cast<int>(slot / 6)) : 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int x = plotLeft + static_cast<int>(std::lround(slot * static_cast<double>(i)));
        const int x2 = plotLeft + static_cast<int>(std::lround(slot * static_cast<double>(i + 1)));
        const int h = heightOf(chart.counts[i]);
        painter.fillRect(QRect(x + gap / 2, plotBottom - h, std::max(1, x2 - x - gap), h), bar);
    }
    // Every k-th label, so that none overlaps the next.
    int widest = 0;
    for (const QString& label : chart.labels)
        widest = std::max(widest, metrics.horizontalAdvance(label));
    const auto every = static_cast<std::size_t>(std::max(1.0, std::ceil((widest + 2 * kPad) / slot)));
    painter.setPen(text);
    for (std::size_t i = 0; i < n; i += every) {
        const int centre = plotLeft + static_cast<int>(std::lround(slot * (static_cast<double>(i) + 0.5)));
        const int width = widest + 2 * kPad;
        QRect where(centre - width / 2, plotBottom + kPad / 2, width, line);
        if (where.right() > area.right())
            where.moveRight(area.right());
        painter.drawText(where, Qt::AlignHCenter | Qt::AlignTop, chart.labels.value(static_cast<int>(i)));
    }
    painter.restore();
}

// ---------------------------------------------------------------------------------------------

std::vector<SummaryBlock> SummaryBlocks(const TableSummary& summary, const QString& shown)
{
    std::vector<SummaryBlock> blocks;
    SummaryBlock when;
    when.name = QStringLiteral("SummaryTime");
    when.heading = shown;
    if (summary.dateColumn < 0 || static_cast<std::size_t>(summary.dateColumn) >= summary.columns.size()) {
        when.lines << (summary.responses == 0 ? QStringLiteral("No responses to summarise.")
                                              : QStringLiteral("No dates: no column is headed Date or Received, and none holds dates."));
    } else {
        const QString column = FromUtf8(summary.columns[static_cast<std::size_t>(summary.dateColumn)].heading);
        const Period period = PeriodFor(summary.perDay);
        const std::vector<DayCount> counts = CountsPer(summary.perDay, period);
        if (counts.empty()) {
            when.lines << QStringLiteral("No date in the column \"%1\" can be read.").arg(column);
        } else {
            const QLocale locale;
            const QString first = locale.toString(DateOf(summary.perDay.front().day), QLocale::ShortFormat);
            const QString last = locale.toString(DateOf(summary.perDay.back().day), QLocale::ShortFormat);
            when.lines << QStringLiteral("Dates from the column \"%1\": %2 to %3.").arg(column, first, last);
            ChartData chart;
            chart.kind = ChartData::Kind::Columns;
            chart.title = period == Period::Day    ? QStringLiteral("Responses per day")
                          : period == Period::Week  ? QStringLiteral("Responses per week (from Monday)")
                          : period == Period::Month ? QStringLiteral("Responses per month")
                                                    : QStringLiteral("Responses per year");
            for (const DayCount& c : counts) {
                chart.labels << PeriodLabel(c.day, period);
                chart.counts.push_back(c.count);
            }
            when.charts.push_back(std::move(chart));
        }
        if (summary.undated > 0)
            when.lines << QStringLiteral("%1 without a date that can be read.").arg(CountsOf(summary.undated, "response", "responses"));
    }
    blocks.push_back(std::move(when));

    for (std::size_t k = 0; k < summary.columns.size(); ++k) {
        const ColumnSummary& c = summary.columns[k];
        SummaryBlock block;
        block.name = QStringLiteral("SummaryColumn%1").arg(k);
        block.heading = FromUtf8(c.heading);
        QString filled = QStringLiteral("Filled by %1 of %2 (%3); %4.")
                             .arg(Count(c.filled), CountsOf(summary.responses, "response", "responses"),
                                  Percent(c.filled, summary.responses).isEmpty() ? QStringLiteral("-") : Percent(c.filled, summary.responses),
                                  CountsOf(c.distinct, "distinct answer", "distinct answers"));
        block.lines << filled;
        if (c.numbers) {
            const NumberFigures& n = *c.numbers;
            block.lines << QStringLiteral("%1: minimum %2, maximum %3, mean %4, median %5.")
                               .arg(CountsOf(n.count, "number", "numbers"), NumberText(n.min), NumberText(n.max), NumberText(n.mean), NumberText(n.median));
        }
        if (c.fewValues) {
            ChartData chart;
            chart.kind = ChartData::Kind::Bars;
            chart.title = c.distinct > c.top.size() ? QStringLiteral("The %1 most frequent answers").arg(c.top.size())
                                                    : QStringLiteral("Answers");
            chart.total = c.filled;
            for (const ValueCount& v : c.top) {
                chart.labels << FromUtf8(v.value);
                chart.counts.push_back(v.count);
            }
            block.charts.push_back(std::move(chart));
        } else if (!c.top.empty() && c.top.front().count > 1) {
            QStringList most;
            for (std::size_t i = 0; i < c.top.size() && i < 3 && c.top[i].count > 1; ++i)
                most << QStringLiteral("%1 (%2)").arg(FromUtf8(c.top[i].value), Count(c.top[i].count));
            block.lines << QStringLiteral("Answers mostly differ; given more than once: %1.").arg(most.join(QStringLiteral(", ")));
        } else if (c.filled > 1) {
            block.lines << QStringLiteral("Every answer differs.");
        }
        if (c.numbers && c.numbers->bins.size() > 1) {
            ChartData chart;
            chart.kind = ChartData::Kind::Columns;
            chart.title = QStringLiteral("Histogram");
            const bool single = c.numbers->integers && c.numbers->bins.front().to - c.numbers->bins.front().from == 1;
            for (const HistogramBin& b : c.numbers->bins) {
                chart.labels << (single ? NumberText(b.from) : NumberText(b.from) + QChar(0x2013) + NumberText(b.to));
                chart.counts.push_back(b.count);
            }
            block.charts.push_back(std::move(chart));
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// ---------------------------------------------------------------------------------------------

SummaryChart::SummaryChart(ChartData chart, QWidget* parent) : QWidget(parent), chart_(std::move(chart))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(QStringLiteral("Right-click to save the chart as a PNG image"));
}

QSize SummaryChart::sizeHint() const
{
    return QSize(fontMetrics().averageCharWidth() * 60, ChartHeight(chart_, fontMetrics()));
}

QSize SummaryChart::minimumSizeHint() const
{
    return QSize(fontMetrics().averageCharWidth() * 30, ChartHeight(chart_, fontMetrics()));
}

void SummaryChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    PaintChart(painter, rect(), chart_, palette().color(QPalette::Highlight), palette().color(QPalette::WindowText));
    if (hasFocus()) {
        // Where the keyboard is: the Menu key saves this chart.
        QStyleOptionFocusRect option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

QImage SummaryChart::Image(const QStringList& title) const
{
    const qreal scale = 2 * devicePixelRatioF();
    const int line = fontMetrics().height();
    const int titleHeight = title.isEmpty() ? 0 : line * int(title.size()) + line / 2;
    QImage image(QSize(width(), height() + titleHeight) * scale, QImage::Format_ARGB32);
    image.setDevicePixelRatio(scale);
    image.fill(palette().color(QPalette::Window));
    QPainter painter(&image);
    QFont bold = font();
    bold.setBold(true);
    painter.setPen(palette().color(QPalette::WindowText));
    for (int i = 0; i < title.size(); ++i) {
        painter.setFont(i == 0 ? bold : font());
        painter.drawText(QRect(0, i * line, width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(title[i], Qt::ElideRight, width()));
    }
    painter.setFont(font());
    PaintChart(painter, QRect(QPoint(0, titleHeight), size()), chart_, palette().color(QPalette::Highlight),
               palette().color(QPalette::WindowText));
    return image;
}

void SummaryChart::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* save = menu.addAction(QStringLiteral("Save Chart as &PNG..."));
    save->setObjectName(QStringLiteral("mnuSaveChartPng"));
    const QPoint at = event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : mapToGlobal(QPoint(0, 0));
    if (menu.exec(at) == save)
        emit savePngAsked(this);
}

// ---------------------------------------------------------------------------------------------

SummaryView::SummaryView(Platform& platform, QWidget* parent) : QScrollArea(parent), platform_(platform)
{
    setObjectName(QStringLiteral("SummaryView"));
    setWidgetResizable(true);
    setFrameShape(QFrame::StyledPanel);
    ShowWorking(QString());
}

void SummaryView::ShowWorking(const QString& text)
{
    blocks_.clear();
    content_ = new QWidget;
    layout_ = new QVBoxLayout(content_);
    auto* label = new QLabel(text, content_);
    label->setObjectName(QStringLiteral("SummaryWorking"));
    layout_->addWidget(label);
    layout_->addStretch(1);
    setWidget(content_);  // the old content is deleted
}

void SummaryView::Show(std::vector<SummaryBlock> blocks)
{
    blocks_ = std::move(blocks);
    content_ = new QWidget;
    content_->setBackgroundRole(QPalette::Base);
    content_->setAutoFillBackground(true);
    layout_ = new QVBoxLayout(content_);
    const int space = fontMetrics().height();
    layout_->setSpacing(kPad);
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        const SummaryBlock& block = blocks_[b];
        auto* heading = new QLabel(block.heading, content_);
        heading->setObjectName(block.name);
        heading->setTextFormat(Qt::PlainText);
        QFont bold = heading->font();
        bold.setBold(true);
        bold.setPointSizeF(bold.pointSizeF() * (b == 0 ? 1.4 : 1.15));
        heading->setFont(bold);
        if (b > 0)
            layout_->addSpacing(space);
        layout_->addWidget(heading);
        auto* lines = new QLabel(block.lines.join(QChar(u'\n')), content_);
        lines->setObjectName(block.name + QStringLiteral("Figures"));
        lines->setTextFormat(Qt::PlainText);
        lines->setWordWrap(true);
        lines->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout_->addWidget(lines);
        for (std::size_t i = 0; i < block.charts.size(); ++i) {
            auto* chart = new SummaryChart(block.charts[i], content_);
            chart->setObjectName(block.name + QStringLiteral("Chart%1").arg(i));
            chart->setProperty("blockHeading", block.heading);
            // Reached by Tab, so that the Menu key offers to save it.
            chart->setFocusPolicy(Qt::StrongFocus);
            chart->setAccessibleName(block.heading + QStringLiteral(": ") + block.charts[i].title);
            // Answers' bars read best beside their labels, and a histogram's few bars close
            // together: not across a wide window. The time chart takes the width its days need.
            if (block.name != QStringLiteral("SummaryTime"))
                chart->setMaximumWidth(chart->fontMetrics().averageCharWidth() * 110);
            connect(chart, &SummaryChart::savePngAsked, this, &SummaryView::SavePng);
            layout_->addWidget(chart);
        }
    }
    layout_->addStretch(1);
    setWidget(content_);
}

void SummaryView::SavePng(SummaryChart* chart)
{
    // Named after the file and the column, beside the file, and titled with what it shows.
    const QFileInfo source(source_);
    const bool overTime = chart->objectName().startsWith(QStringLiteral("SummaryTime"));
    const QString what = overTime ? QStringLiteral("responses over time") : chart->property("blockHeading").toString();
    QString name = (source_.isEmpty() ? QStringLiteral("Summary") : source.completeBaseName()) + QStringLiteral(" - ") + what;
    static const QString kNotInNames = QStringLiteral("/\\:*?\"<>|");
    for (QChar& c : name)
        if (kNotInNames.contains(c) || c.unicode() < 0x20)
            c = QLatin1Char('_');
    pngDialog_.Flags = 0;
    pngDialog_.Filter = QStringLiteral("PNG images (*.png)|*.png");
    if (!source_.isEmpty() && pngDialog_.InitDir.isEmpty())
        pngDialog_.InitDir = source.absolutePath();
    pngDialog_.FileName = name + QStringLiteral(".png");
    if (!platform_.ShowSave(pngDialog_))
        return;
    QString chosen = pngDialog_.FileName;
    if (QFileInfo(chosen).suffix().isEmpty())
        chosen += QStringLiteral(".png");
    QStringList title;
    title << (source_.isEmpty() ? what : source.fileName() + QStringLiteral(": ") + what);
    if (!blocks_.empty()) {
        // What was summarised (the filter with it); for the time chart, the dates it spans.
        title << blocks_.front().heading;
        if (overTime)
            for (const QString& line : blocks_.front().lines)
                if (line.startsWith(QStringLiteral("Dates from")))
                    title << line;
    }
    if (!chart->Image(title).save(chosen, "PNG"))
        platform_.MsgBox(QStringLiteral("Cannot save %1: the image could not be written.").arg(chosen), MsgIcon::Warning);
}

Status SummaryView::WritePdf(const QString& path, const QString& title) const
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    writer.setResolution(144);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Kestrune"));
    QPainter painter;
    if (!painter.begin(&writer))
        return Status::FromErrno(EACCES, "the file cannot be written");
    QFont font(QStringLiteral("Sans Serif"), 10);
    font.setStyleHint(QFont::SansSerif);
    painter.setFont(font);
    const QRect page = painter.viewport();
    const QColor bar(0x30, 0x6E, 0xC8), text(Qt::black);
    int y = 0;
    auto heightOf = [&](const QString& t, const QFont& f) {
        return QFontMetrics(f, &writer).boundingRect(QRect(0, 0, page.width(), 100000), Qt::TextWordWrap, t).height();
    };
    auto drawText = [&](const QString& t, const QFont& f) {
        painter.setFont(f);
        const int h = heightOf(t, f);
        painter.drawText(QRect(0, y, page.width(), h), Qt::TextWordWrap, t);
        y += h;
    };
    QFont big = font;
    big.setBold(true);
    big.setPointSizeF(14);
    QFont bold = font;
    bold.setBold(true);
    bold.setPointSizeF(11);
    painter.setPen(text);
    drawText(title, big);
    y += QFontMetrics(font, &writer).height();
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        const SummaryBlock& block = blocks_[b];
        const QString lines = block.lines.join(QChar(u'\n'));
        const QFontMetrics metrics(font, &writer);
        int need = heightOf(block.heading, bold) + heightOf(lines, font);
        for (const ChartData& chart : block.charts)
            need += ChartHeight(chart, metrics) + metrics.height() / 2;
        // A block starts a page when it does not fit on what is left of this one.
        if (y > 0 && y + need > page.height()) {
            if (!writer.newPage())
                return Status::FromErrno(EIO, "a page could not be added");
            y = 0;
        }
        drawText(block.heading, bold);
        drawText(lines, font);
        painter.setFont(font);
        for (const ChartData& chart : block.charts) {
            const int h = ChartHeight(chart, metrics);
            if (y + h > page.height()) {
                writer.newPage();
                y = 0;
            }
            y += metrics.height() / 4;
            PaintChart(painter, QRect(0, y, std::min(page.width(), metrics.averageCharWidth() * 90), h), chart, bar, text);
            y += h + metrics.height() / 4;
        }
        y += metrics.height();
    }
    if (!painter.end())
        return Status::FromErrno(EIO, "the file could not be finished");
    if (QFileInfo(path).size() == 0)
        return Status::FromErrno(EIO, "the file is empty");
    return Status();
}

}  // namespace kestrune
