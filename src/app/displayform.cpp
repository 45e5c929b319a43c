// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/displayform.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QThreadPool>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <climits>
#include <new>
#include <numeric>
#include <utility>

#include "app/converters.h"
#include "app/mainmodule.h"
#include "app/recordform.h"
#include "app/summaryview.h"
#include "app/twips.h"
#include "extract/tablewriter.h"
#include "extract/wholerecords.h"
#include "summary/summary.h"

namespace kestrune {
namespace {

// Layout, in twips.
constexpr int kWidthLessThanScreen = 360;
constexpr int kHeightLessThanScreen = 2700;
constexpr int kTop = 36;
constexpr int kGridLeft = 30;
constexpr int kGridTop = 30;
constexpr int kGridWidthLess = 420;
constexpr int kGridHeightLess = 600;
// Column widths, in twips: the widest of the first three rows plus a margin, within bounds.
constexpr int kColumnMargin = 240;
constexpr int kMinColumnWidth = 720;
constexpr int kMaxColumnWidth = 2880;
constexpr int kRowsMeasured = 3;
constexpr double kFontPointSize = 8.25;
// Between the filter bar and the grid, in twips.
constexpr int kBarGap = 60;

QFont ArialFont()
{
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    font.setFamily(font.defaultFamily());
    font.setPointSizeF(kFontPointSize);
    return font;
}

// A cell on one grid line: its line breaks as pilcrows.
QString OneLine(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\u00B6"));
    text.replace(QChar(u'\r'), QChar(0x00B6));
    text.replace(QChar(u'\n'), QChar(0x00B6));
    return text;
}

class OneLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override
    {
        return OneLine(QStyledItemDelegate::displayText(value, locale));
    }
};

}  // namespace

QString DisplayCaption(std::string_view path)
{
    // The path as it is: upper-cased it would name another file.
    return QStringLiteral("Display data ") + QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

// ---------------------------------------------------------------------------------------------

ExtractTableModel::ExtractTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void ExtractTableModel::SetTable(std::shared_ptr<const ExtractTable> table, const Headings& headings)
{
    beginResetModel();
    table_ = std::move(table);
    headings_ = headings;
    tableRows_ = 0;
    columns_ = 0;
    fileOrder_ = true;
    view_.clear();
    cachedRow_ = -1;
    endResetModel();
}

void ExtractTableModel::ShowRowsRead()
{
    if (!table_)
        return;
    const int columns = static_cast<int>(std::min<std::size_t>(table_->columnCount(), INT_MAX));
    if (columns > columns_) {
        beginInsertColumns(QModelIndex(), columns_, columns - 1);
        columns_ = columns;
        endInsertColumns();
    }
    const int rows = static_cast<int>(std::min<std::size_t>(table_->rowCount(), INT_MAX));
    if (rows > tableRows_) {
        if (fileOrder_)
            beginInsertRows(QModelIndex(), tableRows_, rows - 1);
        tableRows_ = rows;
        if (fileOrder_)
            endInsertRows();
    }
}

void ExtractTableModel::SetView(RowList rows, bool fileOrder)
{
    beginResetModel();
    fileOrder_ = fileOrder;
    view_ = fileOrder ? RowList() : std::move(rows);
    cachedRow_ = -1;
    endResetModel();
}

RowList ExtractTableModel::ShownRows() const
{
    if (!fileOrder_)
        return view_;
    RowList rows(static_cast<std::size_t>(tableRows_));
    std::iota(rows.begin(), rows.end(), 0);
    return rows;
}

int ExtractTableModel::SourceRow(int row) const
{
    return fileOrder_ ? row : static_cast<int>(view_[static_cast<std::size_t>(row)]);
}

QString ExtractTableModel::CellText(int row, int column) const
{
    if (!table_ || row < 0 || row >= rowCount() || column < 0 || column >= columns_)
        return QString();
    const int source = SourceRow(row);
    if (source != cachedRow_) {
        table_->cells(static_cast<std::size_t>(source), cachedCells_);
        cachedRow_ = source;
    }
    const auto k = static_cast<std::size_t>(column);
    return k < cachedCells_.size() ? CellString(cachedCells_[k]) : QString();
}

QString ExtractTableModel::HeadingText(int column) const
{
    return CellString(ColumnHeading(headings_, static_cast<std::size_t>(column)));
}

QStringList ExtractTableModel::HeadingTexts() const
{
    QStringList headings;
    for (int k = 0; k < columns_; ++k)
        headings << HeadingText(k);
    return headings;
}

int ExtractTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return fileOrder_ ? tableRows_ : static_cast<int>(view_.size());
}

int ExtractTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns_;
}

QVariant ExtractTableModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return QVariant();
    return CellText(index.row(), index.column());
}

