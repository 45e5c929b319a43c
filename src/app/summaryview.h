// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The table window's Summary tab: the responses over time and each column's answers as painted
// bar charts, with their counts; the same blocks are printed to a PDF file, and each chart can be
// saved as a PNG image from its context menu.

#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

#include "app/platform/platform.h"
#include "core/status.h"
#include "summary/summary.h"

class QLabel;
class QPainter;
class QVBoxLayout;

namespace kestrune {

// One chart: bars over an axis (time, a histogram) or one bar per answer with its count and its
// share of `total`.
struct ChartData {
    enum class Kind { Columns, Bars };
    Kind kind = Kind::Bars;
    QString title;
    QStringList labels;
    std::vector<std::size_t> counts;
    std::size_t total = 0;  // Bars: the responses a share is of
};

// Paints the chart into `area`; the height it needs at `width` for the font.
void PaintChart(QPainter& painter, const QRect& area, const ChartData& chart, const QColor& bar, const QColor& text);
int ChartHeight(const ChartData& chart, const QFontMetrics& metrics);

// A block of the summary: a heading, lines of figures and the charts under them.
struct SummaryBlock {
    QString name;  // the widgets' object name stem: "SummaryTime", "SummaryColumn3"
    QString heading;
    QStringList lines;
    std::vector<ChartData> charts;
};
// The summary as blocks: the responses and their dates, then a block per column. `shown` says
// which responses were summarised ("6 responses", "2 of 6 responses, filter: red").
std::vector<SummaryBlock> SummaryBlocks(const TableSummary& summary, const QString& shown);

class SummaryChart : public QWidget {
    Q_OBJECT
public:
    SummaryChart(ChartData chart, QWidget* parent = nullptr);
    const ChartData& Data() const { return chart_; }
    // The chart as an image at twice the window's scale, under the lines of title when given.
    QImage Image(const QStringList& title = {}) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void savePngAsked(SummaryChart* chart);

protected:
    void paintEvent(QPaintEvent* event) override;
    // From the mouse, or the Menu key and Shift+F10 while the chart has the focus.
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    ChartData chart_;
};

class SummaryView : public QScrollArea {
    Q_OBJECT
public:
    SummaryView(Platform& platform, QWidget* parent = nullptr);

    // Shows a word while the figures are computed.
    void ShowWorking(const QString& text);
    void Show(std::vector<SummaryBlock> blocks);
    const std::vector<SummaryBlock>& Blocks() const { return blocks_; }
    // The file summarised: a saved chart is named after it, proposed beside it, and titled with it.
    void SetSource(const QString& path) { source_ = path; }

    // Writes the blocks shown to a PDF file: a title, then the blocks, a few charts to a page.
    Status WritePdf(const QString& path, const QString& title) const;

private:
    void SavePng(SummaryChart* chart);

    Platform& platform_;
    QWidget* content_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    std::vector<SummaryBlock> blocks_;
    QString source_;
    CommonDialog pngDialog_;
};

}  // namespace kestrune
