// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way a file's bytes become the text that the parse window shows and the command-line
// program parses.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "input/section.h"

namespace kestrune {

struct LoadedEmail {
    // UTF-8, lines ending in CR LF. For a message: its header block as a mail program shows it,
    // one empty line, then the text of the response part.
    std::string text;
    std::size_t bodyStart = 0;  // where the body begins in text (0 for text that is no message)
    // The markup of a message's first HTML part (its own, not an attachment), UTF-8: the layouts
    // of tables and lists are read from it. Empty when there is none.
    std::string html;
    bool isMessage = false;
    std::vector<std::string> problems;  // what could not be decoded, for a message box or stderr
    bool tooDeep = false;               // parts nested too deep to be read were left out
    bool tooManyParts = false;          // refused for its number of parts: only the header block was read
};

// Turns a file's bytes (one message, not a whole mailbox: split those first) into the text to
// show and parse; a leading byte-order mark is dropped. A message is decoded (see DecodeMessage;
// startField and labelEnd pick the response part). Any other text keeps its bytes, with its line
// breaks made CR LF, except that text that is not valid UTF-8 is read as windows-1252. Safe to
// call from several threads at once.
LoadedEmail LoadEmailText(std::string bytes, std::string_view startField, std::string_view labelEnd = "=");

// Why no response was found in email with these settings, in words for the user (to follow
// "FILE: ", or to be capitalized for a message box): its parts nest too deep, or its starting
// field label is not in it. Empty when neither explains it.
std::string NoResponseReason(const LoadedEmail& email, const ParseSettings& settings);

// The response section the program selects by itself (see FindResponseSection in section.h),
// looked for in the body, never in the header block, as offsets into email.text.
std::optional<ResponseSection> FindResponseSection(const LoadedEmail& email, const ParseSettings& settings);

// The header block of a loaded message, where its Message-ID is; empty for text that is no message.
std::string_view HeaderBlock(const LoadedEmail& email);

// The header lines a mail program shows above a message: From, To, Date and Subject, in that
// order, each as it stands in headerBlock (a HeaderBlock: one "Name: value" line a field, then an
// empty line), followed by the empty line; empty when the block holds none of the four.
std::string ShortHeaderBlock(std::string_view headerBlock);

}  // namespace kestrune