QVariant ExtractTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return section < columns_ ? QVariant(HeadingText(section)) : QVariant();
    if (section >= rowCount())
        return QVariant();
    return SourceRow(section) + 1;  // the record's number in the file, however sorted
}

// ---------------------------------------------------------------------------------------------

// The whole records behind the rows shown, read again from the file for one command.
class Displayform::Records {
public:
    Records(const ExtractTableModel& model, const std::string& path)
        : model_(model), whole_(*model.Table(), path)
    {
    }
    Status status() const { return whole_.status(); }
    // The whole fields of shown row `row`, or false.
    bool Fields(int row, std::vector<std::string>& fields)
    {
        return whole_.Fields(static_cast<std::size_t>(model_.SourceRow(row)), fields);
    }

private:
    const ExtractTableModel& model_;
    WholeRecords whole_;
};

Displayform::Displayform(Mainmodule& state, Platform& platform, QWidget* parent)
    : QWidget(parent), state_(state), platform_(platform)
{
    setWindowTitle(QStringLiteral("Data Display"));
    model_ = new ExtractTableModel(this);
    FilterBox = new QLineEdit(this);
    FilterBox->setObjectName(QStringLiteral("FilterBox"));
    FilterBox->setPlaceholderText(QStringLiteral("Filter: text in any field, or heading:text"));
    FilterBox->setClearButtonEnabled(true);
    FilterCount = new QLabel(this);
    FilterCount->setObjectName(QStringLiteral("FilterCount"));
    Thegrid = new QTableView(this);
    Thegrid->setObjectName(QStringLiteral("Thegrid"));
    Thegrid->setModel(model_);
    Thegrid->setItemDelegate(new OneLineDelegate(Thegrid));
    Thegrid->setWordWrap(false);
    Thegrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Fixed row heights: a file of a million rows is never measured row by row.
    Thegrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* headings = Thegrid->horizontalHeader();
    headings->setSectionResizeMode(QHeaderView::Interactive);
    headings->setSectionsClickable(true);
    headings->setSortIndicatorShown(false);

    // The grid and the summary share the grid's place; the tabs sit in the filter bar.
    ViewTabs = new QTabBar(this);
    ViewTabs->setObjectName(QStringLiteral("ViewTabs"));
    ViewTabs->addTab(QStringLiteral("&Records"));
    ViewTabs->addTab(QStringLiteral("S&ummary"));
    ViewTabs->setDrawBase(false);
    ViewTabs->setExpanding(false);
    summaryView_ = new SummaryView(platform_, this);
    summaryView_->hide();
    connect(ViewTabs, &QTabBar::currentChanged, this, [this](int index) { ShowSummaryTab(index == 1); });

    connect(headings, &QHeaderView::sectionClicked, this, &Displayform::HeadingClicked);
    connect(FilterBox, &QLineEdit::textChanged, this, &Displayform::StartFilter);
    // Enter, or a double-click, on a row.
    connect(Thegrid, &QTableView::activated, this, [this](const QModelIndex& index) { ShowRecord(index.row()); });
    BuildMenu();
}

void Displayform::BuildMenu()
{
    mnuTable = new QMenu(QStringLiteral("&Table"), this);
    mnuTable->setObjectName(QStringLiteral("mnuTable"));
    mnuCopy = mnuTable->addAction(QStringLiteral("&Copy"));
    mnuCopy->setShortcut(QKeySequence::Copy);
    mnuFind = mnuTable->addAction(QStringLiteral("&Find..."));
    mnuFind->setShortcut(QKeySequence::Find);
    mnuFindNext = mnuTable->addAction(QStringLiteral("Find &Next"));
    mnuFindNext->setShortcut(Qt::Key_F3);
    mnuRecord = mnuTable->addAction(QStringLiteral("Show &Record"));
    mnuTable->addSeparator();
    std::vector<std::pair<QAction*, QString>> names = {
        {mnuCopy, QStringLiteral("mnuCopy")}, {mnuFind, QStringLiteral("mnuFind")},
        {mnuFindNext, QStringLiteral("mnuFindNext")}, {mnuRecord, QStringLiteral("mnuRecord")},
    };
    // A Save As item for each format the window offers.
    for (const TableFormat& format : TableFormats()) {
        if (format.menuItem.empty())
            continue;
        QAction* item = mnuTable->addAction(FromUtf8(format.menuItem));
        connect(item, &QAction::triggered, this, [this, &format] { SaveAs(format); });
        mnuSaveAs.push_back(item);
        names.emplace_back(item, FromUtf8(format.menuName));
    }
    mnuSaveSummaryPdf = mnuTable->addAction(QStringLiteral("Save Summary as &PDF..."));
    names.emplace_back(mnuSaveSummaryPdf, QStringLiteral("mnuSaveSummaryPdf"));
    for (const auto& [action, name] : names) {
        action->setObjectName(name);
        // The keys work while this window has the focus, whichever menu bar is shown.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
    }
    connect(mnuCopy, &QAction::triggered, this, &Displayform::CopyCells);
    connect(mnuFind, &QAction::triggered, this, [this] { Find(true); });
    connect(mnuFindNext, &QAction::triggered, this, [this] { Find(false); });
    connect(mnuRecord, &QAction::triggered, this, [this] {
        const QModelIndex current = Thegrid->currentIndex();
        ShowRecord(current.isValid() ? current.row() : 0);
    });
    connect(mnuSaveSummaryPdf, &QAction::triggered, this, &Displayform::SaveSummaryPdf);
}

