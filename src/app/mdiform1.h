// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: the frame that hosts the parse window, its strips and menus, start-up and end.

#include <QMainWindow>
#include <QPointer>

#include <optional>
#include <string>
#include <QStringList>

#include "app/commands/emailloader.h"
#include "app/commands/mailfetch.h"
#include "app/commands/mailwatch.h"
#include "app/platform/platform.h"
#include "app/toolbar.h"

class QAction;
class QLabel;
class QScrollArea;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QDragEnterEvent;
class QDropEvent;

namespace kestrune {

struct Mainmodule;
class Platform;
class Singledisplay;
class Settingform;
class HelpWindow;
class Openfile;
class Displayform;
class ParseAllRun;
class FolderWatch;
class MailFetchRun;
class MailAccounts;
class FormsDialog;
class ActivityModel;
class ActivityWindow;

class MDIForm1 : public QMainWindow {
    Q_OBJECT
public:
    // Runs the opening steps: the shared paths, DefaultDir, the strips and the caption.
    MDIForm1(Mainmodule& state, Platform& platform, QWidget* parent = nullptr);
    ~MDIForm1() override;

    // The activation steps; the first one loads the command-line file or shows "How to".
    void Activate();

    // The parse window, opened (with its opening steps) when it is not open.
    Singledisplay& EnsureParseWindow();
    Singledisplay* ParseWindow() const;

    // The Open dialog, created (hidden) on first use.
    Openfile& EnsureOpenDialog();
    Openfile* OpenDialog() const;

    // The table window, created (laid out, not yet shown) when there is none.
    Displayform& EnsureTableWindow();
    Displayform* TableWindow() const;

    // Commands shared by the windows.
    void ShowExtractTable(const QString& path);
    // Lets the user choose an extract file in dialog, then opens it raw in the text editor or
    // tabulated. The parse window's dialog offers export.txt in the program folder.
    void OpenExtractFile(CommonDialog& dialog, bool offerExportFile, bool tabulated);
    void ShowOpenDialog();
    // File, Recent: a folder opens in the Open dialog, an e-mail or mailbox loads.
    void OpenRecent(const QString& path);
    // Opens dropped paths: a folder in the Open dialog's lists, a file (or mailbox) in the parse
    // window, several files by their folder with the first loaded.
    void OpenDropped(const QStringList& paths);
    void LoadEmailFile(int index);
    void OpenAdjacentEmailFile(int step);
    void ParseResponse();
    // Parse All over the folder or mailbox shown; the run, while one is going.
    void ParseAll();
    ParseAllRun* ParseAllInProgress() const;
    // Watch Folder... (a folder, or a mail server account when there are any) and Stop Watching;
    // the folder watch, while one is going.
    void WatchFolder();
    void WatchAccount(const std::string& name);
    const std::string& WatchedAccount() const { return mailWatch_->Account(); }
    void StopWatching();
    FolderWatch* Watch() const;
    // Fetch Mail...: a mail server account's new messages exported; the run, while one is going.
    void FetchMail();
    MailFetchRun* MailFetchInProgress() const;
    // Mail Accounts...: the dialog, opened when it is not.
    MailAccounts& ShowMailAccounts();
    FormsDialog& ShowForms();
    // The Forms dialog with a new form made from the e-mail in the parse window.
    void NewFormFromResponse();
    // The activity list of the messages taken, opened when it is not.
    ActivityWindow& ShowActivity();
    ActivityModel& Activity() const { return *activity_; }
    ActivityWindow* ActivityList() const;
    // Opens a message of the activity list in the parse window.
    void OpenTakenMessage(const QString& path, std::optional<std::size_t> message);
    void ShowSetup();
    void ShowHelp();
    // Hides the one-time How to panel for good.
    void HideHowTo();
    // The help at a section (an anchor of the help file); empty: its top.
    void ShowHelpAt(const QString& anchor);
    void TechInfo();
    void Exit();

    // Shows what a command did in the status bar; its tooltip shows the current record.
    void ShowStatus(const QString& text);

    Settingform* SetupDialog() const;
    HelpWindow* Help() const;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Before the program ends: a parsed record never exported is exported, dropped, or the end
    // cancelled, as the user says. False: cancelled.
    bool KeepOrDropParsedRecord();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildStrips();
    void BuildMenus();
    void ToolbarCommand(ToolbarButton button);
    void LoadEmailEntry(int index, MailboxStart start);
    void SetButtonsVisible(bool visible);
    void ShowMenusFor(QMdiSubWindow* active);
    void CommandLineLoad();
    void ShowHowTo();
    void FitHowTo(QSize windowSize);
    void WriteDefaultDir();
    bool TableWindowActive() const;
    void KeepChildWindowsInside();
    void FollowLoadedFile(const QString& path);
    void FitChildWindow(QMdiSubWindow& frame, bool fill);
    void RememberWantedSize(QMdiSubWindow& frame);
    // A fetch, not yet started, counted as the one running from now until it ends; null while one is.
    MailFetchRun* NewMailFetch();

    Mainmodule& state_;
    Platform& platform_;

    Toolbar* toolbar_ = nullptr;
    QWidget* howToPanel_ = nullptr;  // Picture4: the one-time "How to" panel
    QLabel* howToText_ = nullptr;    // Label1
    QScrollArea* howToScroll_ = nullptr;
    QMdiArea* mdiArea_ = nullptr;
    QMenu* mnuFile = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnuOpen = nullptr;
    QMenu* mnuRecent = nullptr;
    QAction* mnuOpenNext = nullptr;
    QAction* mnuOpenPrior = nullptr;
    QAction* mnuParse = nullptr;
    QAction* mnuParseAll = nullptr;
    QAction* mnuForms = nullptr;
    QAction* mnuViewRaw = nullptr;
    QAction* mnuView = nullptr;
    QAction* mnuViewFormData = nullptr;
    class FormDataView* formData_ = nullptr;
    QAction* mnuPrint = nullptr;
    QAction* mnuFetchMail = nullptr;
    QAction* mnuMailAccounts = nullptr;
    QAction* mnuWatchFolder = nullptr;
    QAction* mnuStopWatching = nullptr;
    QAction* mnuActivity = nullptr;
    QAction* mnuSetup = nullptr;
    QAction* mnuExit = nullptr;
    QAction* mnuOnlineHelp = nullptr;
    QAction* mnuTechInfo = nullptr;

    // The main window's file and print dialogs; the file dialog keeps the name last chosen.
    CommonDialog extractDialog_;  // dialogcontrol
    CommonDialog printDialog_;    // dialogcontrol2

    QPointer<Singledisplay> Singledisplay_;
    QPointer<Settingform> Settingform_;
    QPointer<Openfile> Openfile_;
    QPointer<ParseAllRun> parseAll_;
    QPointer<FolderWatch> watch_;
    QPointer<MailFetchRun> mailFetch_;
    QPointer<MailAccounts> mailAccounts_;
    QPointer<FormsDialog> forms_;
    MailWatch* mailWatch_ = nullptr;  // owned as a child
    ActivityModel* activity_ = nullptr;  // owned as a child
    QPointer<ActivityWindow> activityWindow_;
    QPointer<Displayform> Displayform_;
    QPointer<HelpWindow> HelpWindow_;
    bool ending_ = false;
};

// The "How to" panel's text.
QString HowToText();

// The e-mail file named on the command line: the words joined by spaces, without the spaces
// around them.
QString CommandLinePath(const QStringList& words);

}  // namespace kestrune
