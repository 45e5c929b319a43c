// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File, View Form Data: a form's database table in the table window, with everything the window
// does for an extract file (sort, filter, find, the record form, copy, Save As CSV and Excel).
// The table is read on a worker thread into an extract file of the window's own, in a private
// folder that goes when the program ends, and shown from there.

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>

#include "core/forms.h"
#include "store/formtable.h"

namespace kestrune {

class Platform;
struct Mainmodule;

class FormDataView : public QObject {
    Q_OBJECT
public:
    // show: opens an extract file in the table window, captioned as given.
    using Show = std::function<void(const QString& path, const QString& caption)>;
    FormDataView(Mainmodule& state, Platform& platform, Show show, QObject* parent);

    // Asks which form (when more than one has a Database) and reads its table.
    void Open();
    bool IsReading() const { return reading_; }

signals:
    void statusMessage(const QString& text);
    // The read has ended: shown, or said why not.
    void ended(bool ok);

private:
    // Reads the form's table into the file at path on a worker, with the password found for it.
    void Read(const Form& form, const std::string& path, const QString& name, PasswordSource password);

    Mainmodule& state_;
    Platform& platform_;
    Show show_;
    std::unique_ptr<QTemporaryDir> folder_;
    bool reading_ = false;
};

}  // namespace kestrune
