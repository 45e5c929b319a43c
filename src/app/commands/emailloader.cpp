// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "core/settings.h"
#include "core/text.h"
#include "extract/exportindex.h"
#include "input/emailfile.h"
#include "input/mailbox.h"
#include "input/section.h"
#include "intake/formroute.h"
#include "intake/response.h"
#include "intake/responsetext.h"
#include "intake/runcontext.h"

namespace kestrune {
namespace {

// The form that takes a loaded e-mail chooses its response section; returns the form's name, or
// nothing when no form takes it (the section found by the Setup's settings stays).
std::string SectionByForm(const Mainmodule& state, EmailFile& loaded)
{
    if (!loaded.ok() || !HasFormSection(state.IniFile))
        return {};
    const FormSet forms = LoadUsableForms(state.AppPath, state.IniFile);
    const MessageHead head = loaded.email.isMessage ? ReadMessageHead(HeaderBlock(loaded.email)) : MessageHead{};
    const auto taking = ChooseForm(forms, head, FormProbe{{}, &loaded.email}).form;
    if (!taking)
        return {};
    const Form& form = forms.forms[*taking];
    // The text the intake would parse by this form: from its StartField, else the whole body.
    if (const auto response = ResponseToParse(loaded.email, form.settings)) {
        const auto begin = static_cast<std::size_t>(response->text.data() - loaded.email.text.data());
        loaded.section = ResponseSection{begin, begin + response->text.size()};
        loaded.noResponse.clear();
    } else {
        loaded.section.reset();
        loaded.noResponse = NoResponseReason(loaded.email, form.settings);
    }
    return form.name;
}

}  // namespace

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
            if (!ShowMailboxMessage(state, platform, window))
                return false;
            AddRecentFile(state.IniFile, file);  // a failure to remember it changes nothing else
            return true;
        }
    }
    EmailFile loaded = LoadEmail(file, state.Settings);
    std::string form = SectionByForm(state, loaded);
    if (!ShowLoadedEmail(platform, window, path, std::move(loaded), std::move(form)))
        return false;
    AddRecentFile(state.IniFile, file);
    return true;
}

QString MailboxPosition(const OpenMailbox& mailbox)
{
    return QStringLiteral(" (message %1 of %2)")
        .arg(CountText(mailbox.current + 1), CountText(mailbox.index->count()));
}

QString MailboxMessageName(const OpenMailbox& mailbox)
{
    return mailbox.path + MailboxPosition(mailbox);
}

bool ShowMailboxMessage(Mainmodule& state, Platform& platform, Singledisplay& window)
{
    const OpenMailbox& mailbox = *state.Mailbox;
    EmailFile loaded = LoadMailboxMessage(*mailbox.index, mailbox.current, state.Settings);
    std::string form = SectionByForm(state, loaded);
    return ShowLoadedEmail(platform, window, MailboxMessageName(mailbox), std::move(loaded), std::move(form));
}

bool ShowLoadedEmail(Platform& platform, Singledisplay& window, const QString& path, EmailFile loaded,
                     std::string formName)
{
    if (!loaded.ok()) {
        platform.MsgBox(ReadFailureMessage(path, loaded.status), MsgIcon::Warning);
        window.SetTextBytes("(Cannot read file)");
        window.SetCaption(path);
        window.SetFilebox(QString());
        window.SetMessageId(std::string());
        window.SetNoResponseReason(std::string());
        window.SetEmailHtml(std::string());
        return false;
    }
    std::string messageId = MessageIdOf(HeaderBlock(loaded.email));
    std::string headerText(HeaderBlock(loaded.email));
    // A mail program shows From, To, Date and Subject; View, All Headers shows every field. The
    // record, its identity and a form's fields are taken from the whole block all the same.
    std::string shownHeaders = headerText;
    if (!window.AllHeaders() && !headerText.empty() && (!loaded.section || loaded.section->begin >= headerText.size())) {
        shownHeaders = ShortHeaderBlock(headerText);
        loaded.email.text.replace(0, headerText.size(), shownHeaders);
        if (loaded.section) {
            loaded.section->begin = loaded.section->begin - headerText.size() + shownHeaders.size();
            loaded.section->end = loaded.section->end - headerText.size() + shownHeaders.size();
        }
    }
    // The window takes the text over: a long one is not copied.
    if (loaded.section)
        window.TakeTextBytes(std::move(loaded.email.text), loaded.section->begin, loaded.section->end);
    else
        window.TakeTextBytes(std::move(loaded.email.text));
    window.SetCaption(path);
    window.SetFilebox(path);
    window.SetMessageId(std::move(messageId));
    window.SetNoResponseReason(std::move(loaded.noResponse));
    window.SetEmailHtml(std::move(loaded.email.html));
    window.SetEmailForm(std::move(headerText), std::move(shownHeaders), std::move(formName));
    window.FocusText();
    if (!loaded.email.problems.empty()) {
        // The text shows what could be decoded; the box says what could not.
        QString message = QStringLiteral("Parts of this message could not be decoded:");
        for (const std::string& problem : loaded.email.problems)
            message += QStringLiteral("\n- ") + QString::fromUtf8(problem.data(), static_cast<qsizetype>(problem.size()));
        platform.MsgBox(message, MsgIcon::Warning);
    }
    return true;
}

void LoadEmailFile(Mainmodule& state, Platform& platform, Singledisplay& window, const Openfile& dialog, int index,
                   MailboxStart start)
{
    const QString directory = dialog.Directory();
    const QString path = directory.endsWith(u'/') ? directory + dialog.Entry(index)
                                                 : directory + u'/' + dialog.Entry(dialog.SelectedIndex());
    LoadEmailPath(state, platform, window, path, start);
}

}  // namespace kestrune
