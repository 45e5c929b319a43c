#pragma once

#include <QString>
#include <string_view>

namespace kestrune {

struct LoadedEmail;
struct Mainmodule;
class Platform;
class Singledisplay;
class Openfile;

// The message a failed read shows: the file and the system's description with its code,
// "Cannot read /mail/r10.eml: No such file or directory (2)", or the message for a file that
// could not be read whole.
QString ReadFailureMessage(const QString& path, const LoadedEmail& result);

// Reads the e-mail file at path whole into the parse window, selects its response section and
// names the window after it. A failure is reported with a message box and leaves
// "(Cannot read file)" in the window. Returns whether the file was read.
bool LoadEmailPath(Mainmodule& state, Platform& platform, Singledisplay& window, const QString& path);

// Loads the entry at position index of the Open dialog's file list, in the directory its label names.
void LoadEmailFile(Mainmodule& state, Platform& platform, Singledisplay& window, const Openfile& dialog, int index);

// Selects the response section of the window's text: from the first occurrence of the starting
// field label to the end. Nothing changes when the label is blank or not found.
// text is what the window holds, as the bytes it was given.
void SelectResponseSection(const Mainmodule& state, Singledisplay& window, std::string_view text);

// Shows a loaded e-mail in the parse window: its text, the response section selected, the caption
// and the file's name; a failed read shows its message box and "(Cannot read file)".
bool ShowLoadedEmail(Platform& platform, Singledisplay& window, const QString& path, const LoadedEmail& loaded);

}  // namespace kestrune
