// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commands/exportcommands.h"

#include "app/converters.h"

#include "app/commands/databasepassword.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/fileio.h"
#include "core/text.h"
#include "extract/exportfile.h"
#include "extract/exportindex.h"
#include "intake/formsink.h"
#include "intake/runcontext.h"
#include "store/databases.h"
#include "app/commands/statustext.h"
#include "app/mainmodule.h"
#include "app/platform/platform.h"
#include "app/singledisplay.h"

namespace kestrune {
namespace {

// The export file of menu item index: the program folder and the item's caption.
std::optional<std::string> ExportPath(const Mainmodule& state, const Singledisplay& window, int index)
{
    if (index < 0 || index >= window.ExportItemCount())
        return std::nullopt;
    return ExportFilePath(state.AppPath, window.ExportItemFileName(index), state.IniFile);
}

QString Path(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string SavedText(const Singledisplay& window)
{
    return window.TextBytes() + "\r\n\r\n";
}

QString FileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

bool AskRecordSource(const Mainmodule& state, Platform& platform, Singledisplay& window)
{
    // The record belongs to the text it was parsed from; the window may show another by now.
    const QString from = FromUtf8(state.Parsed->source);
    if (from == window.FileboxText())
        return true;
    const QString source = from.isEmpty() ? QStringLiteral("pasted text") : FileName(from);
    const QString question = QStringLiteral("The record to export was parsed from ") + source +
                             QStringLiteral(", not from the e-mail shown. Export it?");
    // No is the default: Enter, in the rhythm of F4, F12 and F8, must not export the wrong record.
    if (platform.Ask(question, MsgIcon::Warning, MsgButton::Yes | MsgButton::No, MsgButton::No) == MsgButton::Yes)
        return true;
    window.ShowStatus(QStringLiteral("Not exported."));
    return false;
}

// Sends the record of the response parsed by forms.forms[index] through the forms' sink, and
// says what became of it.
void ExportByFormTo(Mainmodule& state, Singledisplay& window, const FormSet& forms, std::size_t index,
                    const std::optional<std::string>& path, bool allowDuplicate, PasswordSource password)
{
    const Form& form = forms.forms[index];
    const QString formName = QString::fromStdString(form.name);
    // Where it goes, as said: the export file, the database table, or both.
    QStringList targets;
    if (path)
        targets << FileName(Path(*path));
    Status refused;
    if (!form.database.empty()) {
        const auto database = FormDatabase(form, state.AppPath, state.IniFile, refused);
        targets << (database ? QString::fromStdString(DescribeTarget(*database)) : QString::fromStdString(ShownDatabase(form.database)));
    }
    const QString where = targets.join(QStringLiteral(" and "));
    if (!state.Parsed)
        return;  // parsed again, or closed, while the keyring was asked
    FormSink sink(forms, state.AppPath, state.IniFile, allowDuplicate, std::move(password));
    // The response goes by the form as the configuration has it now.
    ParsedResponse made = *state.Parsed;
    made.form = index;
    const SinkResult result = TakeNow(sink, made);
    if (result.outcome == Outcome::Duplicate) {
        window.ShowStatus(QStringLiteral("Not exported: already in ") + where + QStringLiteral("."));
        return;
    }
    if (result.outcome != Outcome::Exported) {
        window.ShowStatus(QStringLiteral("Cannot export to ") + (path ? Path(*path) : where) + QStringLiteral(": ") +
                          StatusText(result.status));
        return;
    }
    state.Parsed->exported = true;
    window.SetCaption(RecordSourceCaption(state) + QStringLiteral(" appended to ") + (path ? Path(*path) : where));
    QString said = path ? QStringLiteral("Exported by form \"%1\" to %2 (line %3)").arg(formName, where, CountText(result.line))
                        : QStringLiteral("Exported by form \"%1\" to %2").arg(formName, where);
    if (!result.notice.empty())
        said += QStringLiteral("; ") + QString::fromStdString(result.notice);
    window.ShowStatus(said);
}

// A record parsed by a form goes to the form's export file and database table, placed by the form
// as it is now: a field new to it is added, the header file written from its headings and the
// table given its column.
void ExportByForm(Mainmodule& state, Platform& platform, Singledisplay& window)
{
    const FormSet forms = LoadUsableForms(state.AppPath, state.IniFile);
    const Form* form = forms.Find(state.Parsed->formName);
    const QString formName = QString::fromStdString(state.Parsed->formName);
    if (!form) {
        window.ShowStatus(QStringLiteral("Not exported: the form \"%1\" is no longer in the configuration.").arg(formName));
        return;
    }
    std::optional<std::string> path;
    if (form->ToExportFile()) {
        path = ExportFilePath(state.AppPath, form->exportName, state.IniFile);
        if (!path) {
            window.ShowStatus(QStringLiteral("Not exported: the form's Export names no file in the program folder."));
            return;
        }
    }
    if (!AskRecordSource(state, platform, window))
        return;
    bool allowDuplicate = false;
    if (path && ExportTarget(*path).Contains(state.Parsed->identity)) {
        const QString exportName = FileName(Path(*path));
        const QString question = QStringLiteral("This response has already been exported to ") + exportName +
                                 QStringLiteral(". Export it again?");
        if (platform.Ask(question, MsgIcon::Warning, MsgButton::Yes | MsgButton::No, MsgButton::No) != MsgButton::Yes) {
            window.ShowStatus(QStringLiteral("Not exported: already in ") + exportName + QStringLiteral("."));
            return;
        }
        allowDuplicate = true;
    }
    const std::size_t index = static_cast<std::size_t>(form - forms.forms.data());
    if (!MayNeedPassword(form->database))
        return ExportByFormTo(state, window, forms, index, path, allowDuplicate, {});
    // The keyring answers in its own time; the export follows its answer.
    platform.KeyringRead(DatabaseKeyringKey(form->database), &window,
                         [&state, &platform, &window, forms, index, path, allowDuplicate](const std::optional<QString>& kept) {
                             ExportByFormTo(state, window, forms, index, path, allowDuplicate,
                                            WindowDatabasePassword(platform, &window, kept));
                         });
}

}  // namespace

QString RecordSourceCaption(const Mainmodule& state)
{
    const std::string_view from = state.Parsed ? std::string_view(state.Parsed->source) : std::string_view();
    return from.empty() ? QStringLiteral("Parse Data") : QString::fromUtf8(from.data(), static_cast<qsizetype>(from.size()));
}

void Export(Mainmodule& state, Platform& platform, Singledisplay& window, int index)
{
    if (state.RecordText().empty()) {
        window.ShowStatus(QStringLiteral("Nothing to export: parse a response first."));
        return;
    }
    ParsedResponse& parsed = *state.Parsed;
    if (parsed.form)
        return ExportByForm(state, platform, window);
    const auto path = ExportPath(state, window, index);
    if (!path) {
        window.ShowStatus(QStringLiteral("Not exported: \"%1\" names no file in the program folder.")
                              .arg(index < window.ExportItemCount() ? window.ExportItemName(index) : QString()));
        return;
    }
    const QString exportName = FileName(Path(*path));
    if (!AskRecordSource(state, platform, window))
        return;
    // A second F8 on the same response must not add it twice unnoticed.
    bool allowDuplicate = false;
    if (LastRecordIs(*path, parsed.record)) {
        const QString question = QStringLiteral("This record is already the last line of ") + exportName +
                                 QStringLiteral(". Export it again?");
        if (platform.Ask(question, MsgIcon::Warning, MsgButton::Yes | MsgButton::No, MsgButton::No) != MsgButton::Yes) {
            window.ShowStatus(QStringLiteral("Not exported."));
            return;
        }
        allowDuplicate = true;  // asked once is enough
    }
    // A response exported before, by this program or another, goes in again only on request.
    ExportTarget target(*path);
    if (!allowDuplicate && target.Contains(parsed.identity)) {
        const QString question = QStringLiteral("This response has already been exported to ") + exportName +
                                 QStringLiteral(". Export it again?");
        if (platform.Ask(question, MsgIcon::Warning, MsgButton::Yes | MsgButton::No, MsgButton::No) != MsgButton::Yes) {
            window.ShowStatus(QStringLiteral("Not exported: already in ") + exportName + QStringLiteral("."));
            return;
        }
        allowDuplicate = true;
    }
    const ExportResult result = target.Export(parsed.record, parsed.identity, allowDuplicate);
    if (result.status == ExportStatus::Duplicate) {  // another program exported it a moment ago
        window.ShowStatus(QStringLiteral("Not exported: already in ") + exportName + QStringLiteral("."));
        return;
    }
    if (result.status != ExportStatus::Exported) {
        // The caption keeps its text; the status bar says why nothing was written.
        window.ShowStatus(QStringLiteral("Cannot export to ") + Path(*path) + QStringLiteral(": ") +
                          StatusText(result.failure));
        return;
    }
    parsed.exported = true;
    window.SetCaption(RecordSourceCaption(state) + QStringLiteral(" appended to ") + Path(*path));
    QString said = QStringLiteral("Exported to ") + exportName + QStringLiteral(" (line %1)").arg(CountText(result.line));
    if (!result.notice.empty())
        said += QStringLiteral("; ") + QString::fromStdString(result.notice);
    window.ShowStatus(said);
}

void ReverseFieldSequence(Mainmodule& state, Singledisplay& window)
{
    if (state.RecordText().empty())
        return;
    if (state.Parsed->form) {
        window.ShowStatus(QStringLiteral("A record parsed by a form keeps the form's column order."));
        return;
    }
    state.Parsed->record = ReverseFieldSequence(state.Parsed->record);
    const bool reversed = window.Caption().contains(QStringLiteral("Reversed"));
    window.SetCaption(RecordSourceCaption(state) +
                      (reversed ? QStringLiteral(" (Parsed)") : QStringLiteral(" (Parsed) Reversed")));
    window.ShowStatus(reversed ? QStringLiteral("Fields in parsed order") : QStringLiteral("Fields in reversed order"));
}

void DeleteExportFile(Mainmodule& state, Platform& platform, Singledisplay& window, int index)
{
    const auto path = ExportPath(state, window, index);
    if (!path)
        return;
    const QString question = QStringLiteral("OK to delete the ") + Path(*path) + QStringLiteral(" file?");
    // No is the default: Enter must not delete a file of collected records.
    if (platform.Ask(question, MsgIcon::Warning, MsgButton::Yes | MsgButton::No | MsgButton::Cancel, MsgButton::No,
                     QStringLiteral("Delete")) != MsgButton::Yes)
        return;
    if (const Status deleted = DeleteExportFileAndIndex(*path); !deleted.ok()) {
        window.ShowStatus(QStringLiteral("Cannot delete ") + Path(*path) + QStringLiteral(": ") + StatusText(deleted));
        return;
    }
    window.ShowStatus(QStringLiteral("Deleted ") + Path(*path));
}

void SaveAs(Mainmodule& state, Platform& platform, Singledisplay& window)
{
    CommonDialog& dialog = window.SaveAsDialog();
    const QString previous = dialog.FileName;
    dialog.Flags = 0;
    dialog.Filter = QStringLiteral("Text(*.txt)|*.txt");
    std::string folder = state.AppPath;
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    dialog.InitDir = Path(folder);
    dialog.FileName.clear();
    if (!platform.ShowSave(dialog)) {
        dialog.FileName = previous;
        return;
    }
    dialog.FileName = Path(WithTxtExtension(QFile::encodeName(dialog.FileName).toStdString()));
    const std::string path = QFile::encodeName(dialog.FileName).toStdString();

    // Created only when it is not there: an existing file is never emptied, whether or not it
    // could be read. The new file appears whole or not at all.
    const Status created = CreateFileWith(path, SavedText(window));
    if (created.ok()) {
        window.SetCaption(QStringLiteral("   ") + dialog.FileName);
        window.ShowStatus(QStringLiteral("Saved as ") + dialog.FileName);
        return;
    }
    if (created.code() != EEXIST) {
        platform.MsgBox(QStringLiteral("Cannot save ") + dialog.FileName + QStringLiteral(": ") + StatusText(created),
                        MsgIcon::Warning, QStringLiteral("Save As"));
        window.ShowStatus(QStringLiteral("Not saved: ") + StatusText(created));
        dialog.FileName = previous;
        return;
    }
    const QString question = dialog.FileName + QStringLiteral(" file already exists.  OK to APPEND to file?");
    if (platform.Ask(question, MsgIcon::Warning, MsgButton::Ok | MsgButton::Cancel, MsgButton::Ok, QStringLiteral("Please Note")) !=
        MsgButton::Ok) {
        dialog.FileName = previous;
        return;
    }
    Append(window);
}

void Append(Singledisplay& window)
{
    const QString target = window.SaveAsDialog().FileName;
    if (target.isEmpty()) {
        // Ctrl+S can come before the File menu has ever been opened to disable it.
        window.ShowStatus(QStringLiteral("Nothing appended: choose the file with Save As first."));
        return;
    }
    // Append says what happened in the status bar only: it is pressed again and again.
    const Status appended = AppendToFile(QFile::encodeName(target).toStdString(), SavedText(window));
    window.ShowStatus(appended.ok() ? QStringLiteral("Appended to ") + target
                                    : QStringLiteral("Not appended to ") + target + QStringLiteral(": ") + StatusText(appended));
}

void FileMenuOpening(Singledisplay& window)
{
    const bool blank = window.IsBlank();
    window.SetFileCommandsEnabled(!blank, !blank && !window.SaveAsDialog().FileName.isEmpty(), !blank);
}

}  // namespace kestrune
