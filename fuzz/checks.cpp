// SPDX-License-Identifier: GPL-3.0-or-later
#include "checks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/profile.h"
#include "core/text.h"
#include "core/textsource.h"
#include "extract/exportfile.h"
#include "extract/extractreader.h"
#include "parse/parser.h"

namespace kestrune::fuzz {

void CheckFailed(const char* what)
{
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

namespace {

void Expect(bool holds, const char* what)
{
    if (!holds)
        CheckFailed(what);
}

// Takes the next byte, or 0 at the end.
struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t take()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    std::string_view rest() const { return {reinterpret_cast<const char*>(data), size}; }
};

}  // namespace

namespace {

// Whatever the settings, a text as the program loads it parses to a listing and a record in
// UTF-8, and every label of the listing fills exactly kLabelWidth characters: one pair per line
// and URL-encoded, the line of each field of the record is its label column, then its value.
void CheckLoadedTextParsesToUtf8(std::string_view loaded, const ParseSettings& settings)
{
    const ParseOutcome out = ParseSelection(loaded, settings, "16/12/2026");
    if (!out.ok())
        return;
    Expect(IsValidUtf8(out.listing), "a loaded text's listing is UTF-8, whatever the settings");
    Expect(IsValidUtf8(out.record), "a loaded text's record is UTF-8, whatever the settings");
    const bool lines = out.settings.EndTag == "\r\n";
    const bool url = out.settings.EndTag == "&";
    if (!(lines || url) || out.record.size() < 2)
        return;
    // An escaped line break inside a label breaks its line: no column to measure.
    if (url) {
        for (std::size_t at = loaded.find("%0"); at != std::string_view::npos; at = loaded.find("%0", at + 1))
            if (at + 2 < loaded.size() && std::string_view("aAdD").find(loaded[at + 2]) != std::string_view::npos)
                return;
    }
    std::vector<std::string_view> listingLines;
    for (std::string_view rest = out.listing;;) {
        const std::size_t eol = rest.find("\r\n");
        listingLines.push_back(rest.substr(0, eol));
        if (eol == std::string_view::npos)
            break;
        rest.remove_prefix(eol + 2);
    }
    const std::string_view inner = std::string_view(out.record).substr(1, out.record.size() - 2);
    std::size_t line = 0;
    for (std::size_t from = 0;;) {
        const std::size_t sep = inner.find("\",\"", from);
        const std::string_view field = inner.substr(from, sep == std::string_view::npos ? inner.npos : sep - from);
        const std::string_view firstLine = field.substr(0, field.find("\r\n"));
        bool found = false;
        for (; line < listingLines.size() && !found; ++line) {
            std::size_t characters = 0;
            const std::size_t column = CharacterPrefix(listingLines[line], kLabelWidth, characters);
            found = characters == kLabelWidth && listingLines[line].substr(column, firstLine.size()) == firstLine;
        }
        Expect(found, "every label of the listing fills exactly 20 characters");
        if (sep == std::string_view::npos)
            break;
        from = sep + 3;
    }
}

}  // namespace

void CheckParser(const std::uint8_t* data, std::size_t size)
{
    Bytes in{data, size};
    ParseSettings settings;
    const char tags[][3] = {"", "&", ";", "&&", "\r\n", "|"};
    const std::uint8_t tag = in.take();
    settings.EndTag = tag < 6 ? tags[tag] : std::string(1, static_cast<char>(tag));
    // Some one-character settings outside ASCII, of two and three bytes.
    const char* wideLabelEnds[] = {"\xC3\xA9", "\xC2\xB7", "\xE2\x86\x92", ":"};
    const std::uint8_t labelEnd = in.take();
    settings.LabelEnd = labelEnd < 120   ? "="
                        : labelEnd < 128 ? wideLabelEnds[labelEnd % 4]
                                         : std::string(1, static_cast<char>(labelEnd));
    const char* fillers[] = {"+", "", "+ ", " +", "ab", "%", "\xC2\xB7", "\xC2\xB7 "};
    const std::uint8_t filler = in.take();
    settings.Filler = filler < 8 ? fillers[filler] : std::string(1, static_cast<char>(filler));
    settings.DateOption = in.take() & 1;
    const std::string_view selection = in.rest();

    // The text as the program loads the bytes: its byte-order mark dropped, made UTF-8, CR LF.
    std::string loaded(WithoutByteOrderMark(selection));
    if (!IsValidUtf8(loaded))
        loaded = Windows1252ToUtf8(loaded);
    loaded = NormalizeLineBreaks(std::move(loaded));

    // Read from the file's bytes a block at a time, a text parses as it does loaded whole, as the
    // program chooses it: URL-encoded, up to its first empty line.
    {
        std::string_view chosen = loaded;
        const ResponseEndRules rules = ResponseEndRulesFor(settings, true);
        if (rules.endAtEmptyLine)
            chosen = chosen.substr(0, FindResponseEnd(chosen, rules));
        ParseSettings whole = settings;
        ParseSettings blocks = settings;
        std::string wholeListing, wholeRecord, blockListing, blockRecord;
        TextOut wholeListingOut(wholeListing), wholeRecordOut(wholeRecord);
        TextOut blockListingOut(blockListing), blockRecordOut(blockRecord);
        const ParseFailure wholeFailure =
            ParseSelectionTo(chosen, whole, "16/12/2026", {}, wholeListingOut, wholeRecordOut);
        StringSource source(selection);
        const StreamOutcome outcome = detail::ParseStreamTo(source, true, blocks, "16/12/2026", blockListingOut,
                                                            blockRecordOut, 1 + selection.size() % 11);
        if (outcome.streamed) {
            Expect(outcome.status.ok(), "a text in memory reads");
            Expect(outcome.failure == wholeFailure, "read a block at a time, the same failure as loaded whole");
            if (wholeFailure == ParseFailure::None)
                Expect(blockListing == wholeListing && blockRecord == wholeRecord,
                       "read a block at a time equals loaded whole");
        }
    }

    CheckLoadedTextParsesToUtf8(loaded, settings);

    const ParseOutcome collected = ParseSelection(selection, settings, "16/12/2026");
    if (!collected.ok()) {
        Expect(collected.record.empty() && collected.listing.empty(), "a stopped run leaves no output");
        return;
    }
    const std::string& record = collected.record;
    Expect(record.find('\0') == std::string::npos, "no NUL in the record");
    Expect(collected.listing.find('\0') == std::string::npos, "no NUL in the listing");
    Expect(record.size() < 2 || record.compare(record.size() - 2, 2, "\r\n") != 0, "no record ends in CR LF");
    Expect(ReverseFieldSequence(ReverseFieldSequence(record)) == record, "reversing twice gives the record back");
    if (IsValidUtf8(selection) && IsValidUtf8(settings.LabelEnd) && IsValidUtf8(settings.Filler) &&
        IsValidUtf8(settings.EndTag))
        Expect(IsValidUtf8(record), "UTF-8 in, UTF-8 record out");

    std::string listing, streamed;
    ParseSettings again = settings;
    TextOut listingOut([&listing](std::string_view s) { listing.append(s); });
    TextOut recordOut([&streamed](std::string_view s) { streamed.append(s); });
    Expect(ParseSelectionTo(selection, again, "16/12/2026", {}, listingOut, recordOut) == ParseFailure::None,
           "streaming parses too");
    Expect(listing == collected.listing && streamed == record, "streamed output equals collected output");

    // Cut into short stretches parsed on worker threads and joined, it gives the same.
    std::string cutListing, cutRecord;
    ParseSettings cut = settings;
    TextOut cutListingOut(cutListing);
    TextOut cutRecordOut(cutRecord);
    Expect(detail::ParseSelectionTo(selection, cut, "16/12/2026", {}, cutListingOut, cutRecordOut,
                                    1 + selection.size() % 13) == ParseFailure::None,
           "parsing in stretches parses too");
    Expect(cutListing == collected.listing && cutRecord == record, "stretches joined equal one pass");

    // No escape decodes to a control character other than tab, LF and CR.
    const auto control = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != 0) || u == 0x7F;
    };
    if (std::none_of(selection.begin(), selection.end(), control)) {
        Expect(std::none_of(record.begin(), record.end(), control), "no control character in the record");
        Expect(std::none_of(collected.listing.begin(), collected.listing.end(), control),
               "no control character in the listing");
    }

    // Decoded values are UTF-8; other values are, when the text is and nothing cuts a character.
    const std::string& endTag = collected.settings.EndTag;
    const auto ascii = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    if (endTag == "&" || (IsValidUtf8(selection) && ascii(endTag) && ascii(collected.settings.LabelEnd)))
        Expect(IsValidUtf8(record), "the record is valid UTF-8");

    // Values hold no double quote, so the record's fields are what lies between "," ...
    if (record.empty())
        return;
    Expect(record.size() >= 2 && record.front() == '"' && record.back() == '"', "fields are quoted");
    std::vector<std::string> fields;
    const std::string_view inner = std::string_view(record).substr(1, record.size() - 2);
    for (std::size_t from = 0;;) {
        const std::size_t sep = inner.find("\",\"", from);
        fields.emplace_back(inner.substr(from, sep == std::string_view::npos ? inner.npos : sep - from));
        if (sep == std::string_view::npos)
            break;
        from = sep + 3;
    }
    for (const std::string& field : fields)
        Expect(field.find('"') == std::string::npos, "no double quote inside a value");

    // ... and an exported record reads back field for field (lines joined with CR LF, cells cut
    // to 100 bytes). A record of one empty field runs on into the next line by design.
    if (record.size() <= 2)
        return;
    ExtractTable table;
    Expect(ReadExtractBytes(record + "\r\n", table).ok(), "an exported record reads back");
    Expect(table.rowCount() == 1 && table.cellCount(0) == fields.size(), "an exported record is one row of its fields");
    for (std::size_t column = 0; column < fields.size(); ++column) {
        std::string expected;
        for (std::size_t i = 0; i < fields[column].size(); ++i) {
            if (fields[column][i] == '\n' && (i == 0 || fields[column][i - 1] != '\r'))
                expected += '\r';
            expected += fields[column][i];
        }
        Expect(table.cell(0, column) == std::string_view(expected).substr(0, kMaxCellLength),
               "an exported field reads back as parsed");
    }
}

