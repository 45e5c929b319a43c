// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/activitylist.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "app/converters.h"
#include "app/commands/statustext.h"

namespace kestrune {
namespace {

// Narrows the list to its failures when asked.
class FailureFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void SetFailuresOnly(bool only)
    {
        if (only == only_)
            return;
        only_ = only;
        invalidateRowsFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        return !only_ || sourceModel()->index(row, 0, parent).data(ActivityModel::kFailureRole).toBool();
    }

private:
    bool only_ = false;
};

}  // namespace

ActivityModel::ActivityModel(std::size_t limit, QObject* parent) : QAbstractTableModel(parent), log_(limit)
{
    flush_.setSingleShot(true);
    flush_.setInterval(kFlushMs);
    connect(&flush_, &QTimer::timeout, this, &ActivityModel::Flush);
}

void ActivityModel::Add(ActivityEntry entry)
{
    // Held for the next group no longer than the list could keep of them.
    if (pending_.size() >= 2 * log_.limit())
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(log_.limit()));
    pending_.push_back(std::move(entry));
    if (!flush_.isActive())
        flush_.start();
}

void ActivityModel::Flush()
{
    flush_.stop();
    if (pending_.empty())
        return;
    // Of a group larger than the list, only its last entries could stay.
    const std::size_t limit = log_.limit();
    if (pending_.size() > limit)
        pending_.erase(pending_.begin(), pending_.end() - static_cast<std::ptrdiff_t>(limit));
    const std::size_t coming = pending_.size();
    // The oldest go first, so that the list never holds more than its limit.
    if (const std::size_t leaving = std::min(log_.size(), log_.size() + coming > limit ? log_.size() + coming - limit : 0);
        leaving > 0) {
        beginRemoveRows({}, 0, static_cast<int>(leaving) - 1);
        log_.DropOldest(leaving);
        endRemoveRows();
    }
    const int first = static_cast<int>(log_.size());
    beginInsertRows({}, first, first + static_cast<int>(coming) - 1);
    for (ActivityEntry& entry : pending_)
        log_.Add(std::move(entry));
    endInsertRows();
    pending_.clear();
}

void ActivityModel::Clear()
{
    flush_.stop();
    beginResetModel();
    pending_.clear();
    log_.Clear();
    endResetModel();
}

std::size_t ActivityModel::Failures() const
{
    std::size_t failures = 0;
    for (std::size_t i = 0; i < log_.size(); ++i)
        failures += IsFailure(log_[i].outcome) ? 1 : 0;
    return failures;
}

int ActivityModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(log_.size());
}

int ActivityModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QString ActivityModel::ColumnText(const ActivityEntry& entry, int column)
{
    switch (column) {
    case kTime: {
        const QDateTime when = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(entry.time));
        return QLocale().toString(when.date(), QLocale::ShortFormat) + QStringLiteral(" ") +
               when.time().toString(QStringLiteral("HH:mm:ss"));
    }
    case kTakenBy:
        return entry.account.empty()
                   ? FromUtf8(entry.takenBy)
                   : QStringLiteral("%1 (%2)").arg(FromUtf8(entry.takenBy), FromUtf8(entry.account));
    case kSource:
        return entry.message ? QStringLiteral("%1: message %2").arg(FromPath(entry.path), CountText(*entry.message + 1))
                             : FromPath(entry.path);
    case kOutcome:
        return FromUtf8(entry.said) +
               (entry.form.empty() ? QString() : QStringLiteral(" (form %1)").arg(FromUtf8(entry.form)));
    default:
        return QString();
    }
}

QVariant ActivityModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ActivityEntry& entry = Entry(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return ColumnText(entry, index.column());
    case kFailureRole:
        return IsFailure(entry.outcome);
    case Qt::ForegroundRole:
        if (index.column() == kOutcome && IsFailure(entry.outcome))
            return QColor(Qt::darkRed);
        return {};
    default:
        return {};
    }
}

QVariant ActivityModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case kTime: return QStringLiteral("Time");
    case kTakenBy: return QStringLiteral("Taken by");
    case kSource: return QStringLiteral("Message");
    case kOutcome: return QStringLiteral("Outcome");
    default: return {};
    }
}