void Displayform::RunOpeningSteps()
{
    QWidget* frame = parentWidget() ? parentWidget() : this;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize size = screen->size();
        const int width = std::max(0, size.width() - Twips(kWidthLessThanScreen));
        const int height = std::max(0, size.height() - Twips(kHeightLessThanScreen));
        frame->resize(width, height);
        frame->move((size.width() - width) / 2, Twips(kTop));
    }
    const QFont font = ArialFont();
    setFont(font);
    Thegrid->setFont(font);
    Thegrid->verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 6);
    LayOut();
}

void Displayform::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOut();
    // A window made smaller (to fit the main window) keeps the current cell in view, once the grid
    // has laid out its new size.
    QTimer::singleShot(0, this, [this] {
        if (const QModelIndex current = Thegrid->currentIndex(); current.isValid())
            Thegrid->scrollTo(current);
    });
}

void Displayform::LayOut()
{
    // Measured against the window's outer size, frame and caption included. The filter bar takes
    // the grid's top; the grid keeps its left, width and bottom.
    const QWidget* frame = parentWidget() ? parentWidget() : this;
    const int width = std::max(0, frame->width() - Twips(kGridWidthLess));
    const int barHeight = FilterBox->sizeHint().height();
    const int countWidth = std::min(width / 3, FilterCount->fontMetrics().horizontalAdvance(QStringLiteral("0,000,000 of 0,000,000 records")) + 8);
    const int tabsWidth = std::min(width / 4, ViewTabs->sizeHint().width());
    const int tabsHeight = std::min(barHeight, ViewTabs->sizeHint().height());
    FilterBox->setGeometry(Twips(kGridLeft), Twips(kGridTop), std::max(0, width - countWidth - tabsWidth - 16), barHeight);
    ViewTabs->setGeometry(Twips(kGridLeft) + width - countWidth - tabsWidth - 8, Twips(kGridTop) + barHeight - tabsHeight,
                          tabsWidth, tabsHeight);
    FilterCount->setGeometry(Twips(kGridLeft) + width - countWidth, Twips(kGridTop), countWidth, barHeight);
    const int gridTop = Twips(kGridTop) + barHeight + Twips(kBarGap);
    const int gridBottom = Twips(kGridTop) + std::max(0, frame->height() - Twips(kGridHeightLess));
    Thegrid->setGeometry(Twips(kGridLeft), gridTop, width, std::max(0, gridBottom - gridTop));
    summaryView_->setGeometry(Thegrid->geometry());
}

// A read under way: the worker fills the table and the result; the window takes them when the
// worker reports back, unless it dropped the read meanwhile.
struct Displayform::Load {
    std::string path;
    std::shared_ptr<ExtractTable> table = std::make_shared<ExtractTable>();
    ExtractReadResult result;
    bool opened = false;
    std::atomic<bool> dropped{false};
};

void Displayform::closeEvent(QCloseEvent* event)
{
    DropLoad();
    CancelJobs();
    QWidget::closeEvent(event);
}

Displayform::~Displayform()
{
    DropLoad();
    CancelJobs();
}

void Displayform::DropLoad()
{
    if (load_)
        load_->dropped = true;  // the worker stops at its next few thousand rows
    load_.reset();
}

void Displayform::CancelJobs()
{
    for (auto* stop : {&sortStop_, &filterStop_, &summaryStop_}) {
        if (*stop)
            **stop = true;
        stop->reset();
    }
}

void Displayform::ShowExtractTable(const std::string& path)
{
    DropLoad();
    CancelJobs();
    state_.ColumnHeadings.fill(std::string());
    ReadHeadings(HeaderFilePath(path), state_.ColumnHeadings);

    auto load = std::make_shared<Load>();
    load->path = path;
    load_ = load;
    summaryCurrent_ = false;
    if (ViewTabs->currentIndex() == 1)
        summaryView_->ShowWorking(QStringLiteral("Reading the file..."));
    const QPointer<Displayform> window(this);
    QThreadPool::globalInstance()->start([load, window] {
        ExtractReadHooks hooks;
        hooks.everyField = true;  // a record wider than the first shows all its fields
        hooks.opened = [&load] { load->opened = true; };
        hooks.progress = [&load](const ExtractTable&) { return !load->dropped; };
        try {
            load->result = ReadExtractFile(load->path, *load->table, hooks);
        } catch (const std::bad_alloc&) {
            // A file too big for memory fails like any other: quietly, with the rows read so far.
            load->result.status = ExtractStatus::CannotRead;
            load->result.failure = Status::FromErrno(ENOMEM);
        }
        if (load->dropped)
            return;
        // Back on the window's thread; a window gone or given another file meanwhile takes nothing.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [load, window] {
            if (window && window->load_ == load)
                window->LoadEnded();
        });
    });
}

