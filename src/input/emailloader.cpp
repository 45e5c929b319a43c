#include "input/emailloader.h"

#include <QCoreApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <cstring>

#include "core/appinfo.h"
#include "core/fileio.h"
#include "core/text.h"
#include "input/openfile.h"
#include "input/section.h"
#include "shell/mainmodule.h"
#include "shell/platform.h"
#include "shell/singledisplay.h"

namespace kestrune {

QString ReadFailureMessage(const FileReadResult& result)
{
    if (result.shortRead)
        return QString::fromUtf8(kCannotReadFile.data(), static_cast<qsizetype>(kCannotReadFile.size()));
    const int code = result.error;
    return QString::fromLocal8Bit(std::strerror(code)) + QStringLiteral("(") +
           (code >= 0 ? QStringLiteral(" ") : QString()) + QString::number(code) + QStringLiteral(")");
}

bool LoadEmailPath(Mainmodule& state, Platform& platform, Singledisplay& window, const QString& path)
{
    FileReadResult read = ReadWholeFile(QFile::encodeName(path).toStdString());
    if (!read.ok()) {
        platform.MsgBox(ReadFailureMessage(read), kMsgExclamation);
        window.SetTextBytes("(Cannot read file)");
        window.SetCaption(path);
        window.SetFilebox(QString());
        return false;
    }
    const std::string text = NormalizeLineBreaks(std::move(read.bytes));
    window.SetTextBytes(text);
    SelectResponseSection(state, window, text);  // from the bytes in hand, not read back from the window
    window.SetCaption(path);
    window.SetFilebox(path);
    window.Textbox->setFocus();
    QCoreApplication::processEvents();  // let the window repaint before the command ends
    return true;
}

void LoadEmailFile(Mainmodule& state, Platform& platform, Singledisplay& window, const Openfile& dialog, int index)
{
    const QString directory = dialog.Directory();
    const QString path = directory.endsWith('/') ? directory + dialog.Entry(index)
                                                 : directory + '/' + dialog.Entry(dialog.SelectedIndex());
    LoadEmailPath(state, platform, window, path);
}

void SelectResponseSection(const Mainmodule& state, Singledisplay& window, std::string_view text)
{
    if (TrimSpaces(state.Settings.StartField).empty())
        return;
    if (const auto start = FindResponseSection(text, state.Settings.StartField))
        window.SelectFrom(text, *start);
}

}  // namespace kestrune
