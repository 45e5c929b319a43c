#include "app/commands/parseall.h"

#include "app/commands/batchtarget.h"
#include "app/commands/databasepassword.h"
#include "intake/runcontext.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "app/commands/emailloader.h"
#include "app/dialogs/openfile.h"
#include "app/mainmodule.h"
#include "app/platform/platform.h"
#include "app/singledisplay.h"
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
    const QString folder = directory.endsWith('/') ? directory : directory + '/';
    all.shownName = directory;
    for (int i = 0; i < dialog->Count(); ++i) {
        if (i == dialog->SelectedIndex())
            all.current = all.sources.size();
        const std::string path = Bytes(folder + dialog->Entry(i));
        if (IsMboxFile(path)) {  // a mailbox among the files: each of its messages
            Status listed;  // an unreadable mailbox gives no messages
            for (BatchSource& source : MessagesOf(path, listed))
                all.sources.push_back(std::move(source));
        } else {
            all.sources.push_back({path, std::nullopt});
        }
    }
    return all;
}

std::string ChooseBatchExportFile(Mainmodule& state, Platform& platform, Singledisplay& window, const QString& title)
{
    QStringList items;
    std::vector<std::string> paths;
    for (int i = 0; i < window.ExportItemCount(); ++i) {
        if (const auto path = ExportFilePath(state.AppPath, window.ExportItemFileName(i), state.IniFile)) {
            items << window.ExportItemName(i);
            paths.push_back(*path);
        }
    }
    // "By form" once the configuration has a form: each message to its own form's export file.
    const bool forms = !LoadUsableForms(state.AppPath, state.IniFile).forms.empty();
    if (forms)
        items << QStringLiteral("By form");
    items << QStringLiteral("Save As...");
    const int chosen = platform.ChooseItem(QStringLiteral("Append the records to:"), title, items);
    if (chosen < 0)
        return std::string();
    if (chosen < static_cast<int>(paths.size()))
        return paths[static_cast<std::size_t>(chosen)];
    if (forms && chosen == static_cast<int>(paths.size()))
        return std::string(kByFormTarget);
    CommonDialog dialog;
    dialog.Filter = QStringLiteral("Text(*.txt)|*.txt");
    std::string folder = state.AppPath;
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    dialog.InitDir = Q(folder);
    if (!platform.ShowSave(dialog) || dialog.FileName.isEmpty())
        return std::string();
    return WithTxtExtension(Bytes(dialog.FileName));
}

ParseAllRun::ParseAllRun(Mainmodule& state, Platform& platform, Singledisplay& window, QWidget* dialogParent)
    : state_(state), platform_(platform), window_(window), dialogParent_(dialogParent)
{
    connect(&job_, &IntakeJob::progress, this, [this](std::size_t done, std::size_t) { UpdateProgress(done); });
    connect(&job_, &IntakeJob::outcome, this, [this](const IntakeOutcome& outcome) {
        if (IsFailure(outcome.outcome))
            failed_.push_back(outcome);
    });
    connect(&job_, &IntakeJob::finished, this, &ParseAllRun::Finish);
}

ParseAllRun::~ParseAllRun() = default;  // the job stops its worker after the record being written

bool ParseAllRun::Start(ParseAllSources all)
{
    if (all.sources.empty()) {
        window_.ShowStatus(QStringLiteral("Parse All: no e-mail to parse. Open a folder or a mailbox first."));
        return false;
    }
    std::size_t first = 0;
    if (all.current > 0) {
        const QString question = QStringLiteral("Parse All: begin with the e-mail shown (Yes) or with the first of "
                                                "all %1 (No)?")
                                     .arg(static_cast<qulonglong>(all.sources.size()));
        const int answer = platform_.MsgBox(question, kMsgQuestionYesNoCancel, QStringLiteral("Parse All"));
        if (answer == kAnswerCancel)
            return false;
        first = answer == kAnswerYes ? all.current : 0;
    }
    const std::string exportPath = ChooseBatchExportFile(state_, platform_, window_);
    if (exportPath.empty())
        return false;
    sources_.assign(all.sources.begin() + static_cast<std::ptrdiff_t>(first), all.sources.end());
    Run(exportPath, false);
    return true;
}