ActivityView::ActivityView(ActivityModel& model, bool offerFilter, QWidget* parent) : QWidget(parent), model_(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("lblActivityCount"));
    top->addWidget(count_, 1);
    failuresOnly_ = new QCheckBox(QStringLiteral("&Failures only"), this);
    failuresOnly_->setObjectName(QStringLiteral("chkFailuresOnly"));
    failuresOnly_->setVisible(offerFilter);
    count_->setVisible(offerFilter);  // a list of failures alone has its counts said beside it
    top->addWidget(failuresOnly_);
    layout->addLayout(top);

    filter_ = new FailureFilter(this);
    filter_->setSourceModel(&model_);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("tblActivity"));
    table_->setModel(filter_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setStretchLastSection(true);
    const QFontMetrics metrics = table_->fontMetrics();
    table_->setColumnWidth(ActivityModel::kTime, metrics.horizontalAdvance(QStringLiteral("00/00/0000 00:00:00")) + 16);
    table_->setColumnWidth(ActivityModel::kTakenBy, metrics.horizontalAdvance(QStringLiteral("Fetch Mail (account)")) + 16);
    table_->setColumnWidth(ActivityModel::kSource, metrics.horizontalAdvance(QString(40, QChar(u'x'))));
    layout->addWidget(table_, 1);
    auto* hint = new QLabel(QStringLiteral("Double-click a message to open it in the parse window."), this);
    hint->setObjectName(QStringLiteral("lblActivityHint"));
    layout->addWidget(hint);

    connect(failuresOnly_, &QCheckBox::toggled, this, &ActivityView::SetFailuresOnly);
    connect(table_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { Open(index.row()); });
    // New entries keep the list at its end while the user has not scrolled up.
    connect(&model_, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        QScrollBar* bar = table_->verticalScrollBar();
        followEnd_ = bar->value() == bar->maximum();
    });
    connect(&model_, &QAbstractItemModel::rowsInserted, this, [this] {
        if (followEnd_)
            table_->scrollToBottom();
        Counted();
    });
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, &ActivityView::Counted);
    connect(&model_, &QAbstractItemModel::modelReset, this, &ActivityView::Counted);
    Counted();
}

void ActivityView::SetFailuresOnly(bool only)
{
    if (failuresOnly_->isChecked() != only)
        failuresOnly_->setChecked(only);
    static_cast<FailureFilter*>(filter_)->SetFailuresOnly(only);
    Counted();
}

int ActivityView::Rows() const
{
    return filter_->rowCount();
}

const ActivityEntry& ActivityView::EntryAt(int row) const
{
    return model_.Entry(filter_->mapToSource(filter_->index(row, 0)).row());
}

void ActivityView::Open(int row)
{
    if (row < 0 || row >= Rows())
        return;
    const ActivityEntry& entry = EntryAt(row);
    emit openRequested(FromPath(entry.path), entry.message);
}

void ActivityView::Counted()
{
    const std::size_t kept = static_cast<std::size_t>(model_.rowCount());
    const std::size_t failures = model_.Failures();
    QString text = QStringLiteral("%1 message%2, %3 failed")
                       .arg(CountText(kept), kept == 1 ? QString() : QStringLiteral("s"), CountText(failures));
    if (kept >= model_.Limit())
        text += QStringLiteral(" (the latest %1 are kept)").arg(CountText(model_.Limit()));
    count_->setText(text);
}

ActivityWindow::ActivityWindow(ActivityModel& model, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgActivity"));
    setWindowTitle(QStringLiteral("Activity"));
    auto* layout = new QVBoxLayout(this);
    view_ = new ActivityView(model, true, this);
    layout->addWidget(view_, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* clear = buttons->addButton(QStringLiteral("C&lear"), QDialogButtonBox::ResetRole);
    clear->setObjectName(QStringLiteral("btnClearActivity"));
    // Enter closes the list; emptying it takes a click of its own.
    clear->setAutoDefault(false);
    if (QPushButton* close = buttons->button(QDialogButtonBox::Close))
        close->setDefault(true);
    connect(clear, &QPushButton::clicked, &model, &ActivityModel::Clear);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
    connect(view_, &ActivityView::openRequested, this, &ActivityWindow::openRequested);
    // Wide enough for a path and the reason beside it, within the screen.
    const QFontMetrics metrics = fontMetrics();
    QSize size(metrics.horizontalAdvance(QString(150, QChar(u'x'))), metrics.height() * 24);
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    resize(size);
}

}  // namespace kestrune
