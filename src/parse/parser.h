// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mailto response parser: turns a highlighted response into the aligned listing and one
// comma-delimited record. Pure: no windows, no files, no clock.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "core/severity.h"
#include "core/status.h"
#include "core/textsource.h"
#include "parse/textout.h"

namespace kestrune {

inline constexpr std::string_view kMsgHighlightResponse =
    "Please highlight the email response section (without the header).  This task can be "
    "automated if you specify the First Field Label in the Setup.  Please read the online help.";
inline constexpr std::string_view kMsgSpecifySettings =
    "Please specify the settings and select/highlight the mailto response text from your "
    "incoming email.";
inline constexpr std::string_view kMsgLabelEndTooLong = "Label End must be one single character.";

inline constexpr std::string_view kLabelEndPrompt =
    "Please specify the character that marks the end of the label.  Normally, it is the equal "
    "sign (=).";
inline constexpr std::string_view kLabelEndTitle = "Label End";
inline constexpr std::string_view kLabelEndDefault = "=";

inline constexpr std::size_t kLabelWidth = 20;

enum class ParseFailure {
    None,
    SelectionBlank,   // the selection holds nothing but spaces
    NothingToParse,   // nothing left after clean-up, or no LabelEnd anywhere in it
    LabelEndMissing,  // LabelEnd empty and the question answered empty or cancelled: no message
    LabelEndTooLong,  // LabelEnd longer than one character
};

struct ParseOutcome {
    ParseFailure failure = ParseFailure::None;
    std::string listing;
    std::string record;       // ParsedRecord: empty whenever the run stopped
    ParseSettings settings;   // as the run left them: EndTag empty -> CR LF, LabelEnd as answered

    bool ok() const { return failure == ParseFailure::None; }
};

// The text of the message a failure shows, empty for a failure that shows none.
std::string_view FailureMessage(ParseFailure failure);
// How serious the failure is: a blank selection is a warning, the others notices.
Severity FailureSeverity(ParseFailure failure);

// How the end of a response is found in its text.
struct ResponseEndRules {
    // One pair per line: a bare "--" line is a signature separator only when no field line (a
    // line holding labelEnd) follows it; otherwise it is a line of the value above it. Elsewhere
    // a bare "--" always ends the response. "-- " always does.
    bool lineMode = false;
    std::string_view labelEnd;
    // URL-encoded text whose section the program chose (not a selection made by hand): it also
    // ends at its first empty line after its first line holding labelEnd (its first non-empty
    // line when labelEnd is empty): "Sent from my phone" and the like follow one.
    bool endAtEmptyLine = false;
};

// The rules for text parsed with these settings; chosen: the program chose the text, not a hand.
// The rules view the settings' strings.
ResponseEndRules ResponseEndRulesFor(const ParseSettings& settings, bool chosen);

// Where a response in text ends under the rules: at the start of the line that ends it, else
// text.size(). The text's start counts as the start of a line; lines end with LF, CR LF or CR.
// Nothing from there on is part of the response.
std::size_t FindResponseEnd(std::string_view text, const ResponseEndRules& rules);

// The same, fed a block at a time: offsets count from the first byte fed.
class ResponseEndScanner {
public:
    explicit ResponseEndScanner(const ResponseEndRules& rules);
    // Feeds the next bytes; true once the end is known (nothing more need be fed).
    bool Feed(std::string_view bytes);
    // Where the response ends, the text having ended after the bytes fed.
    std::uint64_t Finish();

private:
    void EndLine();
    bool OnlyDashLinesMatter() const;

