// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Loading an e-mail file, or one message of a mailbox: what the parse window shows of it. Nothing
// here knows a window; the caller shows the text, the caption and any failure.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/fileio.h"
#include "core/settings.h"
#include "core/status.h"
#include "input/emailtext.h"
#include "input/section.h"

namespace kestrune {

class MboxIndex;

struct EmailFile {
    LoadedEmail email;                        // the text as shown, and what could not be decoded
    std::optional<ResponseSection> section;   // the response section, when found
    std::string noResponse;                   // else why not, when known (see NoResponseReason)
    Status status;                            // a failed read; a pipe or device is refused, never waited on

    bool ok() const { return status.ok(); }
};

// Reads the e-mail file at path whole, decodes it when it is a message, and finds its response
// section by the settings (in the body of a message; nothing when StartField is blank or absent).
EmailFile LoadEmail(const std::string& path, const ParseSettings& settings, Links links = Links::Follow);

// What a list of messages shows of one: its Date, From and Subject as a mail program shows them
// (encoded words decoded, folded lines joined); empty fields for a file that is no message or
// cannot be read.
struct MessageSummary {
    std::string date, from, subject;
};
MessageSummary SummarizeMessage(const std::string& path);

// The same for message index (0-based) of an indexed mbox.
EmailFile LoadMailboxMessage(const MboxIndex& mailbox, std::size_t index, const ParseSettings& settings);

}  // namespace kestrune
