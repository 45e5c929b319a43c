// SPDX-License-Identifier: GPL-3.0-or-later
// A form's table in an SQLite file: write-ahead logging and a busy timeout, so that the window
// and a kestrune-cli run can write one file at once, each waiting its turn.

#include <chrono>
#include <thread>

#include <sqlite3.h>

#include "store/formtable.h"

namespace kestrune {
namespace {

struct DbClose {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbClose>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalize>;

class SqliteTable : public FormTable {
public:
    SqliteTable(DatabaseTarget target, Db db) : FormTable(std::move(target)), db_(std::move(db)) {}
    ~SqliteTable() override
    {
        if (inTransaction_)
            sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }

    Status Failed(std::string_view what, int code) const
    {
        // SQLite says "database or disk is full"; a table has no size limit of its own here, so it is the disk.
        std::string text = Describe() + ": " + std::string(what) + ": " +
                           ((code & 0xff) == SQLITE_FULL ? "the disk is full" : sqlite3_errmsg(db_.get()));
        return Status::Failure(StatusKind::Invalid, std::move(text));
    }

    Status Run(const std::string& sql) override
    {
        const int rc = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr);
        return rc == SQLITE_OK ? Status() : Failed("cannot write", rc);
    }

    Status Prepare(const std::string& sql, Stmt& stmt)
    {
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v2(db_.get(), sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
        stmt.reset(raw);
        return rc == SQLITE_OK ? Status() : Failed("cannot read", rc);
    }

    Status Columns(std::vector<std::string>& columns) override
    {
        columns.clear();
        Stmt stmt;
        if (Status s = Prepare("SELECT name FROM pragma_table_info(?1)", stmt); !s.ok())
            return s;
        sqlite3_bind_text(stmt.get(), 1, target_.table.data(), static_cast<int>(target_.table.size()), SQLITE_TRANSIENT);
        int rc;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
            columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)),
                                 static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0)));
        return rc == SQLITE_DONE ? Status() : Failed("cannot read the table's columns", rc);
    }

    Status Shape(const std::vector<std::string>& missing, bool create) override
    {
        // IMMEDIATE: the write lock first, so another program shaping the table waits for this one.
        if (Status s = Run("BEGIN IMMEDIATE"); !s.ok())
            return s;
        inTransaction_ = true;
        std::vector<std::string> now;
        Status s = Columns(now);
        if (s.ok()) {
            if (now.empty() && create) {
                s = Run(CreateSql(missing));
            } else if (!now.empty()) {
                for (const std::string& h : missing) {
                    bool there = false;
                    for (const std::string& c : now)
                        there = there || sqlite3_stricmp(c.c_str(), h.c_str()) == 0;
                    if (!there && s.ok())
                        s = Run("ALTER TABLE " + QuoteIdentifier(target_.table) + " ADD COLUMN " + QuoteIdentifier(h) +
                                " TEXT");
                }
            }
        }
        s = s.ok() ? Run("COMMIT") : s;
        if (!s.ok())
            sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        inTransaction_ = false;
        return s;
    }

    Status InsertRows(const std::vector<std::string>& columns, const std::vector<TableRow>& rows,
                      std::vector<bool>& added) override
    {
        if (!insert_ || insertColumns_ != columns) {
            std::string sql = InsertHead(columns) + "(";
            for (std::size_t i = 0; i < columns.size(); ++i)
                sql += (i ? ", ?" : "?") + std::to_string(i + 1);
            sql += ")";
            sql += InsertTail();
            if (Status s = Prepare(sql, insert_); !s.ok())
                return s;
            insertColumns_ = columns;
        }
        if (Status s = Run("BEGIN IMMEDIATE"); !s.ok())
            return s;
        inTransaction_ = true;
        const std::string now = NowText();
        std::vector<const std::string*> values;
        sqlite3_stmt* stmt = insert_.get();
        for (std::size_t r = 0; r < rows.size(); ++r) {
            RowValues(rows[r], headings_.size(), now, values);
            for (std::size_t i = 0; i < values.size(); ++i)
                sqlite3_bind_text(stmt, static_cast<int>(i + 1), values[i]->data(), static_cast<int>(values[i]->size()),
                                  SQLITE_STATIC);
            const int rc = sqlite3_step(stmt);
            sqlite3_reset(stmt);
            if (rc != SQLITE_DONE) {
                const Status failed = Failed("cannot write", rc);
                sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
                inTransaction_ = false;
                added.assign(rows.size(), false);
                return failed;
            }
            added[r] = sqlite3_changes(db_.get()) > 0;
        }
        sqlite3_clear_bindings(stmt);
        const int rc = sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            const Status failed = Failed("cannot commit", rc);
            sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            inTransaction_ = false;
            added.assign(rows.size(), false);
            return failed;
        }
        inTransaction_ = false;
        return {};
    }

    Status Select(const std::string& countSql, const std::string& sql, std::size_t columns, std::size_t& count,
                  std::unique_ptr<TableRows>& rows) override;

    std::string OrderBy() const override { return "rowid"; }

