// SPDX-License-Identifier: GPL-3.0-or-later
// A form's table in PostgreSQL, through libpq: any connection URI, the password from libpq's own
// ~/.pgpass (PGPASSFILE) or, failing that, from whoever opens the table (the desktop's keyring).
// A group of rows is copied (COPY) straight into the table, one transaction each; a group that
// holds a response already there is copied into a temporary table instead and moved from there
// in one INSERT ... SELECT that skips those. Every statement has a
// deadline: the server's (statement_timeout, lock_timeout), and the client's a little later, for
// a server that does not answer at all.

#include <openssl/evp.h>
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "core/text.h"

#include "store/databases.h"
#include "store/formtable.h"

namespace kestrune {
namespace {

struct ConnFinish {
    void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultClear {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Conn = std::unique_ptr<PGconn, ConnFinish>;
using Result = std::unique_ptr<PGresult, ResultClear>;

// PostgreSQL takes at most 65535 parameters in a statement.
constexpr std::size_t kMaxParameters = 60000;
constexpr std::size_t kMaxRowsPerStatement = 1000;
constexpr int kAttempts = 3;

// libpq's message on one line: each of its lines trimmed, a line said twice said once.
std::string OneLine(std::string_view text)
{
    std::string out, last;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.remove_suffix(1);
        if (line.empty() || line == last)
            continue;
        last = std::string(line);
        (out += out.empty() ? "" : " ") += last;
    }
    return out;
}

bool Contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// What failed, in words a user can act on, then libpq's own.
std::string ConnectFailure(PGconn* conn)
{
    const std::string said = OneLine(conn ? PQerrorMessage(conn) : "out of memory");
    if (conn && PQconnectionNeedsPassword(conn))
        return "no password: give it in ~/.pgpass (or the file PGPASSFILE names), or in the desktop's keyring (" +
               said + ")";
    if (Contains(said, "password authentication failed") || Contains(said, "authentication failed"))
        return "authentication failed: " + said;
    if (Contains(said, "certificate") || Contains(said, "SSL") || Contains(said, "ssl"))
        return "the server's certificate is refused: " + said;
    if (Contains(said, "Connection refused"))
        return "connection refused: " + said;
    return "cannot connect: " + said;
}

std::string Sqlstate(const PGresult* r)
{
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
}

// A btree entry holds at most about 2,700 bytes, and text no NUL and only UTF-8: an identity
// that is none of these (a hostile Message-ID) would fail its whole group on every run. Such a
// key is a hash of it, kept apart from the section hashes by its prefix; every other key stays
// as it was, so that tables made before keep deduplicating.
constexpr std::size_t kKeyBytes = 998;

std::string TableKey(const std::string& identity)
{
    if (identity.size() <= kKeyBytes && identity.find('\0') == std::string::npos && IsValidUtf8(identity))
        return identity;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(identity.data(), identity.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key = "sha256-of-id:";
    for (unsigned int i = 0; i < length; ++i) {
        key += kHex[digest[i] >> 4];
        key += kHex[digest[i] & 0x0F];
    }
    return key;
}

// A value in COPY's text format: backslash, tab and line ends escaped; NUL, which text cannot
// hold, left out.
void AppendCopyValue(std::string& out, const std::string& value)
{
    for (const char c : value) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\0': break;
        default: out += c;
        }
    }
}

class PostgresTable : public FormTable {
public:
    PostgresTable(DatabaseTarget target, Conn conn) : FormTable(std::move(target)), conn_(std::move(conn)) {}

    Status Failed(std::string_view what, const PGresult* r) const
    {
        std::string said = OneLine(PQerrorMessage(conn_.get()));
        const std::string state = Sqlstate(r);
        const std::string seconds = DeadlineText(target_.deadline);
        if (stalled_)
            said = "the server did not answer within " + DeadlineText(ClientWait()) + " (the client's deadline)";
        else if (PQstatus(conn_.get()) == CONNECTION_BAD)
            said = "the connection was lost: " + said;
        else if (state == "53100")
            said += " (the server's disk is full)";
        else if (state == "55P03")
            said = "the table stayed locked by another session for over " + seconds + " (lock timeout): " + said;
        else if (state == "57014")
            said = "the statement ran over " + DeadlineText(2 * target_.deadline) + " (statement timeout): " + said;
        return Status::Failure(StatusKind::Invalid, Describe() + ": " + std::string(what) + ": " + said);
    }