void Displayform::LoadEnded()
{
    const std::shared_ptr<Load> load = std::move(load_);
    if (load->opened) {
        // "[*]" would be taken as the modified-mark placeholder.
        setWindowTitle(DisplayCaption(load->path).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
    }
    const bool otherFile = !path_.empty() && load->path != path_;
    const QStringList oldHeadings = model_->HeadingTexts();
    path_ = load->path;
    model_->SetTable(load->table, state_.ColumnHeadings);
    summaryIndex_.reset();  // of the table before
    summaryIndexOf_ = nullptr;
    model_->ShowRowsRead();
    // A filter typed for one file means nothing to another with other columns.
    if (otherFile && !FilterBox->text().isEmpty() && model_->HeadingTexts() != oldHeadings) {
        const QSignalBlocker quiet(FilterBox);
        const QString dropped = FilterBox->text();
        FilterBox->clear();
        emit statusMessage(QStringLiteral("The filter \"%1\" was cleared: this file has other columns.").arg(dropped));
    } else if (otherFile && !FilterBox->text().isEmpty()) {
        emit statusMessage(QStringLiteral("The filter \"%1\" is kept: this file has the same columns.").arg(FilterBox->text()));
    }
    // A new file shows in file order, through the filter typed.
    sortColumn_ = -1;
    sorted_.clear();
    filter_ = RowFilter();
    kept_.clear();
    Thegrid->horizontalHeader()->setSortIndicatorShown(false);
    if (recordform_)
        recordform_->close();
    const bool ok = load->result.ok();
    if (ok)
        SetColumnWidths();
    ShowCount();
    summaryCurrent_ = false;
    if (!FilterBox->text().isEmpty())
        StartFilter();
    else if (ViewTabs->currentIndex() == 1)
        StartSummary();
    emit tableLoaded(ok);
}

void Displayform::SetColumnWidths()
{
    const QFontMetrics metrics(Thegrid->font());
    const int rows = std::min(model_->rowCount(), kRowsMeasured);
    for (int k = 0; k < model_->columnCount(); ++k) {
        int widest = 0;
        for (int r = 0; r < rows; ++r)
            widest = std::max(widest, metrics.horizontalAdvance(OneLine(model_->CellText(r, k))));
        Thegrid->setColumnWidth(k, std::clamp(widest + Twips(kColumnMargin), Twips(kMinColumnWidth),
                                              Twips(kMaxColumnWidth)));
    }
}

// ---------------------------------------------------------------------------------------------
// Sorting and filtering run on a worker over the table's cells; each run has its own stop flag,
// raised when a newer run replaces it, and a result arriving for a replaced run is dropped.

void Displayform::HeadingClicked(int column)
{
    if (!model_->Table() || load_)
        return;
    if (column != sortColumn_) {
        sortColumn_ = column;
        sortDescending_ = false;
    } else if (!sortDescending_) {
        sortDescending_ = true;
    } else {
        sortColumn_ = -1;
    }
    QHeaderView* headings = Thegrid->horizontalHeader();
    headings->setSortIndicatorShown(sortColumn_ >= 0);
    headings->setSortIndicator(sortColumn_, sortDescending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
    StartSort();
}

void Displayform::StartSort()
{
    if (sortStop_)
        *sortStop_ = true;
    sortStop_.reset();
    if (sortColumn_ < 0) {
        sorted_.clear();
        ShowView();
        return;
    }
    auto stop = std::make_shared<std::atomic<bool>>(false);
    sortStop_ = stop;
    const std::shared_ptr<const ExtractTable> table = model_->Table();
    const auto rows = static_cast<std::size_t>(model_->TableRows());
    const auto column = static_cast<std::size_t>(sortColumn_);
    const bool descending = sortDescending_;
    const QPointer<Displayform> window(this);
    QThreadPool::globalInstance()->start([=] {
        auto sorted = std::make_shared<RowList>(SortedRows(*table, rows, column, descending, *stop));
        if (*stop)
            return;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [=] {
            if (!window || window->sortStop_ != stop)
                return;
            window->sortStop_.reset();
            window->sorted_ = std::move(*sorted);
            window->ShowView();
        });
    });
}

void Displayform::StartFilter()
{
    if (filterStop_)
        *filterStop_ = true;
    filterStop_.reset();
    if (!model_->Table() || load_)
        return;  // taken up when the file is read
    const RowFilter filter = ParseFilter(FilterBox->text(), model_->HeadingTexts());
    if (filter.empty()) {
        filter_ = filter;
        kept_.clear();
        ShowView();
        return;
    }
    // Typing on narrows what is already kept: only those rows are looked at again.
    auto from = std::make_shared<RowList>();
    if (!filter_.empty() && Narrows(filter, filter_)) {
        *from = kept_;
    } else {
        from->resize(static_cast<std::size_t>(model_->TableRows()));
        std::iota(from->begin(), from->end(), 0);
    }
    auto stop = std::make_shared<std::atomic<bool>>(false);
    filterStop_ = stop;
    const std::shared_ptr<const ExtractTable> table = model_->Table();
    const QPointer<Displayform> window(this);
    QThreadPool::globalInstance()->start([=] {
        auto kept = std::make_shared<RowList>(FilterRows(*table, *from, filter, *stop));
        if (*stop)
            return;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [=] {
            if (!window || window->filterStop_ != stop)
                return;
            window->filterStop_.reset();
            window->filter_ = filter;
            window->kept_ = std::move(*kept);
            window->ShowView();
        });
    });
}

