// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/watch_command.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <iterator>
#include <memory>
#include <cerrno>
#include <string>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "cli/intake_run.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/stopsignals.h"
#include "extract/exportindex.h"
#include "input/mailbox.h"

namespace kestrune::cli {
namespace {

constexpr const char* kWatchAbout = R"(Watches a folder of e-mail files, a Maildir or an mbox file, and exports the response of
every message that arrives while it watches to the export file NAME in the program folder, as
"parse --export" would; with --route or --form, by the forms of the configuration file, as
"parse --route" and "parse --form" would. A response already in the export file (by its
Message-ID, else by its response section; see the index beside the export file) is left out.
Messages already there when watching begins are left alone: export those with "parse".

The folder is told of new files as they are written (inotify) and looked through again every
minute for file systems that do not tell. Each failure is one line on standard error, naming
the message. SIGINT or SIGTERM ends the watch once the record being written is whole; the
counts of records exported, responses skipped as duplicates and messages failed are then said
on standard error.

To watch unattended, as the systemd user service the package installs (exporting to
Responses.txt unless its KESTRUNE_WATCH_EXPORT is set; its messages in the journal):
systemctl --user enable --now "kestrune-watch@$(systemd-escape --path DIR).service"
)";

constexpr int kRescanMs = 60 * 1000;
constexpr int kQuietMs = 200;  // events are gathered until the folder has been still this long

struct Options {
    SettingOverrides settings;
    bool allowDuplicates = false;
    bool help = false;
};

std::vector<Option> WatchOptionList(Options& o)
{
    std::vector<Option> options{
        {"--export", "NAME", "the export file, in the program folder (or --route or --form)",
         StoreIn(o.settings.exportName)},
        {"--ini", "PATH", "read the settings from PATH instead of kestrune.ini", StoreIn(o.settings.ini)},
        {"--start-field", "TEXT", "the label at which the response section begins", StoreIn(o.settings.startField)},
        {"--allow-duplicates", "", "export every response, even one already exported",
         StoreIn(o.allowDuplicates)},
        {"--help", "", "show this help", StoreIn(o.help), 'h'},
    };
    // Before --help, as parse lists them.
    std::vector<Option> route = RouteOptions(o.settings);
    options.insert(options.end() - 1, std::make_move_iterator(route.begin()), std::make_move_iterator(route.end()));
    return options;
}

// Adds the folders to watch: the path itself, and for a Maildir its new and cur. A mailbox file is
// watched through its folder: a mail program may replace the file rather than write it, and a
// watch on the old file would hear nothing more.
bool AddWatches(int fd, const std::string& path)
{
    constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        return ::inotify_add_watch(fd, folder.c_str(), kEvents) >= 0;
    }
    if (::inotify_add_watch(fd, path.c_str(), kEvents) < 0)
        return false;
    if (IsMaildir(path)) {
        for (const char* sub : {"/new", "/cur"})
            ::inotify_add_watch(fd, (path + sub).c_str(), kEvents);
    }
    return true;
}

// Reads the events waiting: each file closed after writing or moved in is complete.
void Drain(int fd, NewSources& sources)
{
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0)
                sources.Completed(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

}  // namespace

int RunWatch(const std::vector<std::string>& args, char** argv)
{
    Options o;
    const std::vector<Option> options = WatchOptionList(o);
    const std::vector<std::string> folders = ParseOptions(args, options);
    if (o.help) {
        Output out;
        out.write(HelpText({kWatchUsage, kWatchAbout, {}}, options));
        return out.finish() ? 0 : 1;
    }
    if (folders.size() > 1)
        throw UsageError("watch takes one folder");
    if (folders.empty())
        throw UsageError("name the folder to watch");
    if (folders.front() == "-")
        throw UsageError("unknown option -");  // standard input is no folder to watch
    if (!o.settings.exportName && !o.settings.route && !o.settings.form)
        throw UsageError("name the export file with --export, or take the messages by form with --route or --form");
    int status = 0;
    const std::optional<RunContext> context = StartRun(o.settings, argv, status);
    if (!context)
        return status;
    IntakeOptions intake;
    SinkOptions made;
    made.allowDuplicates = o.allowDuplicates;
    const std::unique_ptr<IntakeSink> sink = MakeSink(*context, intake, std::move(made));

    // The batch stops after the record being written, and the wait below wakes.
    StopSignals* const interrupts = CatchStopSignals();
    if (!interrupts) {
        Output::say(std::strerror(errno));
        return 1;
    }
    const std::atomic<bool>& stop = interrupts->stop;

    const std::string& dir = folders.front();
    const int notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (notify < 0 || !AddWatches(notify, dir)) {
        Output::say(dir, std::strerror(errno));
        return 1;
    }

    // What is there now is not new.
    Status listed;
    NewSources sources(dir, listed);
    if (!listed.ok()) {
        Output::say(dir, listed.Text());
        return 1;
    }

    IntakeCounts total;
    while (!stop) {
        pollfd fds[2] = {{notify, POLLIN, 0}, {interrupts->wakeFd, POLLIN, 0}};
        // A file held back while it was written is looked at again once it may have settled.
        if (::poll(fds, 2, sources.Waiting() ? NewSources::kSettleMs : kRescanMs) < 0 && errno != EINTR)
            break;
        if (stop)
            break;
        if (fds[0].revents & POLLIN) {
            // A message often comes as several events: wait for the folder to be still.
            do {
                Drain(notify, sources);
                fds[0].revents = 0;
            } while (!stop && ::poll(fds, 2, kQuietMs) > 0 && !(fds[1].revents & POLLIN));
        }
        const std::vector<BatchSource> fresh = sources.Look(listed);
        total += RunIntake(
            fresh, intake, *sink,
            [&](const IntakeOutcome& outcome) {
                sources.Seen(fresh[outcome.index]);
                SayOutcome(outcome);
                if (IsFailure(outcome.outcome))
                    status = 1;
            },
            &stop);
    }
    Output::say(total.Summary());
    ::close(notify);
    return status;
}

}  // namespace kestrune::cli
