#pragma once
// Loading an e-mail file, or one message of a mailbox: what the parse window shows of it. Nothing
// here knows a window; the caller shows the text, the caption and any failure.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "input/emailtext.h"
#include "input/section.h"

namespace kestrune {

class MboxIndex;

struct EmailFile {
    LoadedEmail email;                        // the text as shown, and what could not be decoded
    std::optional<ResponseSection> section;   // the response section, when found
    int error = 0;                            // errno of a failed read, 0 when none
    bool shortRead = false;                   // fewer bytes arrived than the file's size announced
    bool notRegular = false;                  // a pipe or device: refused, never waited on

    bool ok() const { return error == 0 && !shortRead && !notRegular; }
};

// Reads the e-mail file at path whole, decodes it when it is a message, and finds its response
// section by the settings (in the body of a message; nothing when StartField is blank or absent).
EmailFile LoadEmail(const std::string& path, const ParseSettings& settings);

// The same for message index (0-based) of an indexed mbox.
EmailFile LoadMailboxMessage(const MboxIndex& mailbox, std::size_t index, const ParseSettings& settings);

}  // namespace kestrune