void ParseAllRun::StartQuiet(std::vector<BatchSource> sources, const std::string& exportPath)
{
    sources_ = std::move(sources);
    Run(exportPath, true);
}

void ParseAllRun::Run(const std::string& exportPath, bool quiet)
{
    exportPath_ = exportPath;
    quiet_ = quiet;
    IntakeOptions options;
    options.settings = state_.Settings;
    if (options.settings.dateField() || IsByForm(exportPath_))  // a form may put the date first
        options.dateText = platform_.ShortDate().toStdString();
    if (!quiet) {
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
    // The worker reads only sources_, exportPath_ and the copies made here until it ends.
    job_.Start(
        [this, options](const std::atomic<bool>& cancel, const OutcomeHandler& onOutcome) {
            IntakeOptions run = options;
            BatchSink batch(state_.AppPath, state_.IniFile, exportPath_, run, WorkerDatabasePassword(platform_, this, quiet_));
            return RunIntake(sources_, run, batch.sink(), onOutcome, &cancel);
        },
        sources_.size());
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
            name += QStringLiteral(" (message %1)").arg(static_cast<qulonglong>(*source.message + 1));
    }
    progress_->setLabelText(QStringLiteral("message %1 of %2\n%3")
                                .arg(static_cast<qulonglong>(shown))
                                .arg(static_cast<qulonglong>(sources_.size()))
                                .arg(name));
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
    window_.ShowStatus(QStringLiteral("Parse All%1: %2 exported to %3, %4 duplicates, %5 failed%6")
                           .arg(counts_.cancelled ? QStringLiteral(" (cancelled)") : QString())
                           .arg(static_cast<qulonglong>(counts_.exported))
                           .arg(TargetName(exportPath_))
                           .arg(static_cast<qulonglong>(counts_.duplicates))
                           .arg(static_cast<qulonglong>(counts_.failed))
                           .arg(FormCountsText(counts_)));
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
                        .arg(static_cast<qulonglong>(counts_.exported))
                        .arg(counts_.exported == 1 ? QString() : QStringLiteral("s"))
                        .arg(IsByForm(exportPath_) ? QStringLiteral("each form's export file") + FormCountsText(counts_)
                                                   : Q(exportPath_))
                        .arg(static_cast<qulonglong>(counts_.duplicates))
                        .arg(static_cast<qulonglong>(counts_.failed))
                        .arg(counts_.cancelled ? QStringLiteral("\nCancelled before the end.") : QString()));
    layout->addWidget(counts);
    auto* list = new QListWidget(summary);
    list->setObjectName(QStringLiteral("lstFailed"));
    for (const IntakeOutcome& outcome : failed_) {
        auto* item = new QListWidgetItem(Q(outcome.name) + QStringLiteral(": ") + Q(OutcomeText(outcome)), list);
        item->setData(Qt::UserRole, static_cast<qulonglong>(outcome.index));
    }
    // Wide enough for a message's path and why it failed, up to a width that fits a screen.
    list->setMinimumWidth(std::min(list->sizeHintForColumn(0) + 2 * list->frameWidth() +
                                       list->verticalScrollBar()->sizeHint().width(),
                                   kWidestSummaryList));
    if (list->count() > 0)
        layout->addWidget(new QLabel(QStringLiteral("Double-click a message to open it in the parse window:"), summary));
    layout->addWidget(list);
    list->setVisible(list->count() > 0);
    // A failed message opens in the parse window, to be fixed by hand.
    connect(list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const auto index = static_cast<std::size_t>(item->data(Qt::UserRole).toULongLong());
        const BatchSource& source = sources_[index];
        if (!LoadEmailPath(state_, platform_, window_, Q(source.path)))
            return;
        if (source.message && state_.Mailbox && *source.message < state_.Mailbox->index->count()) {
            state_.Mailbox->current = *source.message;
            ShowMailboxMessage(state_, platform_, window_);
        }
        window_.show();
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, summary);
    connect(buttons, &QDialogButtonBox::rejected, summary, &QDialog::close);
    layout->addWidget(buttons);
    connect(summary, &QObject::destroyed, this, &QObject::deleteLater);
    summary->show();
}

}  // namespace kestrune
