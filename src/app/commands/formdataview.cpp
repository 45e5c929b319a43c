// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commands/formdataview.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>

#include "app/converters.h"
#include "app/commands/databasepassword.h"
#include "app/mainmodule.h"
#include "app/platform/platform.h"
#include "intake/formdata.h"
#include "intake/formsink.h"
#include "intake/intake.h"
#include "intake/runcontext.h"

namespace kestrune {

FormDataView::FormDataView(Mainmodule& state, Platform& platform, Show show, QObject* parent)
    : QObject(parent), state_(state), platform_(platform), show_(std::move(show))
{
}

void FormDataView::Open()
{
    if (reading_) {
        emit statusMessage(QStringLiteral("A form's table is being read already."));
        return;
    }
    const FormSet forms = LoadUsableForms(state_.AppPath, state_.IniFile);
    std::vector<const Form*> withTables;
    QStringList names;
    for (const Form& form : forms.forms) {
        if (form.database.empty())
            continue;
        withTables.push_back(&form);
        names << FromUtf8(form.name);
    }
    if (withTables.empty()) {
        emit statusMessage(QStringLiteral("No form has a Database: give one a Database= in the Forms dialog's form."));
        emit ended(false);
        return;
    }
    int chosen = 0;
    if (withTables.size() > 1) {
        chosen = platform_.ChooseItem(QStringLiteral("The form whose table to show:"), QStringLiteral("View Form Data"),
                                      names);
        if (chosen < 0) {
            emit statusMessage(QStringLiteral("No form's table shown."));
            emit ended(false);
            return;
        }
    }
    if (!folder_ || !folder_->isValid())
        folder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kestrune-form-data-XXXXXX"));
    if (!folder_->isValid()) {
        emit statusMessage(QStringLiteral("Cannot show the form's table: no private folder to read it into: ") +
                           folder_->errorString());
        emit ended(false);
        return;
    }
    const Form form = *withTables[static_cast<std::size_t>(chosen)];
    const std::string path = ToPath(folder_->filePath(names[chosen] + QStringLiteral(" table.txt")));
    // The password is found before the read begins: the worker never waits for the window.
    reading_ = true;
    FormSet one;
    one.forms.push_back(form);
    QPointer<FormDataView> asking(this);
    FindDatabasePasswords(state_, platform_, this, one, false,
                          [asking, form, path, name = names[chosen]](PasswordSource password) {
                              if (asking)
                                  asking->Read(form, path, name, std::move(password));
                          });
}

void FormDataView::Read(const Form& form, const std::string& path, const QString& name, PasswordSource password)
{
    const std::string appPath = state_.AppPath, iniFile = state_.IniFile;
    Status refused;
    const auto where = FormDatabase(form, appPath, iniFile, refused);
    const QString caption = QStringLiteral("Display data: form %1, %2")
                                .arg(name, where ? FromUtf8(DescribeTarget(*where)) : QString());
    emit statusMessage(QStringLiteral("Reading the table of form \"%1\"...").arg(name));
    QPointer<FormDataView> self(this);
    QThreadPool::globalInstance()->start([self, form, path, appPath, iniFile, password, caption] {
        // Row by row from the table into the private file: the table is never held in memory.
        std::size_t rows = 0;
        Status read;
        {
            FormData data;
            read = OpenFormData(form, appPath, iniFile, password, data);
            if (read.ok())
                read = WriteFormDataFile(data, path, rows);
        }  // the read transaction ends before the file is shown
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, read, path, rows, caption, name = form.name] {
            if (!self)
                return;
            self->reading_ = false;
            if (!read.ok()) {
                emit self->statusMessage(QStringLiteral("Cannot show the table of form \"%1\": %2")
                                             .arg(FromUtf8(name), FromUtf8(read.Text())));
                emit self->ended(false);
                return;
            }
            self->show_(FromPath(path), caption);
            emit self->statusMessage(QStringLiteral("The table of form \"%1\": %2 row%3.")
                                         .arg(FromUtf8(name))
                                         .arg(QLocale().toString(static_cast<qulonglong>(rows)))
                                         .arg(rows == 1 ? QString() : QStringLiteral("s")));
            emit self->ended(true);
        });
    });
}

}  // namespace kestrune
