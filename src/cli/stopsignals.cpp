// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/stopsignals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace kestrune::cli {

StopSignals* CatchStopSignals()
{
    // Kept for the whole run: the thread taking the signals outlives the command.
    static StopSignals caught;
    static sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    caught.wakeFd = wake[0];
    std::thread([fd = wake[1]] {
        int signal = 0;
        while (sigwait(&stopSignals, &signal) != 0) {
        }
        caught.stop = true;
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }).detach();
    return &caught;
}

}  // namespace kestrune::cli