    static std::string DeadlineText(std::chrono::milliseconds deadline)
    {
        const auto ms = deadline.count();
        return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    }

    // Each statement's deadlines on the server, unless the server, the user's role or the URI's
    // options set their own: a lock waited for up to the deadline (as SQLite's busy timeout), a
    // statement run for up to twice it; and the client's own way of waiting, which never blocks.
    Status Prepared()
    {
        PQsetnonblocking(conn_.get(), 1);
        const std::string lock = std::to_string(target_.deadline.count());
        const std::string statement = std::to_string(2 * target_.deadline.count());
        const Result r = Exec("SELECT set_config('statement_timeout', CASE current_setting('statement_timeout') WHEN '0' "
                              "THEN $1 ELSE current_setting('statement_timeout') END, false), "
                              "set_config('lock_timeout', CASE current_setting('lock_timeout') WHEN '0' "
                              "THEN $2 ELSE current_setting('lock_timeout') END, false)",
                              {statement.c_str(), lock.c_str()});
        return Good(r.get()) ? Status() : Failed("cannot set the statements' deadlines", r.get());
    }

    // A connection lost since the last statement, or one whose server stopped answering, is made
    // again before the next.
    Status Connected()
    {
        if (PQstatus(conn_.get()) == CONNECTION_OK && !stalled_)
            return {};
        stalled_ = false;
        loadWidth_ = 0;  // the temporary table went with the session
        PQsetnonblocking(conn_.get(), 0);
        PQreset(conn_.get());
        if (PQstatus(conn_.get()) == CONNECTION_OK)
            return Prepared();
        return Status::Failure(StatusKind::Invalid, Describe() + ": " + ConnectFailure(conn_.get()));
    }

    Result Exec(const std::string& sql, const std::vector<const char*>& params = {},
                const std::vector<int>& lengths = {})
    {
        if (stalled_)
            return Result();
        const int sent = params.empty() ? PQsendQuery(conn_.get(), sql.c_str())
                                        : PQsendQueryParams(conn_.get(), sql.c_str(), static_cast<int>(params.size()),
                                                            nullptr, params.data(),
                                                            lengths.empty() ? nullptr : lengths.data(), nullptr, 0);
        if (!sent)
            return Result();
        return Flushed() ? Await() : Result();
    }

    // Sends the rows of a COPY begun, then its end; its result.
    Result CopyIn(const std::string& data)
    {
        constexpr std::size_t kChunk = 1 << 20;
        const auto until = std::chrono::steady_clock::now() + ClientWait();
        for (std::size_t at = 0; at < data.size();) {
            const std::size_t n = std::min(kChunk, data.size() - at);
            const int put = PQputCopyData(conn_.get(), data.data() + at, static_cast<int>(n));
            if (put < 0)
                return Result();
            if (put == 0 && !WaitFor(POLLOUT, until))
                return Result();
            at += put > 0 ? n : 0;
        }
        int ended;
        while ((ended = PQputCopyEnd(conn_.get(), nullptr)) == 0)
            if (!WaitFor(POLLOUT, until))
                return Result();
        return ended > 0 && Flushed() ? Await() : Result();
    }

    static bool Good(const PGresult* r)
    {
        const ExecStatusType s = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }

    void Rollback()
    {
        if (!stalled_ && PQstatus(conn_.get()) == CONNECTION_OK && PQtransactionStatus(conn_.get()) != PQTRANS_IDLE)
            Exec("ROLLBACK");
    }

    Status Run(const std::string& sql) override
    {
        if (Status s = Connected(); !s.ok())
            return s;
        const Result r = Exec(sql);
        return Good(r.get()) ? Status() : Failed("cannot write", r.get());
    }

    Status Columns(std::vector<std::string>& columns) override
    {
        columns.clear();
        if (Status s = Connected(); !s.ok())
            return s;
        const Result r = Exec("SELECT column_name FROM information_schema.columns WHERE table_schema = current_schema() "
                              "AND table_name = $1 ORDER BY ordinal_position",
                              {target_.table.c_str()});
        if (!Good(r.get()))
            return Failed("cannot read the table's columns", r.get());
        for (int i = 0; i < PQntuples(r.get()); ++i)
            columns.emplace_back(PQgetvalue(r.get(), i, 0), static_cast<std::size_t>(PQgetlength(r.get(), i, 0)));
        return {};
    }

