// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commands/folderwatch.h"

#include "app/converters.h"
#include "app/platform/platform.h"

#include <algorithm>

#include "app/commands/batchtarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

#include "app/commands/parseall.h"
#include "app/commands/statustext.h"
#include "intake/sources.h"
#include "input/mailbox.h"

namespace kestrune {
namespace {

// Each notice starts this wait anew, so changes at 0, 150 and 300 ms lead to one scan at 500 ms.
constexpr int kQuietMs = 200;

// A message's name within the watched folder: "a.eml", "new/1.eml", "message 7" of an mbox.
QString NameWithin(const std::string& name, const QString& watched)
{
    std::string folder = ToPath(watched);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::string within = name;
    if (within.compare(0, folder.size() + 1, folder + "/") == 0)
        within.erase(0, folder.size() + 1);
    else if (within.compare(0, folder.size() + 2, folder + ": ") == 0)
        within.erase(0, folder.size() + 2);
    return FromPath(within);
}

}  // namespace

FolderWatch::FolderWatch(Mainmodule& state, Platform& platform, QObject* parent)
    : QObject(parent), state_(state), platform_(platform)
{
    rescan_.setInterval(kRescanMs);
    quiet_.setSingleShot(true);
    quiet_.setInterval(kQuietMs);
    connect(&rescan_, &QTimer::timeout, this, &FolderWatch::Scan);
    connect(&quiet_, &QTimer::timeout, this, &FolderWatch::Scan);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &FolderWatch::Changed);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &FolderWatch::Changed);
}

FolderWatch::~FolderWatch()
{
    Stop();
}

QString FolderWatch::ShownPath(const QString& path)
{
    const QString home = QDir::homePath();
    if (!home.isEmpty() && home != QStringLiteral("/") && (path == home || path.startsWith(home + u'/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

bool FolderWatch::Start(const QString& path, IntakeTarget target)
{
    Stop();
    Status listed;
    auto sources = std::make_unique<NewSources>(ToPath(path), listed);
    if (!listed.ok())
        return false;
    sources_ = std::move(sources);
    path_ = path;
    lastWentWell_ = true;
    target_ = std::move(target);
    counts_ = {};
    lastFailure_.clear();
    watcher_.addPath(path);
    if (QFileInfo(path).isFile())
        watcher_.addPath(QFileInfo(path).absolutePath());  // to hear of the mailbox being replaced
    if (IsMaildir(ToPath(path)))
        watcher_.addPaths({path + QStringLiteral("/new"), path + QStringLiteral("/cur")});
    rescan_.start();
    ShowWatching();
    return true;
}

void FolderWatch::Stop()
{
    if (!watcher_.files().isEmpty())
        watcher_.removePaths(watcher_.files());
    if (!watcher_.directories().isEmpty())
        watcher_.removePaths(watcher_.directories());
    rescan_.stop();
    quiet_.stop();
    delete run_;  // waits for the record being written, exports no more
    path_.clear();
    sources_.reset();
    again_ = false;
}

void FolderWatch::Changed()
{
    // A mailbox replaced rather than written (renamed over) drops out of the watcher: watch the
    // new file.
    if (!watcher_.files().contains(path_) && !watcher_.directories().contains(path_) && QFileInfo(path_).isFile())
        watcher_.addPath(path_);
    // Giving the interval again also replaces the settling time that Scan may have set on this
    // timer.
    quiet_.start(kQuietMs);
}

void FolderWatch::Scan()
{
    if (path_.isEmpty())
        return;
    if (run_) {
        again_ = true;
        return;
    }
    Status listed;  // a folder gone for a moment is looked at again next time
    std::vector<BatchSource> fresh = sources_->Look(listed);
    if (!listed.ok())
        Went(false, ShownPath(path_) + QStringLiteral(": ") + QString::fromStdString(listed.Text()));
    // A file perhaps still being written is looked at again once it may have settled.
    if (sources_->Waiting())
        quiet_.start(NewSources::kSettleMs);
    if (fresh.empty()) {
        emit scanned();
        return;
    }
    for (const BatchSource& source : fresh)
        sources_->Seen(source);
    run_ = new ParseAllRun(state_, platform_, nullptr);
    connect(run_, &ParseAllRun::finished, this, [this](const IntakeCounts& counts) {
        counts_ += counts;
        if (!run_->Failed().empty()) {
            const IntakeOutcome& last = run_->Failed().back();
            lastFailure_ = NameWithin(last.name, path_) + QStringLiteral(": ") + FromUtf8(OutcomeText(last));
        }
        // A message that holds no response is the message's fault; an export file that refuses
        // records is the watch's.
        const auto& failed = run_->Failed();
        const auto refused = std::find_if(failed.begin(), failed.end(),
                                          [](const IntakeOutcome& o) { return o.outcome == Outcome::NotExported; });
        Went(refused == failed.end(),
             refused == failed.end() ? QString() : QString::fromStdString(refused->name + ": " + OutcomeText(*refused)));
        ShowWatching();
        emit scanned();
        if (again_) {
            again_ = false;
            quiet_.start(kQuietMs);
        }
    });
    run_->StartQuiet(std::move(fresh), target_);
}

void FolderWatch::Went(bool well, const QString& why)
{
    if (!well && lastWentWell_)
        platform_.Notify(QStringLiteral("Kestrune: watching %1 fails").arg(ShownPath(path_)), why);
    lastWentWell_ = well;
}

void FolderWatch::ShowWatching()
{
    // The last failure is said with the same words as Parse All's summary and kestrune-cli watch.
    emit statusMessage(QStringLiteral("Watching %1: %2 new response%3 exported%4%5")
                           .arg(ShownPath(path_))
                           .arg(CountText(counts_.exported))
                           .arg(counts_.exported == 1 ? QString() : QStringLiteral("s"))
                           .arg(counts_.failed == 0 ? QString()
                                                    : QStringLiteral(", %1 failed (%2)")
                                                          .arg(CountText(counts_.failed))
                                                          .arg(lastFailure_))
                           .arg(FormCountsText(counts_)));
}

}  // namespace kestrune
