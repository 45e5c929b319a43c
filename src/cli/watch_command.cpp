#include "cli/watch_command.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "cli/qt_twin.h"
#include "cli/version.h"
#include "core/apppath.h"
#include "core/displayname.h"
#include "core/profile.h"
#include "core/settings.h"
#include "core/text.h"
#include "extract/batchexport.h"
#include "extract/exportfile.h"
#include "input/mailbox.h"
#ifdef KESTRUNE_CLI_WITH_QT
#include "app/platform/shortdate.h"
#endif

namespace kestrune::cli {
namespace {

constexpr const char* kWatchHelp = R"(Watches a folder of e-mail files, a Maildir or an mbox file, and exports the response of
every message that arrives while it watches to the export file NAME in the program folder, as
"parse --export" would. A response already in the export file (by its Message-ID, else by its
response section; see the index beside the export file) is left out. Messages already there
when watching begins are left alone: export those with "parse --export".

The folder is told of new files as they are written (inotify) and looked through again every
minute for file systems that do not tell. Each failure is one line on standard error, naming
the message. SIGINT or SIGTERM ends the watch once the record being written is whole; the
counts of records exported, responses skipped as duplicates and messages failed are then said
on standard error.

  --export NAME        the export file, in the program folder (required)
  --ini PATH           read the settings from PATH instead of kestrune.ini
  --start-field TEXT   the label at which the response section begins
  --allow-duplicates   export every response, even one already exported
  --help               show this help
)";

constexpr int kRescanMs = 60 * 1000;
constexpr int kQuietMs = 200;  // events are gathered until the folder has been still this long

struct Options {
    std::optional<std::string> ini, startField, exportName, dir;
    bool allowDuplicates = false;
    bool help = false;
};

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "kestrune-cli: %s\n%s\n", DisplayName(message).c_str(), kWatchUsage);
    return 2;
}

std::optional<std::string> ParseOptions(const std::vector<std::string>& args, Options& o)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::optional<std::string>* valued = arg == "--ini"           ? &o.ini
                                             : arg == "--start-field" ? &o.startField
                                             : arg == "--export"      ? &o.exportName
                                                                      : nullptr;
        if (valued) {
            if (i + 1 >= args.size())
                return "option " + arg + " needs a value";
            *valued = args[++i];
        } else if (arg == "--allow-duplicates") {
            o.allowDuplicates = true;
        } else if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return "unknown option " + arg;
        } else if (o.dir) {
            return "watch takes one folder";
        } else {
            o.dir = arg;
        }
    }
    return std::nullopt;
}

// Adds the folders to watch: the path itself, and for a Maildir its new and cur.
bool AddWatches(int fd, const std::string& path)
{
    constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO;
    if (::inotify_add_watch(fd, path.c_str(), kEvents) < 0)
        return false;
    if (IsMaildir(path)) {
        for (const char* sub : {"/new", "/cur"})
            ::inotify_add_watch(fd, (path + sub).c_str(), kEvents);
    }
    return true;
}

void Drain(int fd)
{
    char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

int RunWatch(const std::vector<std::string>& args, [[maybe_unused]] char** argv)
{
    Options o;
    if (const auto error = ParseOptions(args, o))
        return UsageError(*error);
    if (o.help) {
        std::printf("%s\n\n%s", kWatchUsage, kWatchHelp);
        return 0;
    }
    if (!o.dir)
        return UsageError("name the folder to watch");
    if (!o.exportName)
        return UsageError("name the export file with --export");

    const std::string appPath = ResolveAppPath();
    const std::string iniFile = o.ini ? *o.ini : IniFileFor(appPath);
    if (const auto refusal = ProfileRefusal(iniFile))
        std::fprintf(stderr, "kestrune-cli: %s: the configuration file is not read, %s; the default settings are used\n",
                     DisplayName(iniFile).c_str(), refusal->c_str());
    BatchOptions batch;
    batch.settings = LoadParseSettings(iniFile);
    if (o.startField)
        batch.settings.StartField = *o.startField;
    batch.allowDuplicates = o.allowDuplicates;
    if (!IsOneCharacter(batch.settings.LabelEnd))
        return UsageError("Label End must be one character");
    const auto exportPath = ExportFilePath(appPath, *o.exportName, iniFile);
    if (!exportPath)
        return UsageError("export file name must stay inside the program folder, be one line and not name the "
                          "configuration file: " + *o.exportName);
    if (batch.settings.dateField()) {
#ifdef KESTRUNE_CLI_WITH_QT
        batch.dateText = TodayShortDate();
#else
        return RunInQtTwin(argv);
#endif
    }

    // SIGINT and SIGTERM are taken by one thread of their own, before any worker starts (they
    // inherit the mask): it asks the batch to stop after the record being written and wakes the
    // wait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "kestrune-cli: %s\n", std::strerror(errno));
        return 1;
    }
    std::atomic<bool> stop{false};
    std::thread([&stopSignals, &stop, fd = wake[1]] {
        int signal = 0;
        while (sigwait(&stopSignals, &signal) != 0) {
        }
        stop = true;
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }).detach();

    const std::string& dir = *o.dir;
    const int notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (notify < 0 || !AddWatches(notify, dir)) {
        std::fprintf(stderr, "kestrune-cli: %s: %s\n", DisplayName(dir).c_str(), std::strerror(errno));
        return 1;
    }

    // What is there now is not new.
    std::unordered_set<std::string> seen;
    Status listed;
    for (const BatchSource& source : BatchSourcesOf(dir, listed))
        seen.insert(source.Name());
    if (!listed.ok()) {
        std::fprintf(stderr, "kestrune-cli: %s: %s\n", DisplayName(dir).c_str(), listed.Text().c_str());
        return 1;
    }

    ExportTarget target(*exportPath);
    BatchCounts total;
    int status = 0;
    while (!stop) {
        pollfd fds[2] = {{notify, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (::poll(fds, 2, kRescanMs) < 0 && errno != EINTR)
            break;
        if (stop)
            break;
        if (fds[0].revents & POLLIN) {
            // A message often comes as several events: wait for the folder to be still.
            do {
                Drain(notify);
                fds[0].revents = 0;
            } while (!stop && ::poll(fds, 2, kQuietMs) > 0 && !(fds[1].revents & POLLIN));
        }
        std::vector<BatchSource> fresh;
        for (BatchSource& source : BatchSourcesOf(dir, listed)) {
            if (!seen.count(source.Name()))
                fresh.push_back(std::move(source));
        }
        const BatchCounts counts = RunBatchExport(
            fresh, batch, target,
            [&](const BatchOutcome& outcome) {
                const BatchSource& source = fresh[outcome.index];
                seen.insert(source.Name());
                if (outcome.status == BatchStatus::Failed) {
                    std::fprintf(stderr, "kestrune-cli: %s: %s\n", DisplayName(source.Name()).c_str(),
                                 outcome.reason.c_str());
                    status = 1;
                }
            },
            &stop);
        total.exported += counts.exported;
        total.duplicates += counts.duplicates;
        total.failed += counts.failed;
    }
    std::fprintf(stderr, "kestrune-cli: %zu exported, %zu skipped as duplicates, %zu failed\n", total.exported,
                 total.duplicates, total.failed);
    ::close(notify);
    return status;
}

}  // namespace kestrune::cli
