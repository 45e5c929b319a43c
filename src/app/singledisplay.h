// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The parse window: the working text, its selection, and the program's working commands.

#include <QWidget>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/platform/platform.h"
#include "app/windowtext.h"

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;

namespace kestrune {

class LargeTextView;

struct Mainmodule;
class Platform;

class Singledisplay : public QWidget {
    Q_OBJECT
public:
    Singledisplay(Mainmodule& state, Platform& platform, QWidget* parent = nullptr);

    // Size and place in the frame, the font, and the settings and export names from the
    // configuration file; run each time the window opens.
    void RunOpeningSteps();

    // The working text as bytes, CR LF line ends.
    std::string TextBytes() const;
    std::string SelectedBytes() const;
    void SetTextBytes(std::string_view bytes);
    // SetTextBytes and SelectRange(begin, end) for bytes the caller gives up: a long text is
    // not copied. begin == end selects nothing.
    void TakeTextBytes(std::string bytes, std::size_t begin = 0, std::size_t end = 0);
    // Selects the bytes [begin, end) of bytes (the window's TextBytes()).
    void SelectRange(std::string_view bytes, std::size_t begin, std::size_t end);
    // Nothing but spaces (or nothing at all).
    bool IsBlank() const;
    // Whether the text is too long for the editable text box and is shown read-only in a view
    // that lays out only what is on screen.
    bool ShowsLongText() const { return large_; }

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    QString FileboxText() const;
    void SetFilebox(const QString& path);
    // The Message-ID of the e-mail last loaded, empty for one without it or for pasted text.
    const std::string& MessageId() const { return messageId_; }
    void SetMessageId(std::string id) { messageId_ = std::move(id); }
    // Why no response section was selected in the e-mail last loaded (see NoResponseReason), empty
    // when one was, or when nothing explains it.
    const std::string& NoResponseReason() const { return noResponseReason_; }
    // The HTML part of the e-mail last loaded (empty for none), where a form tool's notification
    // shows its fields' structure.
    const std::string& EmailHtml() const { return emailHtml_; }
    void SetEmailHtml(std::string html) { emailHtml_ = std::move(html); }
    void SetNoResponseReason(std::string reason) { noResponseReason_ = std::move(reason); }
    // The header block of the e-mail loaded ("Name: value" lines, decoded, and the empty line after
    // them), the part of it the window shows above the body (all of it, or the lines a mail
    // program shows; see AllHeaders), and the form that takes it (empty: none); all forgotten
    // with the e-mail.
    const std::string& HeaderText() const { return headerText_; }
    const std::string& ShownHeaderText() const { return shownHeaders_; }
    const std::string& FormName() const { return formName_; }
    void SetEmailForm(std::string headerText, std::string shownHeaders, std::string formName)
    {
        headerText_ = std::move(headerText);
        shownHeaders_ = std::move(shownHeaders);
        formName_ = std::move(formName);
        textBeforeParse_.clear();
    }
    // The body of text, which begins with the shown header lines when it is the e-mail's text as
    // loaded: what follows them, else all of text.
    std::string_view BodyOf(std::string_view text) const;
    // View, All Headers: every header field of an e-mail, or From, To, Date and Subject alone.
    // Kept in the configuration file; changing it shows the e-mail in the window (or the one an
    // Undo brings back) the new way, its selection kept.
    bool AllHeaders() const { return allHeaders_; }
    void SetAllHeaders(bool all);
    // The e-mail's text as it was before a parse replaced it with the listing; empty before one.
    const std::string& TextBeforeParse() const { return textBeforeParse_; }
    void SetTextBeforeParse(std::string text) { textBeforeParse_ = std::move(text); }

    // The Edit commands.
    // Edit, Undo: the text before the last parse, else the text box's last edit.
    void Undo();
    void Copy();
    void Paste();
    void SelectAll();
    void ClearScreen();

    QList<QMenu*> Menus() const;
    void FocusText();

    // The export files' names as the menu shows them, in menu order.
    int ExportItemCount() const;
    QString ExportItemName(int index) const;
    // The export file's name as the configuration file spells it, byte for byte.
    std::string ExportItemFileName(int index) const;
    // "ExportFiles" as read at the last opening.
    const std::string& ExportFiles() const { return exportFiles_; }
    // Save As, Append and Print File Extract, enabled by the window's state.
    void SetFileCommandsEnabled(bool saveAs, bool append, bool print);
    // Sets them from the text and the Append target as they are now.
    void UpdateFileCommands();
    // Stop Watching is offered only while a folder or an account is watched.
    void SetStopWatchingEnabled(bool watching);

