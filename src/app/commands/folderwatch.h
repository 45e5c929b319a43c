// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Watch Folder: the messages arriving in a folder of e-mail files, a Maildir or an mbox are
// exported as they come, as Parse All would, until Stop Watching.

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <string>

#include "intake/outcome.h"
#include "intake/runcontext.h"

namespace kestrune {

class NewSources;
class ParseAllRun;
class Platform;
struct Mainmodule;

class FolderWatch : public QObject {
    Q_OBJECT
public:
    FolderWatch(Mainmodule& state, Platform& platform, QObject* parent = nullptr);
    ~FolderWatch() override;

    // Begins watching path; what is there now is not new. False when the path cannot be read.
    bool Start(const QString& path, IntakeTarget target);
    void Stop();
    bool Watching() const { return !path_.isEmpty(); }
    std::size_t Exported() const { return counts_.exported; }
    // What became of the messages taken since Start.
    const IntakeCounts& Counts() const { return counts_; }

    // The folder as the status bar names it: the home folder as "~".
    static QString ShownPath(const QString& path);

    static constexpr int kRescanMs = 60 * 1000;  // for file systems that do not notify

signals:
    // A look through the folder has ended (with or without new messages).
    void scanned();
    // What the watch has done, for the status bar.
    void statusMessage(const QString& text);

private:
    void Changed();
    void Scan();
    void ShowWatching();
    // How the last look or run went: a failure after one that went well is a desktop
    // notification, once until it goes well again.
    void Went(bool well, const QString& why);

    Mainmodule& state_;
    Platform& platform_;
    QFileSystemWatcher watcher_;
    QTimer rescan_;
    QTimer quiet_;  // gathers the several changes one delivery makes
    QString path_;
    IntakeTarget target_;
    std::unique_ptr<NewSources> sources_;
    IntakeCounts counts_;
    QString lastFailure_;  // "NAME: why" of the last message that failed, named within the folder
    QPointer<ParseAllRun> run_;
    bool again_ = false;  // a change came while a run was going
    bool lastWentWell_ = true;
};

}  // namespace kestrune
