// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Everything the windows ask of the desktop: message boxes, the input box, the clipboard, the
// file and print dialogs, the text editor and today's date. The program uses QtPlatform; tests
// use a scripted fake.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "core/severity.h"
#include "print/printer.h"

class QObject;

namespace kestrune {

// In a namespace of their own, so that their operator| is found only for them and does not hide
// Qt's for keys and modifiers.
namespace msgbox {

// A message box's buttons; which one closed it is the answer.
enum class MsgButton : unsigned { Ok = 1, Cancel = 2, Yes = 4, No = 8 };

// The set of buttons a message box offers.
class MsgButtons {
public:
    constexpr MsgButtons(MsgButton button) : bits_(unsigned(button)) {}  // NOLINT: one button is a set
    constexpr MsgButtons operator|(MsgButton button) const { return MsgButtons(bits_ | unsigned(button)); }
    constexpr bool has(MsgButton button) const { return (bits_ & unsigned(button)) != 0; }
    constexpr bool operator==(MsgButtons other) const { return bits_ == other.bits_; }
    constexpr bool operator!=(MsgButtons other) const { return bits_ != other.bits_; }

private:
    explicit constexpr MsgButtons(unsigned bits) : bits_(bits) {}
    unsigned bits_;
};

constexpr MsgButtons operator|(MsgButton a, MsgButton b) { return MsgButtons(a) | b; }

}  // namespace msgbox

using msgbox::MsgButton;
using msgbox::MsgButtons;

// A message box's icon.
enum class MsgIcon { None, Question, Warning, Information };

// The icon of a message about a failure of the given severity.
inline MsgIcon MessageIcon(Severity severity)
{
    return severity == Severity::Warning ? MsgIcon::Warning : MsgIcon::None;
}

// How a message box looks: its icon, its buttons and the one Enter presses.
struct MsgLook {
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = MsgButton::Ok;
    MsgButton defaultButton = MsgButton::Ok;
    bool operator==(const MsgLook& other) const
    {
        return icon == other.icon && buttons == other.buttons && defaultButton == other.defaultButton;
    }
};

// A file or print dialog's settings, kept by its owner between showings.
struct CommonDialog {
    int Flags = 0;
    QString Filter;    // "description|pattern"
    QString InitDir;
    QString FileName;  // before: the preset name; after OK: the full path chosen
    int Copies = 1;    // after the Print dialog: the copies asked for, at least 1
    // The Save dialog's one option, a check box, shown when Option is not empty: OptionChecked
    // is its state before, and after OK the user's choice.
    QString Option;
    bool OptionChecked = false;
};

// No selection, no page range; printing to a (PDF) file stays offered, so a machine without a
// printer can still print.
inline constexpr int kPrintDialogFlags = 0xC;

class Platform {
public:
    virtual ~Platform() = default;

    // The title a box without a title of its own shows.
    void setAppTitle(const QString& title) { appTitle_ = title; }

    // Shows a modal message box with an OK button; an empty title shows the application's title.
    void MsgBox(const QString& text, MsgIcon icon = MsgIcon::None, const QString& title = QString())
    {
        showMessage(text, MsgLook{icon, MsgButton::Ok, MsgButton::Ok}, title.isEmpty() ? appTitle_ : title);
    }
    // Asks a question with the buttons given; Enter presses defaultButton, Escape Cancel when it is
    // offered, else No. Returns the button pressed.
    MsgButton Ask(const QString& text, MsgIcon icon, MsgButtons buttons, MsgButton defaultButton,
                  const QString& title = QString())
    {
        return showMessage(text, MsgLook{icon, buttons, defaultButton}, title.isEmpty() ? appTitle_ : title);
    }
    // Shows the modal input box; returns the typed text, or empty for Cancel.
    virtual QString InputBox(const QString& prompt, const QString& title, const QString& defaultAnswer) = 0;
    // Shows a modal list to pick one item from; returns its position, or -1 for Cancel.
    virtual int ChooseItem(const QString& prompt, const QString& title, const QStringList& items) = 0;
    // Shows the modal folder dialog; returns the folder chosen, or empty for Cancel.
    virtual QString ChooseFolder(const QString& title, const QString& startDir) = 0;
    // The same dialog taking a file as well as a folder (a mailbox file, or a folder or Maildir);
    // accept names the button that chooses. Empty for Cancel.
    virtual QString ChooseFolderOrFile(const QString& title, const QString& startDir, const QString& accept) = 0;
    // A question whose answers are the buttons named, then Cancel: returns the position of the
    // button pressed, or -1 for Cancel (and Escape). Enter presses defaultButton.
    virtual int AskChoice(const QString& text, const QString& title, const QStringList& buttons,
                          int defaultButton = 0) = 0;

    virtual void ClipboardClear() = 0;
    virtual void ClipboardSetText(const QString& text) = 0;
    virtual QString ClipboardText() = 0;

    // The modal dialogs; false for Cancel (or a failure), leaving dialog as it was.
    virtual bool ShowOpen(CommonDialog& dialog) = 0;
    virtual bool ShowSave(CommonDialog& dialog) = 0;
    virtual bool ShowPrinter(CommonDialog& dialog) = 0;

    // The printer the last Print dialog chose (the default printer before any), ready for a
    // document; the copies are the caller's to print.
    virtual std::unique_ptr<Printer> OpenPrinter() = 0;

    // Starts the text editor on a file without waiting for it; false when there is none to start
    // or it cannot start.
    virtual bool StartEditor(const QString& path) = 0;

    // Today's date in the user's short date format.
    virtual QString ShortDate() = 0;

    // Asks for a password, the typed characters hidden; empty for Cancel.
    virtual QString PasswordBox(const QString& prompt, const QString& title) = 0;
    // The desktop's keyring, which answers when it can: nothing waits for it. done hears the
    // password kept under key, or nothing when none is kept or there is no keyring. It is called
    // once, maybe before KeyringRead returns, and never once context is gone.
    using KeyringAnswer = std::function<void(const std::optional<QString>& password)>;
    virtual void KeyringRead(const QString& key, QObject* context, KeyringAnswer done) = 0;
    // Keeps the password in the keyring under key; done hears false when there is no keyring to
    // keep it. Called as KeyringRead's done is.
    using KeyringWritten = std::function<void(bool kept)>;
    virtual void KeyringWrite(const QString& key, const QString& password, QObject* context, KeyringWritten done) = 0;

    // Opens an address in the desktop's browser without waiting for it; false when none opens.
    virtual bool OpenUrl(const QString& url) = 0;
    // A desktop notification (freedesktop notifications), for something the user should hear of
    // while looking elsewhere; nothing when the desktop has no notifications.
    virtual void Notify(const QString& title, const QString& text) = 0;

protected:
    virtual MsgButton showMessage(const QString& text, const MsgLook& look, const QString& title) = 0;

private:
    QString appTitle_;
};

}  // namespace kestrune
