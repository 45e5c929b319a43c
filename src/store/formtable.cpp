// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/formtable.h"
#include "core/text.h"

#include <algorithm>
#include <ctime>

#include "store/databases.h"

namespace kestrune {
namespace {


bool SameName(std::string_view a, std::string_view b)
{
    return EqualNoCase(a, b);
}

bool HasControl(std::string_view s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& n : names)
        (out += out.empty() ? "" : ", ") += n;
    return out;
}

}  // namespace

std::string QuoteIdentifier(std::string_view name)
{
    std::string out = "\"";
    for (const char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out += '"';
}

const std::vector<std::string>& FixedColumns()
{
    static const std::vector<std::string> columns = {"received", "sender", "subject", "message_id", "exported_at",
                                                     "response_id"};
    return columns;
}

Result<std::unique_ptr<FormTable>> FormTable::Open(const DatabaseTarget& target, const PasswordSource& password)
{
    return EngineInfo(target.engine).open(target, password);
}

std::string DescribeTarget(const DatabaseTarget& target)
{
    std::string where = ShownDatabase(target.location);
    if (EngineInfo(target.engine).IsFile()) {
        const std::size_t slash = where.rfind('/');
        if (slash != std::string::npos)
            where = where.substr(slash + 1);
    }
    return "table " + QuoteIdentifier(target.table) + " in " + where;
}

std::string FormTable::Describe() const
{
    return DescribeTarget(target_);
}

Status FormTable::Fit(const std::vector<std::string>& headings)
{
    const auto refuse = [&](std::string why) {
        return Status::Failure(StatusKind::Invalid, Describe() + ": " + why);
    };
    for (std::size_t i = 0; i < headings.size(); ++i) {
        const std::string& h = headings[i];
        if (h.empty() || HasControl(h))
            return refuse("heading " + std::to_string(i + 1) + " cannot be a column name");
        const DatabaseEngineInfo& engine = EngineInfo(target_.engine);
        if (engine.nameBytes && h.size() > engine.nameBytes)
            return refuse("the heading \"" + h + "\" is longer than the " + std::to_string(engine.nameBytes) + " bytes a " +
                          std::string(engine.name) + " column name may have");
        for (const std::string& fixed : FixedColumns())
            if (SameName(h, fixed))
                return refuse("the heading \"" + h + "\" is the name of the column " + fixed +
                              " the table has for every response; give the field another heading");
        for (std::size_t j = 0; j < i; ++j)
            if (SameName(h, headings[j]))
                return refuse("the headings \"" + headings[j] + "\" and \"" + h + "\" would be one column");
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::vector<std::string> columns;
        if (Status s = Columns(columns); !s.ok())
            return s;
        const auto has = [this, &columns](const std::string& name) {
            return std::any_of(columns.begin(), columns.end(), [&](const std::string& c) { return SameColumn(c, name); });
        };
        if (!columns.empty()) {
            std::vector<std::string> lacking;
            for (const std::string& fixed : FixedColumns())
                if (!has(fixed))
                    lacking.push_back(fixed);
            if (!lacking.empty())
                return refuse("the table does not fit a form: it has no column " + Joined(lacking) + " (its columns: " +
                              Joined(columns) + "); nothing was changed");
        }
        std::vector<std::string> missing;
        for (const std::string& h : headings)
            if (!has(h))
                missing.push_back(h);
        if (!columns.empty() && missing.empty()) {
            headings_ = headings;
            return {};
        }
        if (Status s = Shape(columns.empty() ? headings : missing, columns.empty()); !s.ok())
            return s;
    }
    // Shaped, and looked at again above: a table still without the columns is someone else's doing.
    std::vector<std::string> columns;
    if (Status s = Columns(columns); !s.ok())
        return s;
    headings_ = headings;
    return {};
}

Status FormTable::Insert(const std::vector<TableRow>& rows, std::vector<bool>& added)
{
    added.assign(rows.size(), false);
    if (rows.empty())
        return {};
    return InsertRows(RowColumns(), rows, added);
}

Status FormTable::Read(TableContents& contents)
{
    contents = {};
    std::size_t count = 0;
    std::unique_ptr<TableRows> rows;
    if (Status s = ReadRows(contents.columns, count, rows); !s.ok())
        return s;
    contents.rows.reserve(count);
    std::vector<std::string> values;
    while (rows->Next(values))
        contents.rows.push_back(values);
    return rows->status();
}

Status FormTable::ReadRows(std::vector<std::string>& columns, std::size_t& count, std::unique_ptr<TableRows>& rows)
{
    columns.clear();
    count = 0;
    rows.reset();
    std::vector<std::string> there;
    if (Status s = Columns(there); !s.ok())
        return s;
    if (there.empty())
        return Status::Failure(StatusKind::NotFound, Describe() + ": there is no such table yet");
    for (const std::string& c : there)
        if (std::none_of(FixedColumns().begin(), FixedColumns().end(), [&](const std::string& f) { return SameColumn(c, f); }))
            columns.push_back(c);
    for (const std::string& f : FixedColumns())
        for (const std::string& c : there)
            if (SameColumn(c, f))
                columns.push_back(c);
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i)
        (sql += i ? ", " : "") += QuoteIdentifier(columns[i]);
    const std::string from = " FROM " + QuoteIdentifier(target_.table);
    sql += from + " ORDER BY " + OrderBy();
    return Select("SELECT count(*)" + from, sql, columns.size(), count, rows);
}

bool FormTable::SameColumn(std::string_view a, std::string_view b) const
{
    // A quoted name in PostgreSQL is its exact text; SQLite's names are the same in any ASCII case.
    return EngineInfo(target_.engine).exactNames ? a == b : SameName(a, b);
}

std::string FormTable::CreateSql(const std::vector<std::string>& headings) const
{
    std::string sql = "CREATE TABLE IF NOT EXISTS " + QuoteIdentifier(target_.table) + " (";
    for (const std::string& h : headings)
        sql += QuoteIdentifier(h) + " TEXT, ";
    for (const std::string& f : FixedColumns())
        sql += QuoteIdentifier(f) + (f == "response_id" ? " TEXT NOT NULL UNIQUE" : " TEXT, ");
    return sql += ")";
}

std::vector<std::string> FormTable::RowColumns() const
{
    std::vector<std::string> columns = headings_;
    columns.insert(columns.end(), FixedColumns().begin(), FixedColumns().end());
    return columns;
}

std::string FormTable::InsertHead(const std::vector<std::string>& columns) const
{
    std::string sql = "INSERT INTO " + QuoteIdentifier(target_.table) + " (";
    for (std::size_t i = 0; i < columns.size(); ++i)
        (sql += i ? ", " : "") += QuoteIdentifier(columns[i]);
    return sql += ") VALUES ";
}

void FormTable::RowValues(const TableRow& row, std::size_t headings, const std::string& exportedAt,
                          std::vector<const std::string*>& out)
{
    static const std::string empty;
    out.clear();
    for (std::size_t i = 0; i < headings; ++i)
        out.push_back(i < row.values.size() ? &row.values[i] : &empty);
    for (const std::string* v : {&row.received, &row.sender, &row.subject, &row.messageId, &exportedAt, &row.identity})
        out.push_back(v);
}

std::string FormTable::NowText()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace kestrune
