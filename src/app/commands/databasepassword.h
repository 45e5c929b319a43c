// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The password of a form's PostgreSQL database when libpq's own ~/.pgpass (PGPASSFILE) has none:
// the desktop's keyring, else asked once and kept there, as mail account passwords are.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "core/forms.h"
#include "store/formtable.h"

namespace kestrune {

class Platform;
struct Mainmodule;

// The keyring's key of a database's password.
QString DatabaseKeyringKey(const std::string& uri);

// For a run on a worker thread (Parse All, the watched folder, Fetch Mail, a form's table): the
// passwords of the PostgreSQL databases the forms name, found before the run begins: the
// keyring's (unless the server refused it last time), else, unless quiet or libpq has a password
// of its own (PGPASSWORD, ~/.pgpass), asked and kept in the keyring. done hears, on the window's
// thread, a source that answers from them alone, on any thread: no worker waits on the window. A
// password the server refuses, or none where one was needed, fails the run's responses (taken
// again next time) and is asked for before the next run. Nothing follows when context goes first.
void FindDatabasePasswords(Mainmodule& state, Platform& platform, QObject* context, const FormSet& forms, bool quiet,
                           std::function<void(PasswordSource)> done);

// For an export on the window's thread: kept is what the keyring held for the database, read
// before; a password the server refuses, or none, is asked for and kept in the keyring.
PasswordSource WindowDatabasePassword(Platform& platform, QObject* context, std::optional<QString> kept);

}  // namespace kestrune
