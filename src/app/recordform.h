// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One record of the table view as a form: each heading with its whole value, wrapped, line
// breaks shown as line breaks, and Prior and Next to step through the records in the table's
// order.

#include <QDialog>
#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace kestrune {

class Recordform : public QDialog {
    Q_OBJECT
public:
    struct Record {
        QString caption;      // e.g. "Record 12 of 300"
        QStringList headings;
        QStringList values;   // whole; line breaks as CR LF, LF or CR
    };
    // Fills record for a table row (in the table's order); false when it cannot be read, and
    // the form then keeps what it shows.
    using Fetch = std::function<bool(int row, Record& record)>;

    Recordform(Fetch fetch, QWidget* parent = nullptr);

    // Shows the record of a row of rowCount.
    void ShowRow(int row, int rowCount);
    int Row() const { return row_; }

private:
    void Step(int by);

    Fetch fetch_;
    int row_ = -1;
    int rowCount_ = 0;
    QScrollArea* scroll_ = nullptr;
    QPushButton* PriorButton = nullptr;  // found by name
    QPushButton* NextButton = nullptr;
};

}  // namespace kestrune
