// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/parse_command.h"

#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/intake_run.h"
#include "cli/json_sink.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/version.h"
#include "core/apppath.h"
#include "core/profile.h"
#include "extract/exportindex.h"

namespace kestrune::cli {
namespace {

constexpr const char* kParseAbout = R"(Parses mailto form responses the way the parse window does, one record per input.

Each FILE (standard input when none is given, or for "-") is read whole, to its end, and
loaded as the parse window loads it:
- an e-mail message (a file whose first line is a field that mail carries, such as From:,
  Received: or an X- field, or an mbox "From " line, and whose header block ends at an empty
  line) is decoded as a mail program shows it: quoted-printable and base64 undone, its
  charset converted to UTF-8, format=flowed lines joined, encoded headers decoded, lone CRs
  taken for line ends. The response is the first text part, text attachment (such as
  POSTDATA.ATT or form.txt) or URL-encoded part that holds the starting field label; else
  the first part of form data (URL-encoded, POSTDATA.ATT, form.txt), then the first text
  part with the label end where a field's label ends, then any text part, never one that
  is blank; an HTML-only message is read as its text. The label is looked for in that part,
  never in the headers;
- an mbox mailbox gives one record per message, in order, and so does a Maildir folder
  (one holding cur and new) given as FILE, its messages in delivery order;
- any other text is read as it stands, except that text that is not UTF-8 is read as
  windows-1252; one of over 4 MB whose whole is the response and that is not exported is
  parsed as it is read, never held whole. Everything written is UTF-8.
A leading UTF-8 byte-order mark is dropped, line breaks become CR LF, and the response
section is selected: from the first exact occurrence of the starting field label, or the
whole text (of a message: its body) with --whole or when no label is set, up to a signature
separator: a line "-- ", or "--" alone (one pair per line: only when no line with the label
end follows it). URL-encoded text (end tag "&") also ends at its first empty line after it
began, so a footer such as "Sent from my phone" is no value.
A response that is not a mailto body is read by its layout, with no settings: the notification
e-mails of form tools ("Label: value" lines, a label line and its value below, "--- Label ---"
blocks, HTML tables, definition lists, bold labels, a JSON object), from the HTML part or the
text part, whichever holds the structure; mail that holds none (a newsletter, a receipt, a
reply) is "nothing to parse". A section chosen by the starting field label is a mailto response.
The record is written to standard output followed by CR LF. A message that cannot be read
whole is still parsed; what could not be decoded is said on standard error. Failures name
the file and, in a mailbox, the message: "FILE: message 7: ...".

Settings come from kestrune.ini in the program folder ($KESTRUNE_HOME when set); each option
overrides one of them for this run. Nothing is written to the configuration file.
)";

constexpr const char* kParseAfter = R"(Exit status: 0 when every input gave a record, 1 when one or more failed, 2 for bad usage.
)";

struct Options {
    SettingOverrides settings;
    bool whole = false;
    bool listing = false;
    bool json = false;
    bool raw = false;
    bool allowDuplicates = false;
    bool summary = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> files;
};

std::vector<Option> ParseOptionList(Options& o)
{
    std::vector<Option> options{
        {"--ini", "PATH", "read the settings from PATH instead", StoreIn(o.settings.ini)},
        {"--end-tag", "TEXT", "the text ending each pair: \"&\" URL-encoded, '' one pair per line", StoreIn(o.settings.endTag)},
        {"--label-end", "TEXT", "the character ending each label (normally \"=\")", StoreIn(o.settings.labelEnd)},
        {"--filler", "TEXT", "the character standing for a space in URL-encoded text", StoreIn(o.settings.filler)},
        {"--start-field", "TEXT", "the label at which the response section begins", StoreIn(o.settings.startField)},
        {"--date", "", "put today's date in front as a field of its own, or not", [&o](std::string) { o.settings.date = true; }},
        {"--no-date", "", "", [&o](std::string) { o.settings.date = false; }},
        {"--whole", "", "parse the whole text, ignoring the starting field label", StoreIn(o.whole)},
        {"--listing", "", "write the aligned listing instead of the record", StoreIn(o.listing)},
        {"--json", "",
         "write one JSON object a line for each response instead of the record:\n"
         "{\"source\": ..., \"form\": null, \"layout\": ..., \"fields\": [[label, value], ...]}",
         StoreIn(o.json)},
        {"--raw", "", "read every FILE as bytes: no mail decoding, no mailboxes", StoreIn(o.raw)},
        {"--export", "NAME",
         "append the records to the export file NAME in the program folder,\n"
         "leaving out responses already exported to it: the identities of\n"
         "exported responses (the Message-ID, else a hash of the response\n"
         "section) are kept in an index beside it (NAME.idx)",
         StoreIn(o.settings.exportName)},
        {"--allow-duplicates", "", "with --export, export every response, even one already exported",
         StoreIn(o.allowDuplicates)},
        {"--summary", "",
         "say on standard error how many records were exported, how many\n"
         "responses were skipped as duplicates and how many inputs failed\n"
         "(with forms: how many were no form response, and per form)",
         StoreIn(o.summary)},
        {"--help", "", "show this help, or the version", StoreIn(o.help), 'h'},
        {"--version", "", "", StoreIn(o.version)},
    };
    // After --allow-duplicates, before --summary.
    std::vector<Option> route = RouteOptions(o.settings);
    options.insert(options.end() - 3, std::make_move_iterator(route.begin()), std::make_move_iterator(route.end()));
    return options;
}

}  // namespace

int RunParse(const std::vector<std::string>& args, char** argv)
{
    Options o;
    const std::vector<Option> options = ParseOptionList(o);
    o.files = ParseOptions(args, options);
    if (o.help || o.version) {
        Output out;
        if (o.help)
            out.write(HelpText({kParseUsage, kParseAbout, kParseAfter}, options));
        else
            PrintVersion(out);
        return out.finish() ? 0 : 1;
    }
    if (o.json && (o.settings.route || o.settings.form || o.settings.exportName || o.listing))
        throw UsageError("--json writes to standard output: it cannot be given with --export, --route, --form or --listing");
    int status = 0;
    const std::optional<RunContext> context = StartRun(o.settings, argv, status);
    if (!context)
        return status;
    if (o.files.empty())
        o.files.emplace_back("-");
    IntakeOptions intake;
    intake.whole = o.whole;
    intake.raw = o.raw;
    Output out;
    SinkOptions made;
    made.allowDuplicates = o.allowDuplicates;
    made.listing = o.listing;
    made.out = [&out](std::string_view bytes) { out.write(bytes); };
    std::unique_ptr<IntakeSink> sink = MakeSink(*context, intake, std::move(made));
    if (o.json)
        sink = std::make_unique<JsonSink>(out);  // standard output, its fields by label
    const bool toStandardOutput = context->target.kind == IntakeTarget::Kind::StandardOutput;
    const IntakeCounts counts = RunIntake(o.files, intake, *sink, WithProgress(SayOutcome, toStandardOutput));
    if (!out.finish() || counts.failed)
        status = 1;
    if (o.summary)
        Output::say(counts.Summary());
    return status;
}

}  // namespace kestrune::cli
