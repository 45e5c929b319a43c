// SPDX-License-Identifier: GPL-3.0-or-later
// What the window does with a big mailbox: open it (one scan for the message offsets), then step
// to its last message and load that as the parse window would. Prints the times and the peak
// memory of the process.
// Run: build/bin/mbox_bench MBOX [START_FIELD]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "input/emailtext.h"
#include "input/mailbox.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: mbox_bench MBOX [START_FIELD]\n", stderr);
        return 2;
    }
    const char* startField = argc > 2 ? argv[2] : "item=";
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    const kestrune::MboxIndex index(argv[1]);
    const auto t1 = Clock::now();
    if (!index.status().ok() || index.count() == 0) {
        std::fprintf(stderr, "mbox_bench: %s: %s\n", argv[1],
                     index.status().ok() ? "no message" : index.status().Text().c_str());
        return 1;
    }
    kestrune::FileReadResult last = index.message(index.count() - 1);
    const kestrune::LoadedEmail email = kestrune::LoadEmailText(std::move(last.bytes), startField);
    kestrune::ParseSettings settings;
    settings.StartField = startField;
    const auto start = kestrune::FindResponseSection(email, settings);
    const auto t2 = Clock::now();

    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const std::chrono::duration<double> open = t1 - t0, step = t2 - t1;
    std::printf("messages %zu\nopen %.3f s\nlast message %.6f s\nresponse found %s\npeak memory %.1f MB\n", index.count(),
                open.count(), step.count(), start ? "yes" : "no", usage.ru_maxrss / 1024.0);
    return 0;
}