    Status Shape(const std::vector<std::string>& missing, bool create) override
    {
        if (Status s = Connected(); !s.ok())
            return s;
        // Programs shaping the same table take turns: CREATE TABLE IF NOT EXISTS alone can fail
        // when two run at once.
        std::vector<std::string> steps = {"BEGIN", "SELECT pg_advisory_xact_lock(hashtext($1))"};
        if (create)
            steps.push_back(CreateSql(missing));
        for (const std::string& h : missing)
            steps.push_back("ALTER TABLE " + QuoteIdentifier(target_.table) + " ADD COLUMN IF NOT EXISTS " +
                            QuoteIdentifier(h) + " TEXT");
        steps.emplace_back("COMMIT");
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Result r = i == 1 ? Exec(steps[i], {target_.table.c_str()}) : Exec(steps[i]);
            if (!Good(r.get())) {
                const Status failed = Failed("cannot make the table", r.get());
                Rollback();
                return failed;
            }
        }
        return {};
    }

    // Marks the rows the server says went in: the first of a response named twice in the group.
    static void MarkAdded(const PGresult* res, const std::vector<std::string>& keys, std::size_t first, std::size_t n,
                          std::vector<bool>& added)
    {
        std::unordered_map<std::string_view, std::vector<std::size_t>> byKey;
        for (std::size_t r = first; r < first + n; ++r)
            byKey[keys[r]].push_back(r);
        for (int i = 0; i < PQntuples(res); ++i) {
            const auto it = byKey.find(std::string_view(PQgetvalue(res, i, 0), static_cast<std::size_t>(PQgetlength(res, i, 0))));
            if (it != byKey.end() && !it->second.empty()) {
                added[it->second.front()] = true;
                it->second.erase(it->second.begin());
            }
        }
    }

    Status Commit(std::string& state)
    {
        const Result commit = Exec("COMMIT");
        if (Good(commit.get()))
            return {};
        state = Sqlstate(commit.get());
        // A connection lost on the commit leaves unknown whether the server committed: the
        // responses are not counted, and the next run skips those that went in.
        const bool unknown = stalled_ || PQstatus(conn_.get()) == CONNECTION_BAD;
        const Status failed = Failed(unknown ? "cannot tell whether the group went in (the next run adds it or skips it)"
                                             : "cannot commit",
                                     commit.get());
        Rollback();
        return failed;
    }

    // A step of a group's transaction that failed: said, and the transaction rolled back.
    Status StepFailed(const PGresult* r, std::string& state)
    {
        state = Sqlstate(r);
        const Status failed = Failed("cannot write", r);
        Rollback();
        return failed;
    }

    // The session's temporary table the groups are copied into: a text column for each of the
    // table's and the row's place in the group. False when the server lets no temporary table be
    // made, which is no failure: the rows then go in as parameters.
    Status MakeLoadTable(std::size_t width, bool& made)
    {
        made = true;
        if (loadWidth_ == width)
            return {};
        std::string sql = "DROP TABLE IF EXISTS pg_temp.kestrune_load; CREATE TEMP TABLE kestrune_load (ord bigint";
        for (std::size_t c = 0; c < width; ++c)
            sql += ", c" + std::to_string(c) + " text";
        sql += ") ON COMMIT DELETE ROWS";
        const Result r = Exec(sql);
        if (!Good(r.get())) {
            made = false;
            if (Sqlstate(r.get()) == "42501") {
                copyRefused_ = true;
                return {};
            }
            return Failed("cannot make the temporary table to load into", r.get());
        }
        loadWidth_ = width;
        return {};
    }

    // The group's rows in COPY's text format, each after its place in the group when numbered.
    std::string CopyData(const std::vector<TableRow>& rows, const std::vector<std::string>& keys, bool numbered) const
    {
        const std::string now = NowText();
        std::string data;
        std::vector<const std::string*> values;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            RowValues(rows[r], headings_.size(), now, values);
            values.back() = &keys[r];
            if (numbered)
                data += std::to_string(r);
            for (std::size_t v = 0; v < values.size(); ++v)
                AppendCopyValue(data += (v || numbered) ? "\t" : "", *values[v]);
            data += '\n';
        }
        return data;
    }

