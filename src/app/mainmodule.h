#pragma once
// The state the program's windows share, for the life of the process. One instance, made by main()
// and handed to the windows.

#include <QString>
#include <array>
#include <string>

#include "core/settings.h"

namespace kestrune {

struct Mainmodule {
    QString AppTitle;
    QString AppDate;
    std::string AppPath;   // ends in exactly one "/"
    std::string IniFile;
    std::string HelpFile;
    std::string DefaultDir;  // the directory last shown in the Open dialog

    ParseSettings Settings;    // the five parse settings, as in force now
    std::string ParsedRecord;  // the record of the last parse, empty until one succeeds
    // Where ParsedRecord was parsed from: the e-mail file's path (or a mailbox message's name),
    // empty for pasted text. Exports name this source, not whatever the window shows by then.
    QString ParsedFrom;

    std::array<std::string, 100> ColumnHeadings;  // refilled by each table view

    bool StartupDone = false;
    QString CommandLine;  // the e-mail file named at start, trimmed
};

}  // namespace kestrune