    // Reports what a command did, for the main window's status bar.
    void ShowStatus(const QString& text) { emit statusMessage(text); }

    // The window's file dialogs: extract files and the printout; Save As, whose file name is
    // the target of Append.
    CommonDialog& ExtractDialog() { return extractDialog_; }
    CommonDialog& SaveAsDialog() { return saveAsDialog_; }
    const CommonDialog& SaveAsDialog() const { return saveAsDialog_; }

signals:
    void openEmailRequested();
    void openRecentRequested(const QString& path);
    void openNextRequested();
    void openPriorRequested();
    void parseRequested();
    void parseAllRequested();
    void watchFolderRequested();
    void stopWatchingRequested();
    void openRawRequested();
    void printRequested();
    // The main window's commands, reachable from here too.
    void printExtractRequested();
    void fetchMailRequested();
    void mailAccountsRequested();
    void activityRequested();
    void viewFormDataRequested();
    void exitRequested();
    void openTabulatedRequested();
    void setupRequested();
    void formsRequested();
    // The File menu is about to show: the main window sets what only it knows.
    void fileMenuOpening();
    void newFormRequested();
    void helpRequested();
    void techInfoRequested();
    void statusMessage(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenus();
    void BuildExportMenus();
    void ConnectExportItems(int index);
    void LayOut();
    void EditMenuOpening();
    void ForgetEmail();
    // The text as the window's user sees it, and positions between it and the text box.
    QString RawText() const;
    void SetWindowText(const QString& text);
    // View text (UTF-8, LF line ends) in whichever of the two boxes suits its length.
    void SetViewText(std::string text);
    void ShowLarge(std::string text);
    void ShowSmall();
    QString SelectedText(const QString& rawText) const;
    // The selection as byte offsets [begin, end) into TextBytes().
    std::pair<std::size_t, std::size_t> SelectionOffsets() const;

    Mainmodule& state_;
    Platform& platform_;

    QPlainTextEdit* Textbox = nullptr;
    LargeTextView* BigText = nullptr;  // in place of Textbox for long texts
    bool large_ = false;
    std::string messageId_;
    std::string emailHtml_;
    std::string noResponseReason_;
    std::string headerText_;
    std::string shownHeaders_;
    bool allHeaders_ = false;
    std::string formName_;
    std::string textBeforeParse_;
    QLabel* Filebox = nullptr;  // never shown: the path of the e-mail file last loaded
    QMenu* mnuFile = nullptr;
    QMenu* mnuEdit = nullptr;
    QMenu* mnuView = nullptr;
    QAction* mnuAllHeaders = nullptr;
    QMenu* mnuSetting = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnuOpenEmail = nullptr;
    QMenu* mnuRecent = nullptr;
    QAction* mnuOpenNext = nullptr;
    QAction* mnuOpenPrior = nullptr;
    QAction* mnuParse = nullptr;
    QAction* mnuParseAll = nullptr;
    QAction* mnuWatchFolder = nullptr;
    QAction* mnuStopWatching = nullptr;
    QAction* mnuFetchMail = nullptr;
    QAction* mnuMailAccounts = nullptr;
    QAction* mnuActivity = nullptr;
    QAction* mnuViewFormData = nullptr;
    QAction* mnuPrintExtract = nullptr;
    QAction* mnuExit = nullptr;
    QAction* mnuOpen = nullptr;
    QAction* mnuOpenTab = nullptr;
    QAction* mnuSaveAS = nullptr;
    QAction* mnuSave = nullptr;
    QAction* mnuPrint = nullptr;
    std::vector<QAction*> mnuexp;
    QAction* mnuExportReversed = nullptr;
    QMenu* mnuDeleteExportFile = nullptr;
    std::vector<QAction*> mnuKillFile;
    QAction* mnuClose = nullptr;
    QAction* mnuCopy = nullptr;
    QAction* mnuPaste = nullptr;
    QAction* mnuSelectall = nullptr;
    QAction* mnuClearScreen = nullptr;  // mnuClear2
    QAction* mnuSettings = nullptr;
    QAction* mnuUndo = nullptr;
    QAction* mnuForms = nullptr;
    QAction* mnuNewForm = nullptr;
    QAction* mnuOnlineHelp = nullptr;
    QAction* mnuTechInfo = nullptr;

    std::string exportFiles_;
    CommonDialog extractDialog_;  // dialogcontrol
    CommonDialog saveAsDialog_;   // dialogcontrol2
    mutable TextEncoding encoding_ = TextEncoding::Utf8;
    QString caption_;
};

}  // namespace kestrune