    // The group copied straight into the table, as psql's \copy does: when none of its responses
    // is there yet, all go in. conflict: one is (or is twice in the group), and nothing went in.
    Status CopyStraight(const std::vector<std::string>& columns, const std::vector<TableRow>& rows,
                        const std::vector<std::string>& keys, std::vector<bool>& added, std::string& state,
                        bool& conflict)
    {
        conflict = false;
        std::string copy = "COPY " + QuoteIdentifier(target_.table) + " (";
        for (std::size_t c = 0; c < columns.size(); ++c)
            (copy += c ? ", " : "") += QuoteIdentifier(columns[c]);
        copy += ") FROM STDIN";
        if (Result r = Exec("BEGIN"); !Good(r.get()))
            return Failed("cannot write", r.get());
        if (Result r = Exec(copy); !r || PQresultStatus(r.get()) != PGRES_COPY_IN)
            return StepFailed(r.get(), state);
        if (Result r = CopyIn(CopyData(rows, keys, false)); !Good(r.get())) {
            if (Sqlstate(r.get()) == "23505" && !stalled_ && PQstatus(conn_.get()) == CONNECTION_OK) {
                conflict = true;
                Rollback();
                return {};
            }
            return StepFailed(r.get(), state);
        }
        if (Status s = Commit(state); !s.ok())
            return s;
        added.assign(rows.size(), true);
        return {};
    }

    // The group copied into the temporary table, then moved into the table in one statement that
    // skips the responses already there.
    Status CopyGroup(const std::vector<std::string>& columns, const std::vector<TableRow>& rows,
                     const std::vector<std::string>& keys, std::vector<bool>& added, std::string& state)
    {
        if (straight_) {
            bool conflict = false;
            if (Status s = CopyStraight(columns, rows, keys, added, state, conflict); !s.ok() || !conflict)
                return s;
            straight_ = false;  // until a group goes in whole again
        }
        bool made = false;
        if (Status s = MakeLoadTable(columns.size(), made); !s.ok() || !made)
            return s.ok() ? InsertGroup(columns, rows, keys, added, state) : s;
        std::string insert = InsertHead(columns);
        insert.resize(insert.size() - std::string_view(" VALUES ").size());
        insert += " SELECT ";
        for (std::size_t c = 0; c < columns.size(); ++c)
            (insert += c ? ", c" : "c") += std::to_string(c);
        insert += " FROM pg_temp.kestrune_load ORDER BY ord";
        (insert += InsertTail()) += " RETURNING response_id";
        if (Result r = Exec("BEGIN"); !Good(r.get()))
            return Failed("cannot write", r.get());
        if (Result r = Exec("COPY pg_temp.kestrune_load FROM STDIN"); !r || PQresultStatus(r.get()) != PGRES_COPY_IN)
            return StepFailed(r.get(), state);
        if (Result r = CopyIn(CopyData(rows, keys, true)); !Good(r.get()))
            return StepFailed(r.get(), state);
        const Result res = Exec(insert);
        if (!Good(res.get()))
            return StepFailed(res.get(), state);
        MarkAdded(res.get(), keys, 0, rows.size(), added);
        if (Status s = Commit(state); !s.ok())
            return s;
        straight_ = static_cast<std::size_t>(PQntuples(res.get())) == rows.size();
        return {};
    }

    Status InsertGroup(const std::vector<std::string>& columns, const std::vector<TableRow>& rows,
                       const std::vector<std::string>& keys, std::vector<bool>& added, std::string& state)
    {
        const std::size_t perRow = columns.size();
        const std::size_t perStatement = std::max<std::size_t>(1, std::min(kMaxRowsPerStatement, kMaxParameters / perRow));
        const std::string now = NowText();
        if (Result r = Exec("BEGIN"); !Good(r.get()))
            return Failed("cannot write", r.get());
        std::vector<const std::string*> values;
        std::vector<const char*> params;
        std::vector<int> lengths;
        for (std::size_t first = 0; first < rows.size(); first += perStatement) {
            const std::size_t n = std::min(perStatement, rows.size() - first);
            params.clear();
            lengths.clear();
            for (std::size_t r = first; r < first + n; ++r) {
                RowValues(rows[r], headings_.size(), now, values);
                values.back() = &keys[r];
                for (const std::string* v : values) {
                    params.push_back(v->c_str());
                    lengths.push_back(static_cast<int>(v->size()));
                }
            }
            const Result res = Exec(InsertStatement(columns, n), params, lengths);
            if (!Good(res.get()))
                return StepFailed(res.get(), state);
            MarkAdded(res.get(), keys, first, n, added);
        }
        return Commit(state);
    }

