// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/fetch_command.h"

#include <QCoreApplication>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/account_login.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/stopsignals.h"
#include "core/apppath.h"
#include "core/profile.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/uniquefd.h"
#include "cli/intake_run.h"
#include "extract/exportfile.h"
#include "extract/exportindex.h"
#include "imap/imapaccount.h"
#include "intake/accountfetch.h"
#include "app/platform/keyring.h"
#include "app/platform/shortdate.h"

namespace kestrune::cli {
namespace {

constexpr const char* kFetchAbout = R"(Fetches the messages that arrived in a mail server account's folder since the last fetch
and exports their responses to the export file NAME in the program folder, as "parse --export"
would: a response already in the export file is left out. The account is a section
"[Account ACCOUNT]" of the configuration file (see the help file: Server, Port, Security, User,
Folder, SearchFrom, SearchSubject, MarkSeen, MoveTo, Export, TrustedKey, Auth, PasswordCommand,
TokenCommand, OAuthProvider, OAuthClientId). Without --export and
without an Export setting the messages are only fetched. With --route or --form they go by the
forms of the configuration file instead, as "parse --route" and "parse --form" take them.

Fetched messages are kept in the Maildir Mail/ACCOUNT/FOLDER of the program folder. Nothing
on the server changes unless the account sets MarkSeen (exported messages are marked as read)
or MoveTo (they are moved to that folder).

The password is the one the desktop's keyring keeps for the account (Fetch Mail and Mail
Accounts in the window put it there), or with --password-file the first line of FILE, which only
its owner may be able to read (chmod 600), or the first line printed by the account's
PasswordCommand (a program run without a shell); it is never taken from the command line nor kept
in the configuration file. An account with Auth=oauth2 logs in with an access token: the first
line printed by its TokenCommand, or one renewed from the sign-in that "kestrune-cli signin
ACCOUNT" kept.

A certificate that does not verify is refused and its key is said; a self-signed server's
certificate can be trusted, after comparing that key with the server's, with --trust-key KEY,
which keeps the key in the account's TrustedKey setting.

To fetch unattended, as the systemd user service the package installs (its messages in the
journal): systemctl --user enable --now kestrune-fetch@ACCOUNT.service
)";

struct Options {
    std::optional<std::string> ini, exportName, passwordFile, trustKey, startField, every, deadline, largest;
    bool watch = false, allowDuplicates = false, help = false;
};

std::vector<Option> FetchOptionList(Options& o, SettingOverrides* overrides)
{
    std::vector<Option> options{
        {"--export", "NAME", "the export file, in the program folder (default: the account's Export)",
         StoreIn(o.exportName)},
        {"--watch", "", "fetch again as messages arrive (IMAP IDLE) or every few minutes, until interrupted",
         StoreIn(o.watch)},
        {"--every", "MINUTES", "how often --watch fetches, in minutes (default: the account's WatchMinutes,\nelse 5; 0.5 is half a minute)", StoreIn(o.every)},
        {"--password-file", "FILE", "read the password from FILE, readable by its owner only", StoreIn(o.passwordFile)},
        {"--deadline", "SECONDS", "give up on a server command that takes longer than this (default 900)",
         StoreIn(o.deadline)},
        {"--max-message", "MB", "leave messages larger than MB megabytes on the server, said as not fetched\n(default "
                                "and most: 256)",
         StoreIn(o.largest)},
        {"--trust-key", "KEY", "trust the server's certificate with this key (sha256//...) and keep it",
         StoreIn(o.trustKey)},
        {"--ini", "PATH", "read the settings from PATH instead of kestrune.ini", StoreIn(o.ini)},
        {"--start-field", "TEXT", "the label at which the response section begins", StoreIn(o.startField)},
        {"--allow-duplicates", "", "export every response, even one already exported", StoreIn(o.allowDuplicates)},
        {"--help", "", "show this help", StoreIn(o.help), 'h'},
    };
    // Before --help, as parse lists them.
    std::vector<Option> route = RouteOptions(*overrides);
    options.insert(options.end() - 1, std::make_move_iterator(route.begin()), std::make_move_iterator(route.end()));
    return options;
}

// The limits the options set on the fetch: how long a server command may take, the largest message.
ImapFetchOptions FetchLimits(const Options& o)
{
    ImapFetchOptions fetch;
    if (o.deadline) {
        const double seconds = LeadingNumber(*o.deadline);
        if (!(seconds >= 1 && seconds <= 24 * 3600))
            throw UsageError("--deadline takes a number of seconds from 1 to 86400");
        fetch.deadlineSeconds = static_cast<int>(seconds);
    }
    if (o.largest) {
        const double megabytes = LeadingNumber(*o.largest);
        if (!(megabytes > 0 && megabytes <= 256))
            throw UsageError("--max-message takes a number of megabytes above 0, up to 256");
        fetch.maxMessageBytes = static_cast<std::size_t>(megabytes * double(1 << 20));
    }
    return fetch;
}

