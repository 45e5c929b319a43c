// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <string_view>

namespace kestrune {

struct EmailFile;
struct Mainmodule;
class Platform;
class Singledisplay;
class Openfile;

// An mbox file shows one message at a time: its first, or its last when stepping back into it.
enum class MailboxStart { First, Last };

// Reads the e-mail file at path whole into the parse window, selects its response section and
// names the window after it. A failure is reported with a message box and leaves
// "(Cannot read file)" in the window. Returns whether the file was read.
bool LoadEmailPath(Mainmodule& state, Platform& platform, Singledisplay& window, const QString& path,
                   MailboxStart start = MailboxStart::First);

// Shows message state.Mailbox->current of the open mailbox, named "PATH (message N of M)".
bool ShowMailboxMessage(Mainmodule& state, Platform& platform, Singledisplay& window);
struct OpenMailbox;
QString MailboxMessageName(const OpenMailbox& mailbox);
// " (message N of M)"
QString MailboxPosition(const OpenMailbox& mailbox);

// Loads the entry at position index of the Open dialog's file list, in the directory its label names.
void LoadEmailFile(Mainmodule& state, Platform& platform, Singledisplay& window, const Openfile& dialog, int index,
                   MailboxStart start = MailboxStart::First);

// Shows a loaded e-mail in the parse window: its text, the response section selected, the caption
// and the file's name; a failed read shows its message box and "(Cannot read file)".
// formName: the form that takes the e-mail (its response section already chosen), empty for none.
bool ShowLoadedEmail(Platform& platform, Singledisplay& window, const QString& path, EmailFile loaded,
                     std::string formName = {});

}  // namespace kestrune