void Displayform::ShowView()
{
    // A reset would give every column its default width back.
    std::vector<int> widths;
    for (int k = 0; k < model_->columnCount(); ++k)
        widths.push_back(Thegrid->columnWidth(k));

    const auto rows = static_cast<std::size_t>(model_->TableRows());
    const bool sorted = !sorted_.empty();
    if (!sorted && filter_.empty()) {
        model_->SetView({}, true);
    } else if (!sorted) {
        model_->SetView(kept_, false);
    } else if (filter_.empty()) {
        model_->SetView(sorted_, false);
    } else {
        std::vector<bool> keep(rows, false);
        for (const std::uint32_t r : kept_)
            keep[r] = true;
        RowList view;
        view.reserve(kept_.size());
        for (const std::uint32_t r : sorted_)
            if (keep[r])
                view.push_back(r);
        model_->SetView(std::move(view), false);
    }
    for (int k = 0; k < static_cast<int>(widths.size()); ++k)
        Thegrid->setColumnWidth(k, widths[static_cast<std::size_t>(k)]);
    ShowCount();
    // A sort leaves the figures as they are; another filter makes them old.
    if (summaryTable_ != model_->Table().get() || summaryFilter_.column != filter_.column || summaryFilter_.text != filter_.text)
        summaryCurrent_ = false;
    if (!summaryCurrent_ && ViewTabs->currentIndex() == 1)
        StartSummary();
    emit rowsShown();
}

void Displayform::ShowCount()
{
    const QLocale locale;
    const int total = model_->TableRows();
    const QString records = total == 1 ? QStringLiteral("record") : QStringLiteral("records");
    if (filter_.empty())
        FilterCount->setText(QStringLiteral("%1 %2").arg(locale.toString(total), records));
    else
        FilterCount->setText(QStringLiteral("%1 of %2 %3").arg(locale.toString(model_->rowCount()), locale.toString(total), records));
}

// ---------------------------------------------------------------------------------------------

namespace {

// A value for tab-separated text: quoted, its quotes doubled, when it holds a tab, a line break
// or a quote, as spreadsheets read it; line breaks inside as LF.
void AppendTsvField(QString& out, const std::string& utf8)
{
    QString value = FromUtf8(utf8);
    value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (value.contains(QChar(u'\t')) || value.contains(QChar(u'\n')) || value.contains(QChar(u'\r')) ||
        value.contains(QChar(u'"'))) {
        value.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        out += QChar(u'"') + value + QChar(u'"');
    } else {
        out += value;
    }
}

}  // namespace

