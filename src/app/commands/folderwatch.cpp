#include "app/commands/folderwatch.h"

#include <QDir>
#include <QFile>

#include <vector>

#include "app/commands/parseall.h"
#include "app/singledisplay.h"
#include "intake/sources.h"
#include "input/mailbox.h"

namespace kestrune {
namespace {

constexpr int kQuietMs = 200;

std::string Bytes(const QString& s)
{
    return QFile::encodeName(s).toStdString();
}

}  // namespace

FolderWatch::FolderWatch(Mainmodule& state, Platform& platform, Singledisplay& window, QObject* parent)
    : QObject(parent), state_(state), platform_(platform), window_(window)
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
    if (!home.isEmpty() && home != QStringLiteral("/") && (path == home || path.startsWith(home + '/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

bool FolderWatch::Start(const QString& path, const std::string& exportPath)
{
    Stop();
    Status listed;
    auto sources = std::make_unique<NewSources>(Bytes(path), listed);
    if (!listed.ok())
        return false;
    sources_ = std::move(sources);
    path_ = path;
    exportPath_ = exportPath;
    exported_ = 0;
    watcher_.addPath(path);
    if (IsMaildir(Bytes(path)))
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
    quiet_.start();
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
    if (fresh.empty()) {
        emit scanned();
        return;
    }
    for (const BatchSource& source : fresh)
        sources_->Seen(source);
    run_ = new ParseAllRun(state_, platform_, window_, nullptr);
    connect(run_, &ParseAllRun::finished, this, [this](const IntakeCounts& counts) {
        exported_ += counts.exported;
        ShowWatching();
        emit scanned();
        if (again_) {
            again_ = false;
            quiet_.start();
        }
    });
    run_->StartQuiet(std::move(fresh), exportPath_);
}

void FolderWatch::ShowWatching()
{
    window_.ShowStatus(QStringLiteral("Watching %1: %2 new response%3 exported")
                           .arg(ShownPath(path_))
                           .arg(static_cast<qulonglong>(exported_))
                           .arg(exported_ == 1 ? QString() : QStringLiteral("s")));
}

}  // namespace kestrune
