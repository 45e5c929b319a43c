#include "app/commands/exportcommands.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QPlainTextEdit>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "core/fileio.h"
#include "core/text.h"
#include "extract/exportfile.h"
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

}  // namespace

void Export(Mainmodule& state, Singledisplay& window, int index)
{
    // A name that cannot be used (outside the program folder, not one line, the configuration
    // file) fails like any export: silently, the caption keeping its text.
    const auto path = ExportPath(state, window, index);
    if (!path || ExportRecord(*path, state.ParsedRecord) != 0)
        return;
    window.SetCaption(window.FileboxText() + QStringLiteral(" appended to ") + Path(*path));
}

void ReverseFieldSequence(Mainmodule& state, Singledisplay& window)
{
    if (state.ParsedRecord.empty())
        return;
    state.ParsedRecord = ReverseFieldSequence(state.ParsedRecord);
    const bool reversed = window.Caption().contains(QStringLiteral("Reversed"));
    window.SetCaption(window.FileboxText() + (reversed ? QStringLiteral(" (Parsed)") : QStringLiteral(" (Parsed) Reversed")));
}

void DeleteExportFile(Mainmodule& state, Platform& platform, Singledisplay& window, int index)
{
    const auto path = ExportPath(state, window, index);
    if (!path)
        return;
    const QString question = QStringLiteral("OK to delete the ") + Path(*path).toUpper() + QStringLiteral(" file?");
    if (platform.MsgBox(question, kMsgExclamationYesNoCancel, QStringLiteral("Delete")) == kAnswerYes)
        ::unlink(path->c_str());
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
    const int created = CreateFileWith(path, SavedText(window));
    if (created == 0) {
        window.SetCaption(QStringLiteral("   ") + dialog.FileName);
        return;
    }
    if (created != EEXIST) {
        dialog.FileName = previous;
        return;
    }
    const QString question = dialog.FileName.toUpper() + QStringLiteral(" file already exists.  OK to APPEND to file?");
    if (platform.MsgBox(question, kMsgExclamationOkCancel, QStringLiteral("Please Note")) != kAnswerOk) {
        dialog.FileName = previous;
        return;
    }
    Append(window);
}

void Append(Singledisplay& window)
{
    const QString target = window.SaveAsDialog().FileName;
    if (target.isEmpty())
        return;
    AppendToFile(QFile::encodeName(target).toStdString(), SavedText(window));  // failures are silent
}

void FileMenuOpening(Singledisplay& window)
{
    const bool blank = window.IsBlank();
    window.SetFileCommandsEnabled(!blank, !blank && !window.SaveAsDialog().FileName.isEmpty(), !blank);
}

}  // namespace kestrune
