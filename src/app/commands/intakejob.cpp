// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commands/intakejob.h"

#include <QtConcurrent/QtConcurrentRun>

namespace kestrune {

IntakeJob::IntakeJob(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<IntakeOutcome>();
    qRegisterMetaType<IntakeCounts>();
    progressTimer_.setInterval(kProgressEveryMs);
    connect(&progressTimer_, &QTimer::timeout, this, [this] {
        SayOutcomes();
        emit progress(done_, total_);
    });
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
    {
        std::lock_guard<std::mutex> lock(heardMutex_);
        heard_.clear();
    }
    // The worker only gathers the outcomes: the progress timer and the end say them.
    watcher_.setFuture(QtConcurrent::run([this, work = std::move(work)] {
        return work(cancel_, [this](const IntakeOutcome& heard) {
            {
                std::lock_guard<std::mutex> lock(heardMutex_);
                heard_.push_back(heard);
            }
            if (heard.outcome == Outcome::Exported)
                ++exported_;
            ++done_;
        });
    }));
}

void IntakeJob::SayOutcomes()
{
    std::vector<IntakeOutcome> heard;
    {
        std::lock_guard<std::mutex> lock(heardMutex_);
        heard.swap(heard_);
    }
    for (const IntakeOutcome& one : heard)
        emit outcome(one);
}

void IntakeJob::Finish()
{
    progressTimer_.stop();
    SayOutcomes();
    emit progress(done_, total_);
    emit finished(watcher_.result());
}

}  // namespace kestrune
