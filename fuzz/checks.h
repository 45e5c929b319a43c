// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Properties the fuzzers check on random input; also run over the kept regression inputs by the
// test suite. Each aborts (through CheckFailed) when a property does not hold.

#include <cstddef>
#include <cstdint>

namespace kestrune::fuzz {

// The parser with settings taken from the first bytes: no NUL in the listing or the record, no
// record ending in CR LF, reversing twice gives the record back, streamed output equals collected,
// parsing in stretches equals one pass, no escape decodes to a control character, records are
// UTF-8 and read back through the extract reader field for field.
void CheckParser(const std::uint8_t* data, std::size_t size);
// The extract reader: rows within the column count, cells within 100 bytes, the same table read
// from memory as from a file, and records it writes read back field for field.
void CheckExtract(const std::uint8_t* data, std::size_t size);
// The profile file: a written value reads back as written; other keys keep their values.
void CheckProfile(const std::uint8_t* data, std::size_t size);
// Bytes to window text and back give the same bytes; display cuts join back to the text.
void CheckWindowText(const std::uint8_t* data, std::size_t size);

// The mail loader, the first byte choosing the starting label: UTF-8 text with CR LF line
// breaks and the label found only in the body, whatever the bytes; simple messages read as GMime
// reads them; the mbox scanner's messages cover the mailbox.
void CheckMail(const std::uint8_t* data, std::size_t size);

[[noreturn]] void CheckFailed(const char* what);

}  // namespace kestrune::fuzz