    // The INSERT of n rows as parameters, made once for each n and set of columns.
    const std::string& InsertStatement(const std::vector<std::string>& columns, std::size_t n)
    {
        if (statementColumns_ != columns) {
            statements_.clear();
            statementColumns_ = columns;
        }
        std::string& sql = statements_[n];
        if (!sql.empty())
            return sql;
        sql = InsertHead(columns);
        std::size_t p = 1;
        for (std::size_t r = 0; r < n; ++r) {
            sql += r ? ", (" : "(";
            for (std::size_t c = 0; c < columns.size(); ++c)
                (sql += c ? ", $" : "$") += std::to_string(p++);
            sql += ")";
        }
        (sql += InsertTail()) += " RETURNING response_id";
        return sql;
    }

    Status InsertRows(const std::vector<std::string>& columns, const std::vector<TableRow>& rows,
                      std::vector<bool>& added) override
    {
        std::vector<std::string> keys;
        keys.reserve(rows.size());
        for (const TableRow& row : rows)
            keys.push_back(TableKey(row.identity));
        Status failed;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (Status s = Connected(); !s.ok())
                return s;
            std::string state;
            added.assign(rows.size(), false);
            failed = copyRefused_ ? InsertGroup(columns, rows, keys, added, state)
                                  : CopyGroup(columns, rows, keys, added, state);
            if (failed.ok())
                return failed;
            added.assign(rows.size(), false);
            // Two programs adding the same responses in another order can deadlock; the server
            // ends one of them, which only has to try again.
            if (state != "40P01" && state != "40001")
                return failed;
        }
        return failed;
    }

    Status Select(const std::string& countSql, const std::string& sql, std::size_t columns, std::size_t& count,
                  std::unique_ptr<TableRows>& rows) override;

    std::string OrderBy() const override { return "exported_at, ctid"; }

private:
    // The client waits a little longer than the server's statement timeout, so that the
    // server's own word comes first when it can still say one.
    std::chrono::milliseconds ClientWait() const
    {
        return 2 * target_.deadline + std::min<std::chrono::milliseconds>(target_.deadline, std::chrono::seconds(15));
    }

    // Waits until the socket is ready for events or the time is up; false (the connection given
    // up) when it is up or the wait fails.
    bool WaitFor(short events, std::chrono::steady_clock::time_point until)
    {
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                stalled_ = true;
                return false;
            }
            pollfd p{PQsocket(conn_.get()), events, 0};
            const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
            if (n > 0)
                return true;
            if (n < 0 && errno != EINTR)
                return false;
        }
    }

    bool Flushed()
    {
        const auto until = std::chrono::steady_clock::now() + ClientWait();
        while (true) {
            const int f = PQflush(conn_.get());
            if (f <= 0)
                return f == 0;
            if (!WaitFor(POLLIN | POLLOUT, until) || !PQconsumeInput(conn_.get()))
                return false;
        }
    }

    // The statement's last result (a COPY's first), waited for no longer than the client's deadline.
    Result Await()
    {
        const auto until = std::chrono::steady_clock::now() + ClientWait();
        Result last;
        while (true) {
            while (PQisBusy(conn_.get()))
                if (!WaitFor(POLLIN, until) || !PQconsumeInput(conn_.get()))
                    return Result();
            PGresult* r = PQgetResult(conn_.get());
            if (!r)
                return last;
            const ExecStatusType status = PQresultStatus(r);
            last.reset(r);
            if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH)
                return last;
        }
    }

    Conn conn_;
    bool stalled_ = false;       // the server stopped answering: the connection is made again
    std::size_t loadWidth_ = 0;  // the columns of the session's temporary table; 0: none yet
    bool copyRefused_ = false;   // no temporary table may be made: rows go in as parameters
    bool straight_ = true;       // the last group had no response the table held: copy the next straight in
    std::unordered_map<std::size_t, std::string> statements_;
    std::vector<std::string> statementColumns_;
};

