// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A window command's run of the intake in the background (Parse All, the folder watch, the mail
// fetch): the work runs on a worker thread with a cancel flag, and what it hears comes back to
// the GUI thread as signals, so each command only says what to run and how to show it.

#include <QFutureWatcher>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "intake/outcome.h"
#include "intake/intake.h"

namespace kestrune {

class IntakeJob : public QObject {
    Q_OBJECT
public:
    // The work, on the worker: it runs the intake with cancel and onOutcome and returns its counts.
    using Work = std::function<IntakeCounts(const std::atomic<bool>& cancel, const OutcomeHandler& onOutcome)>;

    explicit IntakeJob(QObject* parent = nullptr);
    // Cancels and waits for the worker: the work may use its owner's members until it returns.
    ~IntakeJob() override;

    // Runs work on a worker; total is how many messages it takes, 0 when not known beforehand.
    void Start(Work work, std::size_t total = 0);
    // No further response goes to the sink once the one being written is whole.
    void Cancel() { cancel_ = true; }
    bool CancelAsked() const { return cancel_; }
    bool Running() const { return watcher_.isRunning(); }

    // What the outcomes heard so far add up to; counted on the worker, read on any thread.
    std::size_t Done() const { return done_; }
    std::size_t Exported() const { return exported_; }

    static constexpr int kProgressEveryMs = 50;  // progress is said 20 times a second

signals:
    // As the work starts, while it runs and as it ends: outcomes heard of total (0: not known).
    void progress(std::size_t done, std::size_t total);
    // Each outcome, in the order of the messages and all before finished, on the GUI thread: the
    // worker gathers them and they are said with the progress, so that a run of small messages
    // does not wake the GUI thread for each one.
    void outcome(const kestrune::IntakeOutcome& outcome);
    // The work has returned; counts.cancelled when it stopped at a cancel before its end.
    void finished(const kestrune::IntakeCounts& counts);

private:
    void Finish();
    // Says the outcomes the worker has gathered since the last time.
    void SayOutcomes();

    std::atomic<bool> cancel_{false};
    std::atomic<std::size_t> done_{0}, exported_{0};
    std::size_t total_ = 0;
    std::mutex heardMutex_;
    std::vector<IntakeOutcome> heard_;  // gathered on the worker, not yet said
    QFutureWatcher<IntakeCounts> watcher_;
    QTimer progressTimer_;
};

}  // namespace kestrune

Q_DECLARE_METATYPE(kestrune::IntakeOutcome)
Q_DECLARE_METATYPE(kestrune::IntakeCounts)
