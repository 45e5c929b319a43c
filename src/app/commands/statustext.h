// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the windows word an engine failure.

#include <QString>

namespace kestrune {

class Status;

// A count as the user's locale writes it: "1,364,070" in English, "1.364.070" in German.
QString CountText(unsigned long long n);

// The failure for a status bar or a message box: the system's description with its code, "No
// such file or directory (2)", or the engine's own message.
QString StatusText(const Status& status);

// The message a failed read shows: "Cannot read /mail/r10.eml: No such file or directory (2)", or
// the message for a file that is no regular file or could not be read whole.
QString ReadFailureMessage(const QString& path, const Status& status);

}  // namespace kestrune