private:
    Db db_;
    Stmt insert_;
    std::vector<std::string> insertColumns_;
    bool inTransaction_ = false;
};

// Rows stepped one by one inside a read transaction: WAL keeps this snapshot for it while others
// write, and the count taken in it is the number of rows stepped.
class SqliteRows : public TableRows {
public:
    SqliteRows(SqliteTable& table, sqlite3* db, std::size_t columns) : table_(table), db_(db), columns_(columns) {}
    ~SqliteRows() override
    {
        stmt_.reset();
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }

    Status Begin(const std::string& countSql, const std::string& sql, std::size_t& count)
    {
        if (const int rc = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr); rc != SQLITE_OK)
            return table_.Failed("cannot read", rc);
        if (Status s = table_.Prepare(countSql, stmt_); !s.ok())
            return s;
        const int rc = sqlite3_step(stmt_.get());
        if (rc != SQLITE_ROW)
            return table_.Failed("cannot read", rc);
        count = static_cast<std::size_t>(sqlite3_column_int64(stmt_.get(), 0));
        return table_.Prepare(sql, stmt_);
    }

    bool Next(std::vector<std::string>& values) override
    {
        if (!stmt_)
            return false;
        const int rc = sqlite3_step(stmt_.get());
        if (rc != SQLITE_ROW) {
            if (rc != SQLITE_DONE)
                status_ = table_.Failed("cannot read", rc);
            stmt_.reset();
            return false;
        }
        values.resize(columns_);
        for (std::size_t i = 0; i < columns_; ++i) {
            const int c = static_cast<int>(i);
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), c));
            values[i].assign(text ? text : "", text ? static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), c)) : 0);
        }
        return true;
    }

private:
    SqliteTable& table_;
    sqlite3* db_;
    std::size_t columns_;
    Stmt stmt_;
};

Status SqliteTable::Select(const std::string& countSql, const std::string& sql, std::size_t columns,
                           std::size_t& count, std::unique_ptr<TableRows>& rows)
{
    auto opened = std::make_unique<SqliteRows>(*this, db_.get(), columns);
    if (Status s = opened->Begin(countSql, sql, count); !s.ok())
        return s;
    rows = std::move(opened);
    return {};
}

}  // namespace

Result<std::unique_ptr<FormTable>> OpenSqliteTable(const DatabaseTarget& target)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(target.location.c_str(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) {
        return Status::Failure(StatusKind::Invalid, target.location + ": cannot open the database: " +
                                                        (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    }
    sqlite3_extended_result_codes(raw, 1);
    const int busyMilliseconds = static_cast<int>(target.deadline.count());
    sqlite3_busy_timeout(raw, busyMilliseconds);
    // WAL: readers never wait for the writer; FULL: a commit said is on the disk, even across a
    // power cut (one sync per group of responses).
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
        // Two programs opening a new database at once: turning on WAL needs the file alone, and
        // SQLite answers "locked" at once rather than wait for the other, so wait here.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyMilliseconds);
        int code = SQLITE_OK;
        while (((code = sqlite3_exec(raw, pragma, nullptr, nullptr, nullptr)) & 0xff) == SQLITE_BUSY ||
               (code & 0xff) == SQLITE_LOCKED) {
            if (std::chrono::steady_clock::now() >= giveUp)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (code != SQLITE_OK) {
            const bool busy = (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
            return Status::Failure(busy ? StatusKind::Busy : StatusKind::Invalid,
                                   target.location + ": cannot open the database: " + sqlite3_errmsg(raw));
        }
    }
    return {std::make_unique<SqliteTable>(target, std::move(db))};
}

}  // namespace kestrune
