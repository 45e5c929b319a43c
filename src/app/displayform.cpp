#include "app/displayform.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QThreadPool>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableView>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <climits>
#include <new>

#include "app/mainmodule.h"
#include "app/twips.h"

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

QFont ArialFont()
{
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    font.setFamily(font.defaultFamily());
    font.setPointSizeF(kFontPointSize);
    return font;
}

QString Decoded(std::string_view bytes)
{
    const ShownBytes shown = ShownCellBytes(bytes);
    const auto size = static_cast<qsizetype>(shown.bytes.size());
    return shown.utf8 ? QString::fromUtf8(shown.bytes.data(), size) : QString::fromLatin1(shown.bytes.data(), size);
}

// A cell on one grid line: its line breaks as pilcrows.
QString OneLine(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\u00B6"));
    text.replace(QChar('\r'), QChar(0x00B6));
    text.replace(QChar('\n'), QChar(0x00B6));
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
    rows_ = 0;
    columns_ = 0;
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
    if (rows > rows_) {
        beginInsertRows(QModelIndex(), rows_, rows - 1);
        rows_ = rows;
        endInsertRows();
    }
}

QString ExtractTableModel::CellText(int row, int column) const
{
    if (!table_ || row < 0 || row >= rows_ || column < 0 || column >= columns_)
        return QString();
    if (row != cachedRow_) {
        table_->cells(static_cast<std::size_t>(row), cachedCells_);
        cachedRow_ = row;
    }
    const auto k = static_cast<std::size_t>(column);
    return k < cachedCells_.size() ? Decoded(cachedCells_[k]) : QString();
}

QString ExtractTableModel::HeadingText(int column) const
{
    return Decoded(ColumnHeading(headings_, static_cast<std::size_t>(column)));
}

int ExtractTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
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
    return section + 1;  // the record's number in the file
}

// ---------------------------------------------------------------------------------------------

Displayform::Displayform(Mainmodule& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setWindowTitle(QStringLiteral("Data Display"));
    model_ = new ExtractTableModel(this);
    Thegrid = new QTableView(this);
    Thegrid->setObjectName(QStringLiteral("Thegrid"));
    Thegrid->setModel(model_);
    Thegrid->setItemDelegate(new OneLineDelegate(Thegrid));
    Thegrid->setWordWrap(false);
    // Fixed row heights: a file of a million rows is never measured row by row.
    Thegrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Thegrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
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
}

void Displayform::LayOut()
{
    // Measured against the window's outer size, frame and caption included.
    const QWidget* frame = parentWidget() ? parentWidget() : this;
    Thegrid->setGeometry(Twips(kGridLeft), Twips(kGridTop), std::max(0, frame->width() - Twips(kGridWidthLess)),
                         std::max(0, frame->height() - Twips(kGridHeightLess)));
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
    QWidget::closeEvent(event);
}

Displayform::~Displayform()
{
    DropLoad();
}

void Displayform::DropLoad()
{
    if (load_)
        load_->dropped = true;  // the worker stops at its next few thousand rows
    load_.reset();
}

void Displayform::ShowExtractTable(const std::string& path)
{
    DropLoad();
    state_.ColumnHeadings.fill(std::string());
    ReadHeadings(HeaderFilePath(path), state_.ColumnHeadings);

    auto load = std::make_shared<Load>();
    load->path = path;
    load_ = load;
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
    model_->SetTable(load->table, state_.ColumnHeadings);
    model_->ShowRowsRead();
    const bool ok = load->result.ok();
    if (ok)
        SetColumnWidths();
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

}  // namespace kestrune