void Displayform::CopyCells()
{
    if (!model_->Table() || load_ || model_->rowCount() == 0)
        return;
    // The rows and columns the selection touches, as one block in the grid's order.
    std::vector<bool> rows(static_cast<std::size_t>(model_->rowCount()), false);
    std::vector<bool> columns(static_cast<std::size_t>(model_->columnCount()), false);
    bool any = false;
    for (const QItemSelectionRange& range : Thegrid->selectionModel()->selection()) {
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows[static_cast<std::size_t>(r)] = true;
        for (int k = range.left(); k <= range.right(); ++k)
            columns[static_cast<std::size_t>(k)] = true;
        any = true;
    }
    if (!any) {
        const QModelIndex current = Thegrid->currentIndex();
        if (!current.isValid())
            return;
        rows[static_cast<std::size_t>(current.row())] = true;
        columns[static_cast<std::size_t>(current.column())] = true;
    }
    // Cells of the block that are not selected themselves stay empty.
    const QItemSelection selection = Thegrid->selectionModel()->selection();
    const bool block = !any || selection.size() == 1;
    auto selected = [&](std::size_t r, std::size_t k) {
        return block || selection.contains(model_->index(static_cast<int>(r), static_cast<int>(k)));
    };
    Records records(*model_, path_);
    QString text;
    bool first = true;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (!columns[k])
            continue;
        if (!first)
            text += QChar(u'\t');
        AppendTsvField(text, model_->HeadingText(static_cast<int>(k)).toStdString());
        first = false;
    }
    text += QChar(u'\n');
    std::vector<std::string> fields;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (!rows[r])
            continue;
        if (!records.Fields(static_cast<int>(r), fields)) {
            platform_.MsgBox(FromUtf8(records.status().Text()), MsgIcon::Warning);
            return;
        }
        first = true;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if (!columns[k])
                continue;
            if (!first)
                text += QChar(u'\t');
            if (k < fields.size() && selected(r, k))
                AppendTsvField(text, fields[k]);
            first = false;
        }
        text += QChar(u'\n');
    }
    platform_.ClipboardClear();
    platform_.ClipboardSetText(text);
}

void Displayform::Find(bool ask)
{
    if (!model_->Table() || load_)
        return;
    if (ask || findText_.isEmpty()) {
        const QString text = platform_.InputBox(QStringLiteral("Find what:"), QStringLiteral("Find"), findText_);
        if (text.isEmpty())
            return;
        findText_ = text;
    }
    const int rows = model_->rowCount();
    const int columns = model_->columnCount();
    if (rows == 0 || columns == 0)
        return;
    // From the cell after the current one, across each row, then down, round to the start.
    const QModelIndex current = Thegrid->currentIndex();
    const long long cells = static_cast<long long>(rows) * columns;
    const long long start = current.isValid() ? static_cast<long long>(current.row()) * columns + current.column() + 1 : 0;
    const CellMatcher holds(findText_);
    const ExtractTable& table = *model_->Table();
    for (long long n = 0; n < cells; ++n) {
        const long long at = (start + n) % cells;
        const int r = static_cast<int>(at / columns);
        const int k = static_cast<int>(at % columns);
        if (holds(table.cell(static_cast<std::size_t>(model_->SourceRow(r)), static_cast<std::size_t>(k)))) {
            ShowSummaryTab(false);  // the cell found is shown in the grid
            const QModelIndex found = model_->index(r, k);
            Thegrid->setCurrentIndex(found);
            Thegrid->scrollTo(found);
            return;
        }
    }
    platform_.MsgBox(QStringLiteral("Cannot find \"%1\".").arg(findText_), MsgIcon::Information);
}

void Displayform::ShowRecord(int row)
{
    if (!model_->Table() || load_ || row < 0 || row >= model_->rowCount())
        return;
    if (!recordform_) {
        recordform_ = new Recordform(
            [this](int shown, Recordform::Record& record) {
                if (shown >= model_->rowCount())
                    return false;
                Records records(*model_, path_);
                std::vector<std::string> fields;
                if (!records.Fields(shown, fields)) {
                    platform_.MsgBox(FromUtf8(records.status().Text()), MsgIcon::Warning);
                    return false;
                }
                const QLocale locale;
                record.caption = QStringLiteral("Record %1 of %2")
                                     .arg(locale.toString(model_->SourceRow(shown) + 1), locale.toString(model_->TableRows()));
                record.headings = model_->HeadingTexts();
                for (std::size_t k = record.headings.size(); k < fields.size(); ++k)
                    record.headings << model_->HeadingText(static_cast<int>(k));
                for (const std::string& field : fields)
                    record.values << FromUtf8(field);
                // The grid follows the form.
                Thegrid->setCurrentIndex(model_->index(shown, std::max(0, Thegrid->currentIndex().column())));
                return true;
            },
            this);
        recordform_->setAttribute(Qt::WA_DeleteOnClose);
    }
    recordform_->ShowRow(row, model_->rowCount());
    recordform_->show();
    recordform_->raise();
}

struct Displayform::SaveJob {
    std::shared_ptr<const ExtractTable> table;
    std::string source, target;
    const TableFormat* format = nullptr;
    bool guardFormulas = false;
    RowList rows;
    std::vector<std::string> headings;
};

