#pragma once
// The table view of an extract file: the "Data Display" window and its grid.

#include <QAbstractTableModel>
#include <QWidget>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "extract/extractreader.h"

class QTableView;

namespace kestrune {

struct Mainmodule;

// The grid's content, read straight from an ExtractTable without copying it: model row r is
// record r + 1 of the file, and the headings are the horizontal header. The table may still be
// filling; the model shows the rows it has been told about (ShowRowsRead).
class ExtractTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ExtractTableModel(QObject* parent = nullptr);

    // Shows `table` with `headings`, none of its rows yet.
    void SetTable(std::shared_ptr<const ExtractTable> table, const Headings& headings);
    // Shows every row and column the table holds now.
    void ShowRowsRead();

    // A cell's text as stored (line breaks as CR LF); empty past the end of a short row.
    QString CellText(int row, int column) const;
    QString HeadingText(int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<const ExtractTable> table_;
    Headings headings_;
    int rows_ = 0;
    int columns_ = 0;
    // The grid asks for a row's cells one after another; the row's cells are found once.
    mutable int cachedRow_ = -1;
    mutable std::vector<std::string_view> cachedCells_;
};

class Displayform : public QWidget {
    Q_OBJECT
public:
    explicit Displayform(Mainmodule& state, QWidget* parent = nullptr);
    ~Displayform() override;

    // Size and place the window (its QMdiSubWindow frame when it has one), centred near the top
    // of the screen, and set the fonts; run when the window is created.
    void RunOpeningSteps();

    // Shows the extract file at path (bytes, as the file system names it): fills
    // Mainmodule::ColumnHeadings from the header file at once and reads the records on a worker
    // thread, so the window stays responsive. When the read ends the caption names the file (when
    // it opened), the grid shows the records (those before a failure too), its columns are sized,
    // and tableLoaded(ok) follows; ok says whether the window should be brought forward: false
    // when the file could not be read or a record ends in a lone opening quote. A newer call, or
    // closing the window, drops a read under way without a signal.
    void ShowExtractTable(const std::string& path);

    // True while a read is under way.
    bool IsLoading() const { return load_ != nullptr; }
    ExtractTableModel* Model() const { return model_; }

signals:
    void tableLoaded(bool ok);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void LayOut();
    void SetColumnWidths();

    Mainmodule& state_;
    QTableView* Thegrid = nullptr;  // found by name
    ExtractTableModel* model_ = nullptr;
    void LoadEnded();
    void DropLoad();

    struct Load;
    std::shared_ptr<Load> load_;  // the read under way, shared with its worker
};

// The caption for an extract file: "Display data " and the path.
QString DisplayCaption(std::string_view path);

}  // namespace kestrune
