// SPDX-License-Identifier: GPL-3.0-or-later
#include "extract/jsonwriter.h"

#include <array>
#include <cerrno>

#include "core/fileio.h"

namespace kestrune {
namespace {

constexpr std::size_t kFlushAt = std::size_t(1) << 16;

// Bytes a JSON string holds as they are: everything but control characters, '"' and '\\'.
constexpr std::array<bool, 256> kJsonPlain = [] {
    std::array<bool, 256> plain{};
    for (std::size_t c = 0x20; c < 256; ++c)
        plain[c] = c != '"' && c != '\\';
    return plain;
}();

int WriteJsonTo(int fd, const TableToWrite& table)
{
    const std::size_t columns = table.headings.size();
    std::string out;
    out.reserve(kFlushAt + 4096);
    AppendJsonRow(out, table.headings, columns);
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < table.rowCount; ++i) {
        fields.clear();
        if (const int error = table.row(i, fields))
            return error;
        AppendJsonRow(out, fields, columns);
        if (out.size() >= kFlushAt) {
            if (!WriteAll(fd, out))
                return errno;
            out.clear();
        }
    }
    return WriteAll(fd, out) ? 0 : errno;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        // Runs of bytes that need no escape go in whole.
        const char* run = p;
        while (p < end && kJsonPlain[static_cast<unsigned char>(*p)])
            ++p;
        out.append(run, static_cast<std::size_t>(p - run));
        if (p == end)
            break;
        const auto c = static_cast<unsigned char>(*p++);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    out += '"';
}

void AppendJsonRow(std::string& out, const std::vector<std::string>& fields, std::size_t columns)
{
    out += '[';
    for (std::size_t k = 0; k < columns; ++k) {
        if (k > 0)
            out += ',';
        AppendJsonString(out, k < fields.size() ? std::string_view(fields[k]) : std::string_view());
    }
    out += "]\n";
}

Status WriteJsonLines(int fd, const TableToWrite& table)
{
    return TableWriterStatus(WriteJsonTo(fd, table));
}

Status WriteJsonLinesFile(const std::string& path, const TableToWrite& table)
{
    return WriteTableFile(path, table, WriteJsonTo);
}

}  // namespace kestrune