void Displayform::SaveAs(const TableFormat& format)
{
    if (!model_->Table() || load_ || saving_)
        return;
    saveDialog_.Flags = 0;
    saveDialog_.Filter = FromUtf8(format.filter);
    const QString suffix = FromUtf8(format.extension);
    if (saveDialog_.InitDir.isEmpty())
        saveDialog_.InitDir = QFileInfo(FromPath(path_)).absolutePath();
    saveDialog_.FileName = QFileInfo(FromPath(path_)).completeBaseName() + suffix;
    // CSV keeps values whole; for a spreadsheet, values it would run as formulas can be guarded.
    saveDialog_.Option =
        !format.guardsFormulas
            ? QString()
            : QStringLiteral("Guard formulas: put an apostrophe before values beginning with = + - @ (for spreadsheets)");
    if (!platform_.ShowSave(saveDialog_))
        return;
    QString chosen = saveDialog_.FileName;
    if (QFileInfo(chosen).suffix().isEmpty())
        chosen += suffix;
    const std::string path = ToPath(chosen);

    // Written on a worker from a copy of the rows shown: the window stays free meanwhile, and a
    // window closed before the end leaves a whole file all the same.
    auto job = std::make_shared<SaveJob>();
    job->table = model_->Table();
    job->source = path_;
    job->target = path;
    job->format = &format;
    job->guardFormulas = format.guardsFormulas && saveDialog_.OptionChecked;
    job->rows = model_->ShownRows();
    for (const QString& heading : model_->HeadingTexts())
        job->headings.push_back(heading.toStdString());
    saving_ = true;
    for (QAction* item : mnuSaveAs)
        item->setEnabled(false);
    FilterCount->setText(QStringLiteral("Saving %1...").arg(QFileInfo(chosen).fileName()));
    const QPointer<Displayform> window(this);
    QThreadPool::globalInstance()->start([job, window, chosen] {
        WholeRecords records(*job->table, job->source);
        TableToWrite table;
        table.headings = job->headings;
        table.rowCount = job->rows.size();
        table.guardFormulas = job->guardFormulas;
        table.row = [&](std::size_t i, std::vector<std::string>& fields) {
            return records.Fields(job->rows[i], fields) ? 0 : records.status().code();
        };
        Status saved = records.status();
        if (saved.ok()) {
            try {
                saved = job->format->writeFile(job->target, table);
            } catch (const std::bad_alloc&) {
                saved = Status::FromErrno(ENOMEM);
            }
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [window, saved, chosen] {
            if (window)
                window->SaveEnded(chosen, saved);
        });
    });
}

void Displayform::SaveEnded(const QString& chosen, const Status& saved)
{
    saving_ = false;
    for (QAction* item : mnuSaveAs)
        item->setEnabled(true);
    ShowCount();
    if (!saved.ok()) {
        platform_.MsgBox(QStringLiteral("Cannot save %1: %2.").arg(chosen, FromUtf8(saved.Text())),
                         MsgIcon::Warning);
        emit statusMessage(QStringLiteral("Not saved: %1").arg(QFileInfo(chosen).fileName()));
    } else {
        emit statusMessage(QStringLiteral("Saved %1").arg(chosen));
    }
    emit saveEnded(saved.ok());
}

// ---------------------------------------------------------------------------------------------
// The Summary tab: computed on a worker from the rows the filter keeps (all of them without
// one), only while the tab is shown; a newer run stops the one under way.

void Displayform::ShowSummaryTab(bool summary)
{
    if (ViewTabs->currentIndex() != (summary ? 1 : 0)) {
        ViewTabs->setCurrentIndex(summary ? 1 : 0);  // comes back here
        return;
    }
    Thegrid->setVisible(!summary);
    summaryView_->setVisible(summary);
    if (summary && !summaryCurrent_)
        StartSummary();
}

namespace {

DateOrder LocaleDateOrder()
{
    const QString format = QLocale().dateFormat(QLocale::ShortFormat);
    const qsizetype day = format.indexOf(QChar(u'd')), month = format.indexOf(QChar(u'M'));
    return day >= 0 && month >= 0 && day < month ? DateOrder::DayMonthYear : DateOrder::MonthDayYear;
}

}  // namespace

