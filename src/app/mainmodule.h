// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The state the program's windows share, for the life of the process. One instance, made by main()
// and handed to the windows.

#include <QPointer>
#include <QString>
#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "intake/response.h"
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
    std::shared_ptr<OpenMailbox> Mailbox;  // the mailbox loaded last, when the file loaded last is one
    // The response of the last parse, until the next one: where it was parsed from (exports name
    // that source, not whatever the window shows by then), its form, fields, record and identity,
    // and whether it has gone to an export file. Nothing until a parse succeeds.
    std::optional<ParsedResponse> Parsed;
    // The record of the last parse, empty when there is none.
    std::string_view RecordText() const { return Parsed ? std::string_view(Parsed->record) : std::string_view(); }

    std::array<std::string, 100> ColumnHeadings;  // refilled by each table view

    // Mail server passwords typed during this run, by account, when there is no keyring to keep
    // them; and the accounts whose stored password the server refused (asked for again).
    std::map<std::string, std::string> AccountPasswords;
    // Mail accounts' OAuth2 sign-ins (their text, as the keyring keeps it) kept for this run where
    // no keyring took them.
    std::map<std::string, std::string> AccountGrants;
    std::set<std::string> PasswordRefused;
    // The PostgreSQL databases whose password the server refused, or that had none when one was
    // needed: asked for before the next run.
    std::set<std::string> DatabasePasswordNeeded;

    // The activity list of the messages taken by Parse All, the watches and Fetch Mail; owned by
    // the main window, empty without one.
    QPointer<ActivityModel> Activity;

    bool StartupDone = false;
    QString CommandLine;  // the e-mail file named at start, trimmed
};

}  // namespace kestrune
