#include "app/commands/intakejob.h"

#include <QtConcurrent/QtConcurrentRun>

namespace kestrune {

IntakeJob::IntakeJob(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<IntakeOutcome>();
    qRegisterMetaType<IntakeCounts>();
    progressTimer_.setInterval(kProgressEveryMs);
    connect(&progressTimer_, &QTimer::timeout, this, [this] { emit progress(done_, total_); });
    connect(&watcher_, &QFutureWatcher<IntakeCounts>::finished, this, &IntakeJob::Finish);
}

IntakeJob::~IntakeJob()
{
    cancel_ = true;
    watcher_.waitForFinished();
}

void IntakeJob::Start(Work work, std::size_t total)
{
    total_ = total;
    done_ = 0;
    exported_ = 0;
    emit progress(0, total_);
    progressTimer_.start();
    // Outcomes are emitted from the worker: queued to the receivers on the GUI thread, they
    // arrive there before the watcher's end does.
    watcher_.setFuture(QtConcurrent::run([this, work = std::move(work)] {
        return work(cancel_, [this](const IntakeOutcome& heard) {
            if (heard.outcome == Outcome::Exported)
                ++exported_;
            ++done_;
            emit outcome(heard);
        });
    }));
}

void IntakeJob::Finish()
{
    progressTimer_.stop();
    emit progress(done_, total_);
    emit finished(watcher_.result());
}

}  // namespace kestrune
