#include "app/commands/emailloader.h"

#include <QCoreApplication>
#include <QFile>
#include <cstring>

#include "app/dialogs/openfile.h"
#include "app/mainmodule.h"
#include "app/platform/platform.h"
#include "app/singledisplay.h"
#include "core/appinfo.h"
#include "core/text.h"
#include "input/emailfile.h"
#include "input/section.h"

namespace kestrune {

QString ReadFailureMessage(const QString& path, const LoadedEmail& result)
{
    if (result.shortRead)
        return QString::fromUtf8(kCannotReadFile.data(), static_cast<qsizetype>(kCannotReadFile.size()));
    const int code = result.error;
    return QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code)) +
           QStringLiteral(" (") + QString::number(code) + QStringLiteral(")");
}

bool LoadEmailPath(Mainmodule& state, Platform& platform, Singledisplay& window, const QString& path)
{
    const LoadedEmail loaded = LoadEmail(QFile::encodeName(path).toStdString(), state.Settings.StartField);
    return ShowLoadedEmail(platform, window, path, loaded);
}

bool ShowLoadedEmail(Platform& platform, Singledisplay& window, const QString& path, const LoadedEmail& loaded)
{
    if (!loaded.ok()) {
        platform.MsgBox(ReadFailureMessage(path, loaded), kMsgExclamation);
        window.SetTextBytes("(Cannot read file)");
        window.SetCaption(path);
        window.SetFilebox(QString());
        return false;
    }
    window.SetTextBytes(loaded.text);
    if (loaded.sectionStart)
        window.SelectFrom(loaded.text, *loaded.sectionStart);
    window.SetCaption(path);
    window.SetFilebox(path);
    window.FocusText();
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