void CheckExtract(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ExtractTable table;
    ReadExtractBytes(bytes, table);
    std::vector<std::string_view> cells;
    for (std::size_t row = 0; row < table.rowCount(); ++row) {
        Expect(table.cellCount(row) <= table.columnCount(), "a row has no more cells than columns");
        table.cells(row, cells);
        for (const std::string_view cell : cells)
            Expect(cell.size() <= kMaxCellLength, "cells keep at most 100 bytes");
    }

    // Records written the way Export writes them read back field for field: values from the
    // input, without quotes and line ends, split at byte 1.
    std::vector<std::vector<std::string>> records(1);
    std::string value;
    for (const char c : bytes) {
        if (c == '\x01') {
            records.back().push_back(value);
            value.clear();
        } else if (c == '\x02') {
            records.back().push_back(value);
            value.clear();
            records.emplace_back();
        } else if (c != '"' && c != '\r' && c != '\n') {
            value += c;
        }
    }
    records.back().push_back(value);
    std::string file;
    std::vector<std::vector<std::string>> expected;
    for (const auto& fields : records) {
        std::string line;
        for (const std::string& field : fields)
            line += (line.empty() ? "\"" : ",\"") + field + "\"";
        if (line.size() <= 2)
            continue;  // a lone "" runs on into the next line by design
        file += line + "\r\n";
        expected.push_back(fields);
    }
    ExtractTable written;
    Expect(ReadExtractBytes(file, written).ok(), "exported records read back");
    Expect(written.rowCount() == expected.size(), "one row per exported record");
    for (std::size_t row = 0; row < expected.size(); ++row) {
        const std::size_t shown = std::min(expected[row].size(), written.columnCount());
        Expect(written.cellCount(row) == shown, "every field of an exported record comes back");
        for (std::size_t column = 0; column < shown; ++column)
            Expect(written.cell(row, column) == std::string_view(expected[row][column]).substr(0, kMaxCellLength),
                   "an exported field reads back as written");
    }
}

