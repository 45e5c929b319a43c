// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One message made into one response, the same way wherever it comes from: the batch's workers
// (kestrune-cli parse, watch, fetch; the window's Parse All, folder watch and mail fetch), F12 in
// the parse window, F8's export of it, Setup's preview and New Form from This Response. Which form
// takes a message is decided here alone (ChooseForm); what the response is, here alone
// (MakeResponse).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/forms.h"
#include "core/settings.h"
#include "core/status.h"
#include "input/emailtext.h"
#include "input/section.h"
#include "intake/formroute.h"
#include "intake/outcome.h"
#include "layout/layout.h"
#include "parse/parser.h"
#include "parse/textout.h"

namespace kestrune {

// What a message holds for choosing its form: its bytes as read (decoded only for a form that
// looks in the body, and only when the bytes may hold its StartField), or an e-mail loaded
// already (the parse window's).
struct FormProbe {
    std::string_view bytes;
    const LoadedEmail* email = nullptr;
    bool raw = false;  // bytes taken as they are: no mail decoding
};

// The form chosen and, when choosing it decoded the bytes, the e-mail and its section, so that
// nothing is decoded twice.
struct FormChoice {
    std::optional<std::size_t> form;  // an index into forms.forms; nothing when no form takes it
    std::optional<LoadedEmail> email;
    std::optional<std::optional<ResponseSection>> found;
};

// The first form that takes the message: by its header block (head) for a form that chooses by
// sender, recipient or subject, else by its StartField in the body.
FormChoice ChooseForm(const FormSet& forms, const MessageHead& head, const FormProbe& probe);

// A message to make a response of: its bytes, or an e-mail loaded already; either way the text
// chosen by hand, when it was (the parse window's selection), in place of its response section.
struct ResponseInput {
    std::string bytes;                   // when email is null
    const LoadedEmail* email = nullptr;  // loaded already, with found its section when looked for
    std::optional<std::optional<ResponseSection>> found;
    std::optional<std::string_view> chosen;  // the text to parse, chosen by hand
    std::string_view headers;                // with chosen: the header block of its message, if any
    // With chosen: the body of the message it was chosen in and that message's HTML part (the
    // parse window's), so that a form tool's notification is read whole when all of it is chosen.
    std::string_view body, html;
};

struct ResponseOptions {
    ParseSettings settings;  // without forms, or for a chosen text parsed by no form
    std::string dateText;    // the date field's text when the settings put one in front
    bool whole = false;      // the message's whole body, ignoring the starting field label
    bool raw = false;        // bytes taken as they are: no mail decoding
    // With forms, the message goes by onlyForm (an index into forms->forms) when given, else by
    // the form that takes it; none: NotAForm.
    const FormSet* forms = nullptr;
    std::optional<std::size_t> onlyForm;
    bool record = true, listing = true, identity = true;  // what to make
    bool fields = false;  // by the settings: its fields by label (fields), in place of record and listing
    // Given: the record (or, without record, the listing) is written to it as it is made, not kept.
    TextOut::Writer direct;
    AskLabelEnd askLabelEnd;  // asked when LabelEnd is empty (the window); never in a batch
};

// A message's response: the form that took it, its fields, its record and listing, and what
// identifies it in an export file's index; or why there is none.
struct ParsedResponse {
    Outcome failure = Outcome::Written;  // Written: a response was made
    Status status;                       // why, when known
    ParseFailure parseFailure = ParseFailure::None;
    std::vector<std::string> problems;  // what could not be decoded: said, no failure

    std::optional<std::size_t> form;  // parsed by forms->forms[*form]
    std::string formName;
    FieldsOutcome fields;             // by a form: its fields by label (listing: fields.listing)
    std::vector<std::string> extras;  // by a form: the values of its Extras
    std::vector<std::string> added;   // by a form: labels it does not know yet, added on export
    MessageHead head;
    std::string record, listing;
    std::string identity;
    ParseSettings settings;  // by the settings: as the parse left them (an empty EndTag became CR LF)
    Layout layout = Layout::Auto;  // the layout it was read as (Auto: a text read as it stands)
    std::string readAs;            // "read as an HTML table: 7 fields"; empty for a mailto response

    // Where it was parsed from (a file's path, a mailbox message's name; empty for pasted text)
    // and whether it has gone to its export file or table: the window's, kept with it.
    std::string source;
    bool exported = false;

    bool ok() const { return failure == Outcome::Written; }
    // What a sink of listings, or of records, takes.
    const std::string& Text(bool wantsListing) const
    {
        return wantsListing ? (form ? fields.listing : listing) : record;
    }
};

ParsedResponse MakeResponse(ResponseInput input, const ResponseOptions& options);

}  // namespace kestrune
