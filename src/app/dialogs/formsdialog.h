// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Forms...: lists the forms of the configuration file; adds, edits (which messages a form takes,
// its settings, its fields: heading, order, removal) and deletes them. Save writes one form's
// section; nothing else in the file changes.

#include <QDialog>

#include "core/forms.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace kestrune {

struct Mainmodule;
class Platform;

class FormsDialog : public QDialog {
    Q_OBJECT
public:
    // Non-modal; deletes itself when closed.
    FormsDialog(Mainmodule& state, Platform& platform, QWidget* parent = nullptr);

    // Shows a form not saved yet (New Form from This Response), to be checked and saved.
    void ShowNewForm(const Form& form);
    // Writes the form shown; false (with a message) when it cannot be saved.
    bool Save();
    // Deletes the form shown, after asking.
    void Delete();

protected:
    // Close and Escape ask first when a new form or changes to the form shown would be lost.
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Whether the dialog may close: nothing unsaved, or the user saved it or chose to discard it.
    bool MayDiscard();
    // What the fields show, to tell whether they changed since the form was shown.
    QString Snapshot() const;
    void Reload(const QString& select);
    void ShowForm(const Form& form);
    Form FormShown() const;
    void MoveField(int by);

    Mainmodule& state_;
    Platform& platform_;
    FormSet forms_;
    QString savedName_;  // the section the form shown was loaded from; empty for a new one
    QString shown_;      // Snapshot() as the form was shown; empty: a new form to be saved
    bool closing_ = false;  // the user has been asked, and agreed
    QLabel* lblSaved = nullptr;
    QListWidget* lstForms = nullptr;
    QLineEdit* txtName = nullptr;
    QLineEdit* txtFrom = nullptr;
    QLineEdit* txtTo = nullptr;
    QLineEdit* txtSubject = nullptr;
    QLineEdit* txtStartField = nullptr;
    QLineEdit* txtEndTag = nullptr;
    QLineEdit* txtLabelEnd = nullptr;
    QLineEdit* txtFiller = nullptr;
    QLineEdit* txtEndMarker = nullptr;
    QLineEdit* txtExport = nullptr;
    QLineEdit* txtDatabase = nullptr;
    QLineEdit* txtTable = nullptr;
    QCheckBox* chkDate = nullptr;
    QComboBox* cboNewFields = nullptr;
    QComboBox* cboLayout = nullptr;  // auto, or the layout its e-mails are read as
    QCheckBox* chkExtras[4] = {};
    QTableWidget* tblFields = nullptr;
};

}  // namespace kestrune
