// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A form's responses in a database table: SQLite (a file in the program folder) or PostgreSQL
// (any libpq connection URI). The table is one text column per heading of the form, then the
// columns received, sender, subject, message_id, exported_at and response_id, the last unique:
// a response goes in with its identity in one statement (ON CONFLICT DO NOTHING), a group of
// them in one transaction, so a response is either in the table once or not at all, whatever
// stops a run or how many programs write at once.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/forms.h"
#include "core/status.h"

namespace kestrune {

enum class DatabaseEngine { SQLite, PostgreSQL };

// Where a form's responses go: the engine, the SQLite file's path or the PostgreSQL URI, the table.
struct DatabaseTarget {
    DatabaseEngine engine = DatabaseEngine::SQLite;
    std::string location;
    std::string table;
    // The longest a statement waits for a lock before it is given up, and its group with it, to
    // be taken again: SQLite's busy timeout, PostgreSQL's lock_timeout (its statement_timeout
    // twice that) where the server or the URI sets none.
    std::chrono::milliseconds deadline{30000};
};

// The target as said in messages: 'table "orders" in responses.db' (the file's name, or the URI).
std::string DescribeTarget(const DatabaseTarget& target);

// An identifier quoted for SQL: in double quotes, each double quote doubled. Any text is then a
// name, never SQL.
std::string QuoteIdentifier(std::string_view name);

// The columns every table has after the form's own, in this order.
const std::vector<std::string>& FixedColumns();

// One response for the table.
struct TableRow {
    std::vector<std::string> values;  // by the headings the table was last fitted to
    std::string received, sender, subject, messageId;
    std::string identity;  // response_id
};

// The password for a PostgreSQL connection when libpq found none (no .pgpass entry): asked by the
// URI; refused says the password given before was refused by the server. Nothing when there is
// none to give.
using PasswordSource = std::function<std::optional<std::string>(const std::string& uri, bool refused)>;

// What a table holds, for reading it: its columns (the form's first, the fixed ones last) and
// rows, every value as text (NULL as empty).
struct TableContents {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

// A table's rows read one at a time from one snapshot of it, in the order they went in, so that
// a table of millions is shown without holding it. Lives no longer than the FormTable it is from.
class TableRows {
public:
    virtual ~TableRows() = default;
    // The next row's values, by the columns it was opened with; false at the end or on a failure,
    // which status() then says.
    virtual bool Next(std::vector<std::string>& values) = 0;
    const Status& status() const { return status_; }

protected:
    Status status_;
};

class FormTable {
public:
    virtual ~FormTable() = default;

    // Connects (or opens the SQLite file, made when missing). Nothing, and why, when it cannot.
    static Result<std::unique_ptr<FormTable>> Open(const DatabaseTarget& target, const PasswordSource& password);

    // Makes the table fit these headings: created when missing, a column added for each heading
    // it lacks. A table that lacks a fixed column is refused, naming the columns; nothing is
    // dropped or changed then.
    Status Fit(const std::vector<std::string>& headings);

    // Adds rows (values by the headings last fitted) in one transaction, each unless its identity
    // is there already: added[i] says whether row i went in. On a failure nothing of the group is
    // in the table.
    Status Insert(const std::vector<TableRow>& rows, std::vector<bool>& added);

    // The whole table; failure when it is missing or cannot be read.
    Status Read(TableContents& contents);

    // The table's columns (the form's first, the fixed ones last), its row count and its rows to
    // read one by one, all of one moment of it; failure when it is missing or cannot be read.
    Status ReadRows(std::vector<std::string>& columns, std::size_t& count, std::unique_ptr<TableRows>& rows);

    // The target as said in messages: the file's name or the URI, and the table.
    std::string Describe() const;

protected:
    explicit FormTable(DatabaseTarget target) : target_(std::move(target)) {}

    // The table's columns in order; empty when there is no table.
    virtual Status Columns(std::vector<std::string>& columns) = 0;
    // Runs statements without parameters or results.
    virtual Status Run(const std::string& sql) = 0;
    // Creates the table or adds the missing columns in one step that excludes others doing the same.
    virtual Status Shape(const std::vector<std::string>& missing, bool create) = 0;
    virtual Status InsertRows(const std::vector<std::string>& columns, const std::vector<TableRow>& rows,
                              std::vector<bool>& added) = 0;
    // Counts by countSql and opens the rows of sql, both in one read-only transaction that ends
    // with the rows.
    virtual Status Select(const std::string& countSql, const std::string& sql, std::size_t columns,
                          std::size_t& count, std::unique_ptr<TableRows>& rows) = 0;
    virtual std::string OrderBy() const = 0;

    // Whether two column names name one column in this engine.
    bool SameColumn(std::string_view a, std::string_view b) const;
    // The CREATE TABLE statement for these heading columns.
    std::string CreateSql(const std::vector<std::string>& headings) const;
    // The INSERT statement's text up to VALUES, and its conflict clause.
    std::string InsertHead(const std::vector<std::string>& columns) const;
    static std::string_view InsertTail() { return " ON CONFLICT (response_id) DO NOTHING"; }
    // The columns a row fills: the headings', then the fixed ones.
    std::vector<std::string> RowColumns() const;
    // Row values in the order of RowColumns(), exported_at given.
    static void RowValues(const TableRow& row, std::size_t headings, const std::string& exportedAt,
                          std::vector<const std::string*>& out);
    static std::string NowText();

    DatabaseTarget target_;
    std::vector<std::string> headings_;
};

Result<std::unique_ptr<FormTable>> OpenSqliteTable(const DatabaseTarget& target);
Result<std::unique_ptr<FormTable>> OpenPostgresTable(const DatabaseTarget& target, const PasswordSource& password);

}  // namespace kestrune
