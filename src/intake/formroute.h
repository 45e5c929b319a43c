// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which form takes a message, read from its header block alone where the forms allow: a mixed
// mailbox is mostly not responses, and decoding every body would cost most of the time.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/forms.h"
#include "input/emailtext.h"
#include "layout/layout.h"

namespace kestrune {

// The header fields a form chooses by or puts in its record, decoded as a mail program shows them.
struct MessageHead {
    std::string from, to, subject, messageId;
    std::string received;  // when the message arrived: the date of its first Received field, else its Date
};

// Reads the header block of a message's bytes (an mbox "From " line before it is skipped);
// empty fields for text that is no message.
MessageHead ReadMessageHead(std::string_view bytes);

// Whether the form's From, To and Subject (those given) each occur in the message's field,
// without regard to case.
bool FormTakesHead(const Form& form, const MessageHead& head);

// Whether the bytes of a message may hold text once decoded: as they stand, quoted-printable
// ("=" written "=3D"), or when some part is in base64. False means it surely does not.
bool MayHoldText(std::string_view bytes, std::string_view text);

// The values of the form's Extras, in its order.
std::vector<std::string> ExtraValues(const Form& form, const MessageHead& head);

// The text of a response up to the first line that starts with endMarker (all of it when there
// is none, or the marker is empty).
std::string_view CutAtEndMarker(std::string_view text, std::string_view endMarker);

// A form made from one response: the fields of its response section, read by its layout (a
// mailto body by the settings), in order (a label seen again is not a new field); the export file
// is NAME.txt. A form tool's notification pins the form to its layout (Layout=) and, without a
// sender or subject to choose by, the form takes the message's sender. A mailto form without
// either and without a StartField starts at its first field (StartField = that label and the
// LabelEnd). Nothing when the response has no field; why in reason.
struct LearnedForm {
    std::optional<Form> form;
    std::string reason;
    Layout layout = Layout::Auto;  // the layout the example was read as
};

LearnedForm LearnForm(std::string name, const LoadedEmail& email, const ParseSettings& settings, std::string from,
                      std::string subject);

}  // namespace kestrune
