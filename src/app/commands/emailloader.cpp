#include "app/commands/emailloader.h"

#include <QCoreApplication>
#include <QFile>
#include <cstring>
#include <utility>

#include "app/dialogs/openfile.h"
#include "app/mainmodule.h"
#include "app/platform/platform.h"
#include "app/commands/statustext.h"
#include "app/singledisplay.h"
#include "core/appinfo.h"
#include "core/text.h"
#include "extract/exportindex.h"
#include "input/emailfile.h"
#include "input/mailbox.h"
#include "input/section.h"

namespace kestrune {

bool LoadEmailPath(Mainmodule& state, Platform& platform, Singledisplay& window, const QString& path,
                   MailboxStart start)
{
    const std::string file = QFile::encodeName(path).toStdString();
    state.Mailbox.reset();
    if (IsMboxFile(file)) {
        auto mailbox = std::make_shared<MboxIndex>(file);
        if (!mailbox->status().ok()) {
            EmailFile failed;
            failed.status = mailbox->status();
            return ShowLoadedEmail(platform, window, path, std::move(failed));
        }
        if (mailbox->count() > 0) {
            state.Mailbox = std::make_shared<OpenMailbox>();
            state.Mailbox->path = path;
            state.Mailbox->index = std::move(mailbox);
            state.Mailbox->current = start == MailboxStart::Last ? state.Mailbox->index->count() - 1 : 0;
            return ShowMailboxMessage(state, platform, window);
        }
    }
    return ShowLoadedEmail(platform, window, path, LoadEmail(file, state.Settings));
}

QString MailboxPosition(const OpenMailbox& mailbox)
{
    return QStringLiteral(" (message %1 of %2)")
        .arg(static_cast<qulonglong>(mailbox.current + 1))
        .arg(static_cast<qulonglong>(mailbox.index->count()));
}

QString MailboxMessageName(const OpenMailbox& mailbox)
{
    return mailbox.path + MailboxPosition(mailbox);
}

bool ShowMailboxMessage(Mainmodule& state, Platform& platform, Singledisplay& window)
{
    const OpenMailbox& mailbox = *state.Mailbox;
    return ShowLoadedEmail(platform, window, MailboxMessageName(mailbox),
                           LoadMailboxMessage(*mailbox.index, mailbox.current, state.Settings));
}

bool ShowLoadedEmail(Platform& platform, Singledisplay& window, const QString& path, EmailFile loaded)
{
    if (!loaded.ok()) {
        platform.MsgBox(ReadFailureMessage(path, loaded.status), kMsgExclamation);
        window.SetTextBytes("(Cannot read file)");
        window.SetCaption(path);
        window.SetFilebox(QString());
        window.SetMessageId(std::string());
        window.SetNoResponseReason(std::string());
        return false;
    }
    std::string messageId = MessageIdOf(HeaderBlock(loaded.email));
    // The window takes the text over: a long one is not copied.
    if (loaded.section)
        window.TakeTextBytes(std::move(loaded.email.text), loaded.section->begin, loaded.section->end);
    else
        window.TakeTextBytes(std::move(loaded.email.text));
    window.SetCaption(path);
    window.SetFilebox(path);
    window.SetMessageId(std::move(messageId));
    window.SetNoResponseReason(std::move(loaded.noResponse));
    window.FocusText();
    if (!loaded.email.problems.empty()) {
        // The text shows what could be decoded; the box says what could not.
        QString message = QStringLiteral("Parts of this message could not be decoded:");
        for (const std::string& problem : loaded.email.problems)
            message += QStringLiteral("\n- ") + QString::fromUtf8(problem.data(), static_cast<qsizetype>(problem.size()));
        platform.MsgBox(message, kMsgExclamation);
    }
    return true;
}

void LoadEmailFile(Mainmodule& state, Platform& platform, Singledisplay& window, const Openfile& dialog, int index,
                   MailboxStart start)
{
    const QString directory = dialog.Directory();
    const QString path = directory.endsWith('/') ? directory + dialog.Entry(index)
                                                 : directory + '/' + dialog.Entry(dialog.SelectedIndex());
    LoadEmailPath(state, platform, window, path, start);
}

}  // namespace kestrune
