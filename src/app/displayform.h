// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The table view of an extract file: the "Data Display" window, its grid, the filter box above
// it, sorting by a column heading, find, copy, the record form and saving as a spreadsheet.

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/platform.h"
#include "app/tableorder.h"
#include "extract/extractreader.h"
#include "extract/tableformats.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTabBar;
class QTableView;

namespace kestrune {

struct Mainmodule;
class Recordform;
class SummaryIndex;
class SummaryView;
struct SummaryBlock;

// The grid's content, read straight from an ExtractTable without copying it. Model row r shows
// table row SourceRow(r): the rows in file order, or as sorted and filtered (SetView). The
// headings are the horizontal header; the vertical header numbers each record as it stands in
// the file. The table may still be filling; the model shows the rows it has been told about
// (ShowRowsRead).
class ExtractTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ExtractTableModel(QObject* parent = nullptr);

    // Shows `table` with `headings`, none of its rows yet, in file order.
    void SetTable(std::shared_ptr<const ExtractTable> table, const Headings& headings);
    // Shows every row and column the table holds now (file order only).
    void ShowRowsRead();
    // Shows these table rows in this order; with fileOrder, every row in file order instead.
    void SetView(RowList rows, bool fileOrder);

    int SourceRow(int row) const;
    // The table rows shown, in their order.
    RowList ShownRows() const;
    // Rows the table holds, whether shown or not.
    int TableRows() const { return tableRows_; }
    const std::shared_ptr<const ExtractTable>& Table() const { return table_; }

    // A cell's text as stored (line breaks as CR LF); empty past the end of a short row.
    QString CellText(int row, int column) const;
    QString HeadingText(int column) const;
    QStringList HeadingTexts() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<const ExtractTable> table_;
    Headings headings_;
    int tableRows_ = 0;
    int columns_ = 0;
    bool fileOrder_ = true;
    RowList view_;
    // The grid asks for a row's cells one after another; the row's cells are found once.
    mutable int cachedRow_ = -1;
    mutable std::vector<std::string_view> cachedCells_;
};

class Displayform : public QWidget {
    Q_OBJECT
public:
    Displayform(Mainmodule& state, Platform& platform, QWidget* parent = nullptr);
    ~Displayform() override;

    // Size and place the window (its QMdiSubWindow frame when it has one), centred near the top
    // of the screen, and set the fonts; run when the window is created.
    void RunOpeningSteps();

    // Shows the extract file at path (bytes, as the file system names it): fills
    // Mainmodule::ColumnHeadings from the header file at once and reads the records on a worker
    // thread, so the window stays responsive. When the read ends the caption names the file (when
    // it opened), the grid shows the records (those before a failure too) in file order, filtered
    // by the filter box's text, its columns are sized, and tableLoaded(ok) follows; ok says
    // whether the window should be brought forward: false when the file could not be read or a
    // record ends in a lone opening quote. A newer call, or closing the window, drops a read under
    // way without a signal.
    void ShowExtractTable(const std::string& path);

    // True while a read is under way.
    bool IsLoading() const { return load_ != nullptr; }
    // True while a read, a sort, a filter run or a save is under way.
    bool IsBusy() const { return load_ || sortStop_ || filterStop_ || saving_; }
    ExtractTableModel* Model() const { return model_; }
    // The table's menu, which the main window shows while this window is active.
    QMenu* Menu() const { return mnuTable; }

    // The Summary tab beside the grid: the figures of the records shown, computed on a worker
    // when the tab is open and again after each change of the filter.
    void ShowSummaryTab(bool summary);
    SummaryView* Summary() const { return summaryView_; }
    // True while the summary is computed.
    bool IsSummarising() const { return summaryStop_ != nullptr; }

signals:
    void tableLoaded(bool ok);
    // A sort or filter has been applied to the grid.
    void rowsShown();
    // Save As CSV or Excel has ended: the file is whole, or (with a message) as it was.
    void saveEnded(bool ok);
    // Something to say in the status bar.
    void statusMessage(const QString& text);
    // The Summary tab shows the figures of the records shown now.
    void summaryShown();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenu();
    void LayOut();
    void SetColumnWidths();
    void LoadEnded();
    void DropLoad();

    // A click on a heading: ascending, then descending, then file order again.
    void HeadingClicked(int column);
    void StartSort();
    void StartFilter();
    void CancelJobs();
    // Shows the rows as sorted and filtered now.
    void ShowView();
    void ShowCount();

    void CopyCells();
    void Find(bool ask);
    void ShowRecord(int row);
    void SaveAs(const TableFormat& format);
    void SaveEnded(const QString& chosen, const Status& saved);
    // The Summary tab.
    void StartSummary();
    void ShowSummary(const std::vector<SummaryBlock>& blocks, const std::shared_ptr<const ExtractTable>& table,
                     const RowFilter& filter);
    void SaveSummaryPdf();
    void WriteSummaryPdf(const QString& chosen);
    struct SaveJob;
    bool saving_ = false;
    // The whole records behind the rows shown, read again from the file for one command.
    class Records;

    Mainmodule& state_;
    Platform& platform_;
    QLineEdit* FilterBox = nullptr;  // found by name
    QLabel* FilterCount = nullptr;
    QTableView* Thegrid = nullptr;
    ExtractTableModel* model_ = nullptr;
    QMenu* mnuTable = nullptr;
    QAction* mnuCopy = nullptr;
    QAction* mnuFind = nullptr;
    QAction* mnuFindNext = nullptr;
    QAction* mnuRecord = nullptr;
    std::vector<QAction*> mnuSaveAs;  // one for each format of TableFormats() the window offers
    QAction* mnuSaveSummaryPdf = nullptr;
    QTabBar* ViewTabs = nullptr;  // Records | Summary
    SummaryView* summaryView_ = nullptr;
    QPointer<Recordform> recordform_;

    std::string path_;  // the file shown
    int sortColumn_ = -1;
    bool sortDescending_ = false;
    RowList sorted_;     // the rows sorted; empty: file order
    RowFilter filter_;   // the filter applied
    RowList kept_;       // with a filter: the rows it keeps, in file order
    std::shared_ptr<std::atomic<bool>> sortStop_, filterStop_;  // the runs under way
    std::shared_ptr<std::atomic<bool>> summaryStop_;            // the summary under way
    // What the summary shown is of; a filter or file since makes it old.
    const ExtractTable* summaryTable_ = nullptr;
    RowFilter summaryFilter_;
    bool summaryCurrent_ = false;
    // The summary of every row, kept for when the filter is cleared.
    std::weak_ptr<const ExtractTable> wholeSummaryOf_;
    std::shared_ptr<const std::vector<SummaryBlock>> wholeSummary_;
    // The index of the table's cells the summaries of the rows a filter keeps are counted from;
    // it keeps its table alive.
    std::shared_ptr<const SummaryIndex> summaryIndex_;
    const ExtractTable* summaryIndexOf_ = nullptr;
    QString pendingPdf_;  // chosen before the summary was ready
    CommonDialog pdfDialog_;
    QString findText_;
    CommonDialog saveDialog_;

    struct Load;
    std::shared_ptr<Load> load_;  // the read under way, shared with its worker
};

// The caption for an extract file: "Display data " and the path.
QString DisplayCaption(std::string_view path);

}  // namespace kestrune