void Displayform::StartSummary()
{
    if (summaryStop_)
        *summaryStop_ = true;
    summaryStop_.reset();
    if (!model_->Table() || load_) {
        summaryView_->ShowWorking(load_ ? QStringLiteral("Reading the file...") : QStringLiteral("No file is shown."));
        return;  // taken up when the file is read
    }
    auto stop = std::make_shared<std::atomic<bool>>(false);
    summaryStop_ = stop;
    const std::shared_ptr<const ExtractTable> table = model_->Table();
    const RowFilter filter = filter_;
    // The rows the filter keeps, in file order; without a filter, every row.
    auto rows = std::make_shared<RowList>(filter.empty() ? RowList() : kept_);
    auto headings = std::make_shared<std::vector<std::string>>();
    for (const QString& heading : model_->HeadingTexts())
        headings->push_back(heading.toStdString());
    const int total = model_->TableRows();
    const QLocale locale;
    const QString shown =
        filter.empty() ? QStringLiteral("%1 %2").arg(locale.toString(total), total == 1 ? QStringLiteral("response") : QStringLiteral("responses"))
                       : QStringLiteral("%1 of %2 responses, filter: %3").arg(locale.toString(static_cast<qulonglong>(rows->size())),
                                                                             locale.toString(total), FilterBox->text());
    if (filter.empty() && wholeSummary_ && wholeSummaryOf_.lock() == table) {
        summaryStop_.reset();
        ShowSummary(*wholeSummary_, table, filter);
        return;
    }
    SummaryOptions options;
    options.dateOrder = LocaleDateOrder();
    summaryView_->ShowWorking(QStringLiteral("Summarising %1...").arg(shown));
    const QPointer<Displayform> window(this);
    // The first summary of a table indexes its cells; the next ones (another filter) are counted
    // from the index.
    std::shared_ptr<const SummaryIndex> kept;
    if (summaryIndex_ && summaryIndexOf_ == table.get() && summaryIndex_->headings() == *headings)
        kept = summaryIndex_;
    QThreadPool::globalInstance()->start([=] {
        std::shared_ptr<std::vector<SummaryBlock>> blocks;
        std::shared_ptr<const SummaryIndex> index = kept;
        try {
            if (!index) {
                std::unique_ptr<SummaryIndex> made = SummaryIndex::Of(*table, *headings, stop.get());
                if (!made)
                    return;  // stopped
                // The index points into the table: the table stays while the index does.
                index = std::shared_ptr<const SummaryIndex>(made.release(), [table](const SummaryIndex* i) { delete i; });
            }
            const TableSummary summary = index->Summarise(filter.empty() ? nullptr : rows.get(), options, stop.get());
            if (*stop)
                return;
            blocks = std::make_shared<std::vector<SummaryBlock>>(SummaryBlocks(summary, shown));
        } catch (const std::bad_alloc&) {
            blocks = std::make_shared<std::vector<SummaryBlock>>();
            index.reset();
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [=] {
            if (!window || window->summaryStop_ != stop)
                return;
            window->summaryStop_.reset();
            if (index && window->model_->Table() == table) {
                window->summaryIndex_ = index;
                window->summaryIndexOf_ = table.get();
            }
            if (blocks->empty()) {
                window->summaryView_->ShowWorking(QStringLiteral("Not enough memory to summarise %1.").arg(shown));
                window->summaryCurrent_ = false;
                return;
            }
            if (filter.empty()) {
                window->wholeSummaryOf_ = table;
                window->wholeSummary_ = blocks;
            }
            window->ShowSummary(*blocks, table, filter);
        });
    });
}

void Displayform::ShowSummary(const std::vector<SummaryBlock>& blocks, const std::shared_ptr<const ExtractTable>& table,
                              const RowFilter& filter)
{
    summaryView_->SetSource(QFile::decodeName(QByteArray::fromStdString(path_)));
    summaryView_->Show(blocks);
    summaryTable_ = table.get();
    summaryFilter_ = filter;
    summaryCurrent_ = true;
    if (!pendingPdf_.isEmpty())
        WriteSummaryPdf(std::exchange(pendingPdf_, QString()));
    emit summaryShown();
}

void Displayform::SaveSummaryPdf()
{
    if (!model_->Table() || load_)
        return;
    pdfDialog_.Flags = 0;
    pdfDialog_.Filter = QStringLiteral("PDF files (*.pdf)|*.pdf");
    const QFileInfo shown(FromPath(path_));
    if (pdfDialog_.InitDir.isEmpty())
        pdfDialog_.InitDir = shown.absolutePath();
    pdfDialog_.FileName = shown.completeBaseName() + QStringLiteral(" summary.pdf");
    if (!platform_.ShowSave(pdfDialog_))
        return;
    QString chosen = pdfDialog_.FileName;
    if (QFileInfo(chosen).suffix().isEmpty())
        chosen += QStringLiteral(".pdf");
    // The figures saved are those of the records shown: computed first when they are not yet.
    ShowSummaryTab(true);
    if (summaryCurrent_ && !summaryStop_) {
        WriteSummaryPdf(chosen);
    } else {
        pendingPdf_ = chosen;
        if (!summaryStop_)
            StartSummary();
    }
}

void Displayform::WriteSummaryPdf(const QString& chosen)
{
    const QString title = QStringLiteral("Summary of ") + FromPath(path_);
    const Status written = summaryView_->WritePdf(chosen, title);
    if (!written.ok()) {
        platform_.MsgBox(QStringLiteral("Cannot save %1: %2.").arg(chosen, FromUtf8(written.Text())), MsgIcon::Warning);
        emit statusMessage(QStringLiteral("Not saved: %1").arg(QFileInfo(chosen).fileName()));
        return;
    }
    emit statusMessage(QStringLiteral("Saved %1").arg(chosen));
}

}  // namespace kestrune
