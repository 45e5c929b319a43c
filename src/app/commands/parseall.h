// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Parse All: every e-mail of a folder, Maildir or mbox parsed with the current settings and its
// record appended to one export file, on a worker thread, with a progress dialog and, at the end,
// a summary listing the messages that failed.

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/intakejob.h"
#include "intake/activity.h"
#include "intake/intake.h"
#include "intake/runcontext.h"
#include "store/formtable.h"

namespace kestrune {

class Openfile;
class Platform;
class Singledisplay;
struct Mainmodule;

// The e-mails Parse All takes: the messages of the mailbox loaded last when one is, else the
// entries of the Open dialog's list; current is the position of the one shown (or selected).
struct ParseAllSources {
    std::vector<BatchSource> sources;
    std::size_t current = 0;
    QString shownName;  // the folder or mailbox, for the progress dialog and the status bar
};
ParseAllSources ParseAllSourcesOf(const Mainmodule& state, const Openfile* dialog);

// The export file chosen for Parse All: one of the configuration's (ChooseItem lists them, then
// "Save As..." for a new file through the Save dialog), or "By form" when there are forms.
// Nothing when cancelled.
// title: the command asking ("Parse All", "Watch Folder", "Fetch Mail"). The export files are
// the parse window's items, or without it, the configuration's names.
std::optional<IntakeTarget> ChooseBatchExportFile(Mainmodule& state, Platform& platform, const Singledisplay* window,
                                                  const QString& title = QStringLiteral("Parse All"));

// Opens a message taken by a batch in the parse window: the e-mail file, or the message of a
// mailbox. False when it cannot be read.
bool OpenTakenMessage(Mainmodule& state, Platform& platform, Singledisplay& window, const QString& path,
                      std::optional<std::size_t> message);

// One run, started by Start(); it deletes itself after its summary is closed (or at once when
// there is nothing to do).
class ParseAllRun : public QObject {
    Q_OBJECT
public:
    // Nothing of it refers to the parse window, which may close while it runs: what it says and
    // the message to open go out by signals.
    ParseAllRun(Mainmodule& state, Platform& platform, QWidget* dialogParent);
    ~ParseAllRun() override;

    // Asks where to begin and where to export (the files window offers), then starts the worker.
    // False when nothing started.
    bool Start(ParseAllSources sources, const Singledisplay* window);

    // Runs the given sources into the export file without asking (a watched folder uses this);
    // takenBy names the command in the activity list.
    void StartQuiet(std::vector<BatchSource> sources, IntakeTarget target,
                    const std::string& takenBy = "Watch Folder");

    bool Running() const { return job_.Running(); }
    QProgressDialog* Progress() const { return progress_; }
    const IntakeCounts& Counts() const { return counts_; }
    // The messages that failed, in order, once finished.
    const std::vector<IntakeOutcome>& Failed() const { return failed_; }

signals:
    // The run has ended and every record is written; the summary (if any) is showing.
    void finished(const kestrune::IntakeCounts& counts);
    // What the run did, for the status bar.
    void statusMessage(const QString& text);
    // A message of the summary to open in the parse window.
    void openRequested(const QString& path, std::optional<std::size_t> message);

private:
    // False when the target cannot be used (said); the job starts once the passwords are known.
    bool Run(IntakeTarget target, bool quiet);
    void StartJob(PasswordSource password);
    void UpdateProgress(std::size_t done);
    void Finish(const IntakeCounts& counts);
    void ShowSummary();
    // The activity list's entry for an outcome of this run.
    ActivityEntry EntryOf(const IntakeOutcome& outcome, std::time_t time) const;

    Mainmodule& state_;
    Platform& platform_;
    QWidget* dialogParent_;
    std::vector<BatchSource> sources_;
    RunContext context_;
    std::vector<IntakeOutcome> failed_;
    IntakeCounts counts_;
    QPointer<QProgressDialog> progress_;
    bool quiet_ = false;
    std::string takenBy_ = "Parse All";
    IntakeJob job_;  // last: its worker, which reads the members above, ends first
};

}  // namespace kestrune
