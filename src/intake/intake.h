// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The intake: messages taken from their sources, each one's response chosen and parsed on worker
// threads, a few ahead, and handed to a sink on the calling thread in the order of the sources.
// kestrune-cli parse, watch and fetch, and the window's Parse All, folder watch and mail fetch
// all take messages through it, so one input gives the same outcome and text everywhere.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/forms.h"
#include "core/settings.h"
#include "extract/exportindex.h"
#include "intake/formroute.h"
#include "intake/outcome.h"
#include "intake/response.h"
#include "intake/sources.h"
#include "layout/layout.h"
#include "parse/parser.h"
#include "parse/textout.h"
#include "store/formtable.h"

namespace kestrune {

struct IntakeOptions {
    ParseSettings settings;
    std::string dateText;  // the date field's text when the settings put one in front
    bool whole = false;    // parse a message's whole body, ignoring the starting field label
    bool raw = false;      // take every file as bytes: no mail decoding, no mailboxes
    unsigned threads = 0;  // worker threads loading and parsing; 0: as many as the cores
    // With forms, each message goes by a form: the one given (onlyForm, an index into
    // forms->forms), else the first that takes it; a message none takes is NotAForm. The forms
    // must not change while the run lasts (a FormSink changes its own copy).
    const FormSet* forms = nullptr;
    std::optional<std::size_t> onlyForm;
};

// What became of a response handed to a sink.
struct SinkResult {
    Outcome outcome = Outcome::Written;
    Status status;          // why, for NotExported
    std::size_t line = 0;   // the record's line in the export file when Exported
    std::string notice;     // said beside the outcome, no failure (a stale index)
    // Held back by a sink that commits in groups: the outcome comes later from Settle(), with
    // this ticket.
    bool held = false;
    std::size_t ticket = 0;
};

// Where the intake's responses go.
class IntakeSink {
public:
    virtual ~IntakeSink() = default;
    // Whether it takes the aligned listing rather than the record.
    virtual bool WantsListing() const { return false; }
    // Whether it needs each response's identity (an export file's index).
    virtual bool WantsIdentity() const { return false; }
    // Whether it takes the fields by label (ParsedResponse::fields) rather than text.
    virtual bool WantsFields() const { return false; }
    // A sink that can take a response while it is made (standard output) gives its writer, so
    // that a big response is never held whole; empty when it takes responses made.
    virtual TextOut::Writer Direct() { return {}; }
    // Takes one response (its text empty when it went through Direct()).
    virtual SinkResult Take(const ParsedResponse& made) = 0;
    // Told as a run begins: whether it can be cancelled. An export file is then written record
    // by record, each before the next is taken, so that a cancel stops right after the record
    // being written; else in groups.
    virtual void SetCancellable(bool /*cancellable*/) {}
    // The results held back so far whose group is now committed or failed, each with its ticket;
    // all: commits whatever is held first (the end of a run). A response is counted exported
    // only once it is committed.
    virtual std::vector<SinkResult> Settle(bool /*all*/) { return {}; }
};

using OutcomeHandler = std::function<void(const IntakeOutcome&)>;

// Takes the messages of the list in order (Parse All, a watched folder, fetched mail): each is
// loaded and parsed on the workers and handed to the sink here. onOutcome hears each outcome on
// the calling thread. Once cancel is set, no further response goes to the sink: the one being
// written is finished first, and the rest are not heard of (the counts say cancelled).
IntakeCounts RunIntake(const std::vector<BatchSource>& sources, const IntakeOptions& options, IntakeSink& sink,
                       const OutcomeHandler& onOutcome, const std::atomic<bool>* cancel = nullptr);

// Takes the paths named to kestrune-cli in order ("-" for standard input): each is what
// SourceReader finds it to be, and gives one response, or one per message of a mailbox or Maildir.
// Files are read ahead on the other cores.
IntakeCounts RunIntake(const std::vector<std::string>& paths, const IntakeOptions& options, IntakeSink& sink,
                       const OutcomeHandler& onOutcome, const std::atomic<bool>* cancel = nullptr);

}  // namespace kestrune