// The account named, checked, and the key given with --trust-key kept in it; nothing (said) when
// there is no such account or it cannot be used.
std::optional<ImapAccount> AccountToFetch(const Options& o, const std::string& name, const std::string& iniFile)
{
    std::optional<ImapAccount> account = LoadImapAccount(iniFile, name);
    if (!account) {
        Output::say(name, "no such account: the configuration file has no Server in [" + ImapAccountSection(name) + "]");
        return std::nullopt;
    }
    if (Status checked = CheckImapAccount(*account); !checked.ok()) {
        Output::say(account->name, checked.Text());
        return std::nullopt;
    }
    if (o.trustKey) {
        if (o.trustKey->rfind("sha256//", 0) != 0 || o.trustKey->size() != 52)
            throw UsageError("--trust-key takes the key as said when the certificate was refused (sha256//...)");
        account->trustedKey = *o.trustKey;
        if (Status saved = WriteProfileString(iniFile, ImapAccountSection(account->name), "TrustedKey", *o.trustKey);
            !saved.ok())
            Output::say(iniFile, "the trusted key is not kept: " + saved.Text());
    }
    return account;
}

std::string Counts(const AccountFetchResult& result)
{
    return std::to_string(result.fetch.fetched) + " fetched, " + result.counts.Summary();
}

}  // namespace

int RunFetch(const std::vector<std::string>& args, char** argv)
{
    Options o;
    SettingOverrides overrides;
    const std::vector<Option> options = FetchOptionList(o, &overrides);
    const std::vector<std::string> operands = ParseOptions(args, options);
    if (o.help) {
        Output out;
        out.write(HelpText({kFetchUsage, kFetchAbout, {}}, options));
        return out.finish() ? 0 : 1;
    }
    if (operands.size() != 1)
        throw UsageError(operands.empty() ? "name the account to fetch" : "fetch takes one account");
    std::optional<double> every;
    if (o.every) {
        every = LeadingNumber(*o.every);
        if (!IsWatchMinutes(*every) || !o.watch)
            throw UsageError("--every takes a number of minutes from 0.05 to 1440, with --watch");
    }

    ImapFetchOptions fetch = FetchLimits(o);

    if ((overrides.route || overrides.form) && o.exportName)
        throw UsageError("--export cannot be given with --route or --form: a form's records go to its own Export file");
    overrides.ini = o.ini;
    overrides.startField = o.startField;
    int started = 0;
    std::optional<RunContext> context_ = StartRun(overrides, argv, started);
    if (!context_)
        return started;
    RunContext& context = *context_;
    const std::string& iniFile = context.iniFile;
    std::optional<ImapAccount> account = AccountToFetch(o, operands.front(), iniFile);
    if (!account)
        return 1;
    const double minutes = every ? *every : account->watchMinutes;

    fetch.cacheFolder = ImapCacheFolder(context.appPath, *account);
    IntakeOptions intake;
    intake.settings = context.settings;
    intake.dateText = context.dateText;
    const std::string exportName = o.exportName ? *o.exportName : account->exportName;
    if (!context.target.ByForms() && !exportName.empty()) {
        if (const Status refused = TargetExportFile(context, exportName); !refused.ok())
            throw UsageError(refused.Text());
    }
    std::unique_ptr<IntakeSink> sink;
    if (context.target.kind != IntakeTarget::Kind::StandardOutput) {
        SinkOptions made;
        made.allowDuplicates = o.allowDuplicates;
        sink = MakeSink(context, intake, std::move(made));
    }
    AccountLogin login;
    if (!login.Prepare(*account, context.appPath, o.passwordFile, argv, fetch))
        return 1;

    // A fetch stops after the record being written, a watch stops waiting.
    StopSignals* const interrupts = CatchStopSignals();
    if (!interrupts) {
        Output::say(std::strerror(errno));
        return 1;
    }
    const std::atomic<bool>& stop = interrupts->stop;
    fetch.cancel = &stop;

    int status = 0;
    const OutcomeHandler onOutcome = [&status](const IntakeOutcome& outcome) {
        SayOutcome(outcome);
        if (IsFailure(outcome.outcome))
            status = 1;
    };
    int failedInARow = 0;
    const auto afterFetch = [&](const AccountFetchResult& result) {
        // A watch run as a service is read in the journal: a failure that goes on is said as one.
        const bool fetchFailed = result.fetch.status.failed();
        if (!fetchFailed && failedInARow > 1)
            Output::say(account->name, "fetching works again after " + std::to_string(failedInARow) + " failures");
        failedInARow = !fetchFailed || stop ? 0 : failedInARow + 1;
        if (o.watch && failedInARow > 1)
            Output::say(account->name, std::to_string(failedInARow) + " fetches in a row have failed; trying again");
        if (fetchFailed && !stop) {
            Output::say(account->name, result.fetch.status.Text());
            if (!result.fetch.serverKey.empty())
                Output::say(account->name, "the server's certificate has the key " + result.fetch.serverKey +
                                               "; when that is the key of your server, trust it with --trust-key " +
                                               result.fetch.serverKey);
            status = 1;
        }
        Output::say(account->name, Counts(result));
    };
    if (!o.watch) {
        // The progress line goes with its handler, before the counts are said.
        const auto result = FetchAccount(*account, fetch, intake, sink.get(), WithProgress(onOutcome, false));
        afterFetch(result);
        login.Finish(argv);
        return status;
    }
    const auto asleep = [interrupts](int seconds) {
        pollfd wait{interrupts->wakeFd, POLLIN, 0};
        while (::poll(&wait, 1, seconds * 1000) < 0 && errno == EINTR) {
        }
    };
    AccountWatch(*account, fetch, intake, sink.get(), onOutcome, minutes, afterFetch, asleep, stop);
    login.Finish(argv);
    return status;
}

}  // namespace kestrune::cli
