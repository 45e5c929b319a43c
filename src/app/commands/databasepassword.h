#pragma once
// The password of a form's PostgreSQL database when libpq's own ~/.pgpass (PGPASSFILE) has none:
// the desktop's keyring, else asked once and kept there, as mail account passwords are.

#include <QObject>
#include <QString>
#include <optional>
#include <string>

#include "store/formtable.h"

namespace kestrune {

class Platform;
struct Mainmodule;

// The keyring's key of a database's password.
QString DatabaseKeyringKey(const std::string& uri);

// For a run on a worker thread (Parse All, the watched folder, Fetch Mail): the worker waits while
// the window's thread reads the keyring and, unless quiet, asks; the window never waits. context
// lives on the window's thread; when it is gone nothing is asked.
PasswordSource WorkerDatabasePassword(Platform& platform, QObject* context, bool quiet);

// For an export on the window's thread: kept is what the keyring held for the database, read
// before; a password the server refuses, or none, is asked for and kept in the keyring.
PasswordSource WindowDatabasePassword(Platform& platform, QObject* context, std::optional<QString> kept);

}  // namespace kestrune