    ResponseEndRules rules_;
    std::uint64_t base_ = 0;         // the offset of the next byte fed
    std::uint64_t lineStart_ = 0;
    std::uint64_t lineLength_ = 0;
    char head_[3] = {};              // the line's first bytes
    bool inLine_ = true;             // false: skipping to the next line that starts with "-"
    bool afterCr_ = false;           // the last byte was a CR: an LF now ends the same line
    char lastByte_ = '\n';           // the byte before base_ (the start counts as a line start)
    bool lineHoldsLabelEnd_ = false;
    bool started_ = false;           // a line holding labelEnd has been seen
    std::optional<std::uint64_t> pendingDash_;  // a bare "--" line, if no field line follows
    std::optional<std::uint64_t> end_;
};

// Asked when LabelEnd is empty; returns the typed answer, or empty for Cancel.
using AskLabelEnd = std::function<std::string()>;

// Parses the selected text, up to its end (see FindResponseEnd: a selection is parsed as selected,
// not chosen), into the listing and the record. A leading UTF-8 byte-order mark is dropped.
ParseOutcome ParseSelection(std::string_view selection, ParseSettings settings, std::string_view dateText,
                            const AskLabelEnd& askLabelEnd = {});

// The same, writing to the given outputs, which may stream (nothing is written when the run stops).
// The settings are changed as the run changes them.
ParseFailure ParseSelectionTo(std::string_view selection, ParseSettings& settings,
                              std::string_view dateText, const AskLabelEnd& askLabelEnd, TextOut& listing,
                              TextOut& record);

// A response parsed by field name: each field's whole label (spaces around it trimmed) and its
// value as the record holds it, in the order they came; a label repeated at once is one field.
struct ParsedField {
    std::string label;
    std::string value;
};
struct FieldsOutcome {
    ParseFailure failure = ParseFailure::None;
    std::string listing;
    std::string date;  // the date field's value when the settings put one first
    std::vector<ParsedField> fields;
};

// Parses the selection as ParseSelection does (LabelEnd never asked for), giving its fields. In
// one pair per line, when isField is given, a line starts a field only when isField takes its
// label: any other line goes on with the value above it, so a colon in a message stays in it.
// With newLabelsStartFields (a form that adds new fields), a line of a label isField does not
// take starts a field too, unless the value above already goes on over a line of its own or the
// label holds no letter: then it may well be text of that value, and goes on with it.
FieldsOutcome ParseFields(std::string_view selection, ParseSettings settings, std::string_view dateText,
                          const std::function<bool(std::string_view)>& isField = {},
                          bool newLabelsStartFields = false);

// How a parse of a text read a block at a time went.
struct StreamOutcome {
    bool streamed = false;  // false: these settings need the text whole; nothing was read or written
    ParseFailure failure = ParseFailure::None;
    Status status;          // reading failed: what was parsed before stays written
};

// Parses the text source gives as ParseSelectionTo parses that text loaded whole (a leading
// byte-order mark dropped, made UTF-8 when toUtf8: read as windows-1252 unless it is UTF-8
// already, its line breaks made CR LF) up to its end as a chosen text (see ResponseEndRulesFor):
// the program, not a hand, takes a whole text as the response. The source
// is read twice, a block at a time, so memory holds a few stretches whatever the text's size:
// once to learn what must be known before anything is written, once to parse it. LabelEnd is
// never asked for.
StreamOutcome ParseStreamTo(TextSource& source, bool toUtf8, ParseSettings& settings, std::string_view dateText,
                            TextOut& listing, TextOut& record);

namespace detail {
// Texts of at least twice this many bytes are parsed in stretches on the machine's cores. The
// stretches' output waits in memory until it is joined: a small stretch keeps that small.
inline constexpr std::size_t kParseChunk = std::size_t(1) << 20;
// ParseSelectionTo with the stretch size given; 0 parses in one pass on this thread.
ParseFailure ParseSelectionTo(std::string_view selection, ParseSettings& settings,
                              std::string_view dateText, const AskLabelEnd& askLabelEnd, TextOut& listing,
                              TextOut& record, std::size_t chunkSize);
// ParseStreamTo with the stretch size (and the first reading's block size) given.
StreamOutcome ParseStreamTo(TextSource& source, bool toUtf8, ParseSettings& settings, std::string_view dateText,
                            TextOut& listing, TextOut& record, std::size_t chunkSize);
}  // namespace detail

}  // namespace kestrune