// Rows fetched a batch at a time through a cursor inside a REPEATABLE READ transaction: the count
// and the rows are of one snapshot, and no more than a batch is held.
class PostgresRows : public TableRows {
public:
    PostgresRows(PostgresTable& table, std::size_t columns) : table_(table), columns_(columns) {}
    ~PostgresRows() override { table_.Rollback(); }

    Status Begin(const std::string& countSql, const std::string& sql, std::size_t& count)
    {
        if (Status s = table_.Connected(); !s.ok())
            return s;
        for (const std::string& step : {std::string("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"), countSql,
                                        "DECLARE kestrune_rows NO SCROLL CURSOR FOR " + sql}) {
            Result r = table_.Exec(step);
            if (!PostgresTable::Good(r.get()))
                return table_.Failed("cannot read", r.get());
            if (step == countSql)
                count = static_cast<std::size_t>(std::strtoull(PQgetvalue(r.get(), 0, 0), nullptr, 10));
        }
        open_ = true;
        return {};
    }

    bool Next(std::vector<std::string>& values) override
    {
        if (open_ && (!batch_ || at_ >= PQntuples(batch_.get()))) {
            batch_ = table_.Exec("FETCH FORWARD " + std::to_string(kBatch) + " FROM kestrune_rows");
            at_ = 0;
            if (!PostgresTable::Good(batch_.get())) {
                status_ = table_.Failed("cannot read", batch_.get());
                open_ = false;
            } else if (PQntuples(batch_.get()) == 0) {
                open_ = false;
            }
        }
        if (!open_) {
            batch_.reset();
            return false;
        }
        values.resize(columns_);
        for (std::size_t c = 0; c < columns_; ++c) {
            const int i = static_cast<int>(c);
            values[c].assign(PQgetvalue(batch_.get(), at_, i), static_cast<std::size_t>(PQgetlength(batch_.get(), at_, i)));
        }
        ++at_;
        return true;
    }

private:
    static constexpr int kBatch = 10000;
    PostgresTable& table_;
    std::size_t columns_;
    Result batch_;
    int at_ = 0;
    bool open_ = false;
};

Status PostgresTable::Select(const std::string& countSql, const std::string& sql, std::size_t columns,
                             std::size_t& count, std::unique_ptr<TableRows>& rows)
{
    auto opened = std::make_unique<PostgresRows>(*this, columns);
    if (Status s = opened->Begin(countSql, sql, count); !s.ok())
        return s;
    rows = std::move(opened);
    return {};
}

Conn Connect(const std::string& uri, const std::string* password)
{
    // Before dbname, so that the URI's own connect_timeout wins: a server that never answers
    // fails a group in seconds instead of the system's minutes.
    std::vector<const char*> keys = {"connect_timeout", "dbname", "client_encoding"};
    std::vector<const char*> values = {"15", uri.c_str(), "UTF8"};
    if (password) {
        keys.push_back("password");
        values.push_back(password->c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    return Conn(PQconnectdbParams(keys.data(), values.data(), 1));
}

}  // namespace

kestrune::Result<std::unique_ptr<FormTable>> OpenPostgresTable(const DatabaseTarget& target,
                                                             const PasswordSource& password)
{
    Conn conn = Connect(target.location, nullptr);
    std::string given;
    if (conn && PQstatus(conn.get()) == CONNECTION_BAD && PQconnectionNeedsPassword(conn.get()) && password) {
        // The one given (a keyring's), then once more when the server refuses it.
        for (bool refused : {false, true}) {
            const auto p = password(target.location, refused);
            if (!p)
                break;
            given = *p;
            conn = Connect(target.location, &given);
            if (!conn || PQstatus(conn.get()) == CONNECTION_OK ||
                !Contains(PQerrorMessage(conn.get()), "password authentication failed"))
                break;
        }
    }
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK)
        return Status::Failure(StatusKind::Invalid, ShownDatabase(target.location) + ": " + ConnectFailure(conn.get()));
    // Notices (a table already there) are no news to anyone.
    PQsetNoticeProcessor(conn.get(), [](void*, const char*) {}, nullptr);
    auto table = std::make_unique<PostgresTable>(target, std::move(conn));
    if (Status prepared = table->Prepared(); !prepared.ok())
        return prepared;
    return {std::move(table)};
}

}  // namespace kestrune
