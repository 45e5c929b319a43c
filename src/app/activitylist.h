// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The activity list in the window: every message Parse All, a watch and Fetch Mail took, as a
// table (time, taken by, source, outcome) that a double-click opens in the parse window. The
// main window keeps one for the run of the program; Parse All's summary shows its failures in
// the same view.

#include <QAbstractTableModel>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <vector>

#include "intake/activity.h"

class QCheckBox;
class QLabel;
class QSortFilterProxyModel;
class QTableView;

namespace kestrune {

class ActivityModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kTime, kTakenBy, kSource, kOutcome, kColumns };
    static constexpr int kFailureRole = Qt::UserRole + 1;  // bool: the entry is a failure
    static constexpr int kFlushMs = 100;  // entries arriving by the thousand are shown in groups

    explicit ActivityModel(std::size_t limit = ActivityLog::kDefaultLimit, QObject* parent = nullptr);

    // Adds an entry; it shows within kFlushMs (or at Flush).
    void Add(ActivityEntry entry);
    // Shows the entries added and not yet shown.
    void Flush();
    void Clear();
    const ActivityEntry& Entry(int row) const { return log_[static_cast<std::size_t>(row)]; }
    std::size_t Limit() const { return log_.limit(); }
    // How many of the entries kept are failures.
    std::size_t Failures() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The text each column shows for an entry.
    static QString ColumnText(const ActivityEntry& entry, int column);

private:
    ActivityLog log_;
    std::vector<ActivityEntry> pending_;
    QTimer flush_;
};

// The list itself: a table of a model's entries, "Failures only" to narrow it, a double-click to
// open a message.
class ActivityView : public QWidget {
    Q_OBJECT
public:
    ActivityView(ActivityModel& model, bool offerFilter, QWidget* parent = nullptr);

    QTableView* Table() const { return table_; }
    void SetFailuresOnly(bool only);
    // The entry shown at a row of the table (after any filter).
    const ActivityEntry& EntryAt(int row) const;
    int Rows() const;
    // Opens the entry at a row as a double-click does.
    void Open(int row);

signals:
    // path: the e-mail file or mailbox; message: the message of the mailbox.
    void openRequested(const QString& path, std::optional<std::size_t> message);

private:
    void Counted();

    ActivityModel& model_;
    QSortFilterProxyModel* filter_ = nullptr;
    QTableView* table_ = nullptr;
    QCheckBox* failuresOnly_ = nullptr;
    QLabel* count_ = nullptr;
    bool followEnd_ = true;
};

// The window of the program's activity list, opened from the File menu or the status bar.
class ActivityWindow : public QDialog {
    Q_OBJECT
public:
    ActivityWindow(ActivityModel& model, QWidget* parent = nullptr);
    ActivityView& View() const { return *view_; }

signals:
    void openRequested(const QString& path, std::optional<std::size_t> message);

private:
    ActivityView* view_ = nullptr;
};

}  // namespace kestrune
