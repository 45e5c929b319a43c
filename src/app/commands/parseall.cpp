// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commands/parseall.h"

#include "app/commands/batchtarget.h"
#include "app/converters.h"
#include "app/commands/databasepassword.h"
#include "intake/formsink.h"
#include "intake/runcontext.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>

#include "app/commands/emailloader.h"
#include "app/dialogs/openfile.h"
#include "app/mainmodule.h"
#include "app/platform/platform.h"
#include "app/singledisplay.h"
#include "app/activitylist.h"
#include "app/commands/statustext.h"
#include "core/settings.h"
#include "core/text.h"
#include "extract/exportfile.h"
#include "input/mailbox.h"

namespace kestrune {
namespace {

QString Q(const std::string& s)
{
    return QFile::decodeName(QByteArray::fromStdString(s));
}

std::string Bytes(const QString& s)
{
    return QFile::encodeName(s).toStdString();
}

constexpr int kWidestSummaryList = 900;  // pixels
constexpr std::size_t kExportItems = 3;   // the parse window's export items before any is named

}  // namespace

ParseAllSources ParseAllSourcesOf(const Mainmodule& state, const Openfile* dialog)
{
    ParseAllSources all;
    if (state.Mailbox && state.Mailbox->index) {
        const std::string path = Bytes(state.Mailbox->path);
        for (std::size_t i = 0; i < state.Mailbox->index->count(); ++i)
            all.sources.push_back({path, i});
        all.current = state.Mailbox->current;
        all.shownName = state.Mailbox->path;
        return all;
    }
    if (!dialog)
        return all;
    const QString directory = dialog->Directory();
    const QString folder = directory.endsWith(u'/') ? directory : directory + u'/';
    all.shownName = directory;
    for (int i = 0; i < dialog->Count(); ++i) {
        if (i == dialog->SelectedIndex())
            all.current = all.sources.size();
        const std::string path = Bytes(folder + dialog->Entry(i));
        if (KindOfPath(path).value() == PathKind::Mailbox) {  // a mailbox among the files: each of its messages
            Status listed;  // an unreadable mailbox gives no messages
            for (BatchSource& source : MessagesOf(path, listed))
                all.sources.push_back(std::move(source));
        } else {
            all.sources.push_back({path, std::nullopt});
        }
    }
    return all;
}

std::optional<IntakeTarget> ChooseBatchExportFile(Mainmodule& state, Platform& platform, const Singledisplay* window,
                                                  const QString& title)
{
    QStringList items;
    std::vector<std::string> paths;
    auto offer = [&](const QString& caption, const std::string& fileName) {
        if (const auto path = ExportFilePath(state.AppPath, fileName, state.IniFile)) {
            items << caption;
            paths.push_back(*path);
        }
    };
    if (window) {
        for (int i = 0; i < window->ExportItemCount(); ++i)
            offer(window->ExportItemName(i), window->ExportItemFileName(i));
    } else {
        // As the parse window would name them: the configuration's, else Export1 to Export3.
        const std::vector<std::string> names = SplitList(ReadExportFiles(state.IniFile));
        for (std::size_t i = 0; i < std::max<std::size_t>(names.size(), kExportItems); ++i) {
            const std::string name = i < names.size() ? names[i] : "Export&" + std::to_string(i + 1);
            offer(QString::fromStdString(name), name);
        }
    }
    // "By form" once the configuration has a form: each message to its own form's export file.
    const bool forms = !LoadUsableForms(state.AppPath, state.IniFile).forms.empty();
    if (forms)
        items << QStringLiteral("By form");
    items << QStringLiteral("Save As...");
    const int chosen = platform.ChooseItem(QStringLiteral("Append the records to:"), title, items);
    if (chosen < 0)
        return std::nullopt;
    if (chosen < static_cast<int>(paths.size()))
        return ExportFileTarget(paths[static_cast<std::size_t>(chosen)]);
    if (forms && chosen == static_cast<int>(paths.size())) {
        IntakeTarget byForm;
        byForm.kind = IntakeTarget::Kind::ByForm;
        return byForm;
    }
    CommonDialog dialog;
    dialog.Filter = QStringLiteral("Text(*.txt)|*.txt");
    std::string folder = state.AppPath;
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    dialog.InitDir = Q(folder);
    if (!platform.ShowSave(dialog) || dialog.FileName.isEmpty())
        return std::nullopt;
    return ExportFileTarget(WithTxtExtension(Bytes(dialog.FileName)));
}

ParseAllRun::ParseAllRun(Mainmodule& state, Platform& platform, QWidget* dialogParent)
    : state_(state), platform_(platform), dialogParent_(dialogParent)
{
    connect(&job_, &IntakeJob::progress, this, [this](std::size_t done, std::size_t) { UpdateProgress(done); });
    connect(&job_, &IntakeJob::outcome, this, [this](const IntakeOutcome& outcome) {
        if (IsFailure(outcome.outcome))
            failed_.push_back(outcome);
        if (state_.Activity)
            state_.Activity->Add(EntryOf(outcome, std::time(nullptr)));
    });
    connect(&job_, &IntakeJob::finished, this, &ParseAllRun::Finish);
}

ParseAllRun::~ParseAllRun() = default;  // the job stops its worker after the record being written

bool ParseAllRun::Start(ParseAllSources all, const Singledisplay* window)
{
    if (all.sources.empty()) {
        emit statusMessage(QStringLiteral("Parse All: no e-mail to parse. Open a folder or a mailbox first."));
        return false;
    }
    std::size_t first = 0;
    if (all.current > 0) {
        const QString question = QStringLiteral("Parse All: begin with the e-mail shown (%1 of %2) or with the first "
                                                "of all %2?")
                                     .arg(CountText(all.current + 1), CountText(all.sources.size()));
        const int answer = platform_.AskChoice(question, QStringLiteral("Parse All"),
                                               {QStringLiteral("Begin with the E-mail &Shown"),
                                                QStringLiteral("Begin with the &First")});
        if (answer < 0)
            return false;
        first = answer == 0 ? all.current : 0;
    }
    std::optional<IntakeTarget> target = ChooseBatchExportFile(state_, platform_, window);
    if (!target)
        return false;
    sources_.assign(all.sources.begin() + static_cast<std::ptrdiff_t>(first), all.sources.end());
    return Run(std::move(*target), false);
}

void ParseAllRun::StartQuiet(std::vector<BatchSource> sources, IntakeTarget target, const std::string& takenBy)
{
    takenBy_ = takenBy;
    sources_ = std::move(sources);
    if (!Run(std::move(target), true)) {
        emit finished(counts_);
        deleteLater();
    }
}

bool ParseAllRun::Run(IntakeTarget target, bool quiet)
{
    quiet_ = quiet;
    Result<RunContext> made = BatchContext(state_, std::move(target));
    context_ = std::move(made).value();
    if (!made.ok()) {
        emit statusMessage(QStringLiteral("Parse All: ") + FromUtf8(made.status().Text()));
        return false;
    }
    if (NeedsDate(context_))
        context_.dateText = platform_.ShortDate().toStdString();
    // The passwords the run needs are found first: the worker never waits for the window.
    QPointer<ParseAllRun> self(this);
    FindDatabasePasswords(state_, platform_, this, context_.forms, quiet_, [self](PasswordSource password) {
        if (self)
            self->StartJob(std::move(password));
    });
    return true;
}

void ParseAllRun::StartJob(PasswordSource password)
{
    if (!quiet_) {
        progress_ = new QProgressDialog(dialogParent_);
        progress_->setObjectName(QStringLiteral("dlgParseAllProgress"));
        progress_->setWindowTitle(QStringLiteral("Parse All"));
        progress_->setRange(0, static_cast<int>(sources_.size()));
        progress_->setMinimumDuration(0);
        progress_->setAutoClose(false);
        progress_->setAutoReset(false);
        connect(progress_, &QProgressDialog::canceled, this, [this] {
            job_.Cancel();
            if (progress_)
                progress_->setLabelText(QStringLiteral("Stopping after the message being exported..."));
        });
        progress_->show();
    }
    // The worker reads only sources_, context_ and the copies made here until it ends.
    job_.Start(
        [this, password](const std::atomic<bool>& cancel, const OutcomeHandler& onOutcome) {
            IntakeOptions run;
            SinkOptions made;
            made.password = password;
            const std::unique_ptr<IntakeSink> sink = MakeSink(context_, run, std::move(made));
            return RunIntake(sources_, run, *sink, onOutcome, &cancel);
        },
        sources_.size());
}

ActivityEntry ParseAllRun::EntryOf(const IntakeOutcome& outcome, std::time_t time) const
{
    // Each source gives one outcome; one that gave several (a folder among the files) is named
    // by the outcome alone.
    if (outcome.index < sources_.size() && sources_[outcome.index].Name() == outcome.name) {
        const BatchSource& source = sources_[outcome.index];
        return MakeActivityEntry(outcome, source.path, source.message, takenBy_, {}, time);
    }
    return MakeActivityEntry(outcome, outcome.name, std::nullopt, takenBy_, {}, time);
}

void ParseAllRun::UpdateProgress(std::size_t done)
{
    if (!progress_ || job_.CancelAsked())
        return;
    const std::size_t shown = std::min(done + 1, sources_.size());
    QString name;
    if (shown > 0) {
        const BatchSource& source = sources_[shown - 1];
        name = QFileInfo(Q(source.path)).fileName();
        if (source.message)
            name += QStringLiteral(" (message %1)").arg(CountText(*source.message + 1));
    }
    progress_->setLabelText(QStringLiteral("message %1 of %2\n%3").arg(CountText(shown), CountText(sources_.size()), name));
    progress_->setValue(static_cast<int>(done));
}

void ParseAllRun::Finish(const IntakeCounts& counts)
{
    counts_ = counts;
    if (progress_) {
        progress_->disconnect(this);  // closing it says "canceled"
        progress_->close();
        progress_->deleteLater();
    }
    emit statusMessage(QStringLiteral("Parse All%1: %2")
                           .arg(counts_.cancelled ? QStringLiteral(" (cancelled)") : QString(),
                                CountsSaid(counts_, context_.target)));
    if (!quiet_)
        ShowSummary();
    emit finished(counts_);
    if (quiet_)
        deleteLater();
}

void ParseAllRun::ShowSummary()
{
    auto* summary = new QDialog(dialogParent_);
    summary->setObjectName(QStringLiteral("dlgParseAllSummary"));
    summary->setWindowTitle(QStringLiteral("Parse All: Summary"));
    summary->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(summary);
    auto* counts = new QLabel(summary);
    counts->setObjectName(QStringLiteral("lblSummaryCounts"));
    counts->setText(QStringLiteral("%1 record%2 exported to %3\n%4 skipped as already exported\n%5 failed%6")
                        .arg(CountText(counts_.exported))
                        .arg(counts_.exported == 1 ? QString() : QStringLiteral("s"))
                        .arg(context_.target.ByForms() ? QStringLiteral("each form's export file") + FormCountsText(counts_)
                                                       : Q(context_.target.exportPath))
                        .arg(CountText(counts_.duplicates))
                        .arg(CountText(counts_.failed))
                        .arg(counts_.cancelled ? QStringLiteral("\nCancelled before the end.") : QString()));
    layout->addWidget(counts);
    // The failures, in the activity list's own view; the run's other messages are in the
    // program's activity list.
    auto* failures = new ActivityModel(ActivityLog::kDefaultLimit, summary);
    const std::time_t now = std::time(nullptr);
    for (const IntakeOutcome& outcome : failed_)
        failures->Add(EntryOf(outcome, now));
    failures->Flush();
    auto* list = new ActivityView(*failures, false, summary);
    list->setObjectName(QStringLiteral("viewFailed"));
    list->setMinimumWidth(kWidestSummaryList);
    list->setVisible(!failed_.empty());
    layout->addWidget(list, 1);
    // A failed message opens in the parse window, to be fixed by hand.
    connect(list, &ActivityView::openRequested, this, &ParseAllRun::openRequested);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, summary);
    connect(buttons, &QDialogButtonBox::rejected, summary, &QDialog::close);
    layout->addWidget(buttons);
    connect(summary, &QObject::destroyed, this, &QObject::deleteLater);
    summary->show();
}

bool OpenTakenMessage(Mainmodule& state, Platform& platform, Singledisplay& window, const QString& path,
                      std::optional<std::size_t> message)
{
    if (!LoadEmailPath(state, platform, window, path))
        return false;
    if (message && state.Mailbox && *message < state.Mailbox->index->count()) {
        state.Mailbox->current = *message;
        return ShowMailboxMessage(state, platform, window);
    }
    return true;
}

}  // namespace kestrune
