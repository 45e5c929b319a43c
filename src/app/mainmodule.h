#pragma once
// The state the program's windows share, for the life of the process. One instance, made by main()
// and handed to the windows.

#include <QPointer>
#include <QString>
#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/settings.h"
#include "intake/formroute.h"
#include "parse/parser.h"

namespace kestrune {

class MboxIndex;
class ActivityModel;

// A mailbox file shown in the parse window: next and prior step through its messages first.
struct OpenMailbox {
    QString path;
    std::shared_ptr<const MboxIndex> index;
    std::size_t current = 0;  // the message shown, 0-based
};

struct Mainmodule {
    QString AppTitle;
    QString AppDate;
    std::string AppPath;   // ends in exactly one "/"
    std::string IniFile;
    std::string HelpFile;
    std::string DefaultDir;  // the directory last shown in the Open dialog

    ParseSettings Settings;    // the five parse settings, as in force now
    std::string ParsedRecord;  // the record of the last parse, empty until one succeeds
    bool ParsedExported = false;  // ParsedRecord has gone to an export file (closing need not ask)
    std::shared_ptr<OpenMailbox> Mailbox;  // the mailbox loaded last, when the file loaded last is one
    // Where ParsedRecord was parsed from: the e-mail file's path (or a mailbox message's name),
    // empty for pasted text. Exports name this source, not whatever the window shows by then.
    QString ParsedFrom;
    // What identifies the parsed response in an export file's index (see ResponseIdentity).
    std::string ParsedIdentity;
    // When ParsedRecord was parsed by a form: its name, the fields by label and its extras'
    // values, so that an export places them by the form as it is then. Empty name: no form.
    std::string ParsedForm;
    FieldsOutcome ParsedFields;
    std::vector<std::string> ParsedExtras;
    MessageHead ParsedHead;  // the header fields of the message it was parsed from, for a database table

    std::array<std::string, 100> ColumnHeadings;  // refilled by each table view

    // Mail server passwords typed during this run, by account, when there is no keyring to keep
    // them; and the accounts whose stored password the server refused (asked for again).
    std::map<std::string, std::string> AccountPasswords;
    // Mail accounts' OAuth2 sign-ins (their text, as the keyring keeps it) kept for this run where
    // no keyring took them.
    std::map<std::string, std::string> AccountGrants;
    std::set<std::string> PasswordRefused;

    // The activity list of the messages taken by Parse All, the watches and Fetch Mail; owned by
    // the main window, empty without one.
    QPointer<ActivityModel> Activity;

    bool StartupDone = false;
    QString CommandLine;  // the e-mail file named at start, trimmed
};

}  // namespace kestrune