void CheckProfile(const std::uint8_t* data, std::size_t size)
{
    Bytes in{data, size};
    const char* sections[] = {"SingleParse", "Settings", "singleparse"};
    const char* keys[] = {"LabelEnd", "EndTag", "StartField", "DefaultDir", "labelend"};
    const char* section = sections[in.take() % 3];
    const char* key = keys[in.take() % 5];
    const char* other = keys[(in.take() % 5)];
    const std::string_view rest = in.rest();
    const std::size_t split = rest.find('\xff');
    const std::string_view text = rest.substr(0, split);
    const std::string_view value = split == std::string_view::npos ? std::string_view{} : rest.substr(split + 1);

    const auto otherBefore = ProfileLookup(text, "Settings", other);
    const std::string updated = ProfileUpdate(text, section, key, value);
    const auto back = ProfileLookup(updated, section, key);
    Expect(back.has_value(), "a written key is found");
    // What a value can hold: one line, without the spaces in front, up to a NUL.
    std::string_view expected = value.substr(0, value.find_first_of("\r\n"));
    expected = expected.substr(std::min(expected.size(), expected.find_first_not_of(' ')));
    expected = expected.substr(0, expected.find('\0'));
    Expect(*back == expected, "a written value reads back as written");
    auto equalNoCase = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return (x | 0x20) == (y | 0x20); });
    };
    const bool sameKey = equalNoCase(section, "Settings") && equalNoCase(key, other);
    if (!sameKey)
        Expect(ProfileLookup(updated, "Settings", other) == otherBefore, "other keys keep their values");
}

}  // namespace kestrune::fuzz
