// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "core/fileio.h"

namespace kestrune::cli {
namespace {

long long NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Whether both descriptors are the one terminal.
bool SameTerminal(int a, int b)
{
    struct stat sa {}, sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev && sa.st_ino == sb.st_ino;
}

bool ProgressWanted(bool recordsToStandardOutput)
{
    if (!::isatty(STDERR_FILENO))
        return false;
    return !(recordsToStandardOutput && ::isatty(STDOUT_FILENO) && SameTerminal(STDOUT_FILENO, STDERR_FILENO));
}

// The line fits the terminal's width: a line that wrapped could not be rewritten in place.
std::size_t Columns()
{
    winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        return size.ws_col - 1;
    return 79;
}

constexpr long long kFirstMs = 250, kEveryMs = 100;

}  // namespace

TerminalProgress::TerminalProgress(bool recordsToStandardOutput)
    : enabled_(ProgressWanted(recordsToStandardOutput)), start_(NowMs())
{
}

TerminalProgress::~TerminalProgress()
{
    Clear();
}

void TerminalProgress::Show(const std::string& text, bool force)
{
    if (!enabled_)
        return;
    const long long now = NowMs();
    if (!force && (now - start_ < kFirstMs || (visible_ && now - last_ < kEveryMs)))
        return;
    last_ = now;
    std::string line = "kestrune-cli: " + text;
    if (line.size() > Columns())
        line.resize(Columns());
    // Written over the old line, then the rest of it erased: no flicker of an empty line.
    WriteAll(STDERR_FILENO, "\r" + line + "\033[K");
    visible_ = true;
}

void TerminalProgress::Clear()
{
    if (visible_)
        WriteAll(STDERR_FILENO, "\r\033[K");
    visible_ = false;
}

}  // namespace kestrune::cli

namespace kestrune::cli {

OutcomeHandler WithProgress(OutcomeHandler say, bool recordsToStandardOutput)
{
    struct State {
        explicit State(bool records) : progress(records) {}
        TerminalProgress progress;
        IntakeCounts counts;
        std::size_t heard = 0;
    };
    auto state = std::make_shared<State>(recordsToStandardOutput);
    if (!state->progress.shown())
        return say;
    return [state, sayOutcome = std::move(say)](const IntakeOutcome& outcome) {
        // What say writes would be mixed into the line.
        const bool says = IsFailure(outcome.outcome) || !outcome.problems.empty();
        if (says)
            state->progress.Clear();
        sayOutcome(outcome);
        state->counts.Add(outcome);
        ++state->heard;
        state->progress.Show(std::to_string(state->heard) + (state->heard == 1 ? " message: " : " messages: ") +
                                 state->counts.Summary(),
                             says);
    };
}

}  // namespace kestrune::cli
