// A form's table in PostgreSQL, through libpq: any connection URI, the password from libpq's own
// ~/.pgpass (PGPASSFILE) or, failing that, from whoever opens the table (the desktop's keyring).
// Rows go in many to a statement, a group to a transaction.

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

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

class PostgresTable : public FormTable {
public:
    PostgresTable(DatabaseTarget target, Conn conn) : FormTable(std::move(target)), conn_(std::move(conn)) {}

    Status Failed(std::string_view what, const PGresult* r) const
    {
        std::string said = OneLine(PQerrorMessage(conn_.get()));
        const std::string state = Sqlstate(r);
        if (PQstatus(conn_.get()) == CONNECTION_BAD)
            said = "the connection was lost: " + said;
        else if (state == "53100")
            said += " (the server's disk is full)";
        return Status::Failure(StatusKind::Invalid, Describe() + ": " + std::string(what) + ": " + said);
    }

    // A connection lost since the last statement is made again before the next.
    Status Connected()
    {
        if (PQstatus(conn_.get()) == CONNECTION_OK)
            return {};
        PQreset(conn_.get());
        if (PQstatus(conn_.get()) == CONNECTION_OK)
            return {};
        return Status::Failure(StatusKind::Invalid, Describe() + ": " + ConnectFailure(conn_.get()));
    }

    Result Exec(const std::string& sql, const std::vector<const char*>& params = {},
                const std::vector<int>& lengths = {})
    {
        return Result(PQexecParams(conn_.get(), sql.c_str(), static_cast<int>(params.size()), nullptr,
                                   params.empty() ? nullptr : params.data(), lengths.empty() ? nullptr : lengths.data(),
                                   nullptr, 0));
    }

    static bool Good(const PGresult* r)
    {
        const ExecStatusType s = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }

    void Rollback()
    {
        if (PQstatus(conn_.get()) == CONNECTION_OK && PQtransactionStatus(conn_.get()) != PQTRANS_IDLE)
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

    Status InsertGroup(const std::vector<std::string>& columns, const std::vector<TableRow>& rows,
                       std::vector<bool>& added, std::string& state)
    {
        const std::size_t perRow = columns.size();
        const std::size_t perStatement = std::max<std::size_t>(1, std::min(kMaxRowsPerStatement, kMaxParameters / perRow));
        const std::string now = NowText();
        if (Result r = Exec("BEGIN"); !Good(r.get()))
            return Failed("cannot write", r.get());
        std::unordered_map<std::string, std::vector<std::size_t>> byIdentity;
        std::vector<const std::string*> values;
        std::vector<const char*> params;
        std::vector<int> lengths;
        for (std::size_t first = 0; first < rows.size(); first += perStatement) {
            const std::size_t n = std::min(perStatement, rows.size() - first);
            std::string& sql = statements_[n];
            if (sql.empty() || statementColumns_ != columns) {
                if (statementColumns_ != columns)
                    statements_.clear();
                statementColumns_ = columns;
                std::string built = InsertHead(columns);
                std::size_t p = 1;
                for (std::size_t r = 0; r < n; ++r) {
                    built += r ? ", (" : "(";
                    for (std::size_t c = 0; c < perRow; ++c)
                        (built += c ? ", $" : "$") += std::to_string(p++);
                    built += ")";
                }
                built += InsertTail();
                built += " RETURNING response_id";
                statements_[n] = std::move(built);
            }
            params.clear();
            lengths.clear();
            byIdentity.clear();
            for (std::size_t r = first; r < first + n; ++r) {
                RowValues(rows[r], headings_.size(), now, values);
                for (const std::string* v : values) {
                    params.push_back(v->c_str());
                    lengths.push_back(static_cast<int>(v->size()));
                }
                byIdentity[rows[r].identity].push_back(r);
            }
            const Result res = Exec(statements_[n], params, lengths);
            if (!Good(res.get())) {
                state = Sqlstate(res.get());
                const Status failed = Failed("cannot write", res.get());
                Rollback();
                return failed;
            }
            // The first of a response named twice in the group is the one that went in.
            for (int i = 0; i < PQntuples(res.get()); ++i) {
                const auto it = byIdentity.find(std::string(PQgetvalue(res.get(), i, 0),
                                                            static_cast<std::size_t>(PQgetlength(res.get(), i, 0))));
                if (it != byIdentity.end() && !it->second.empty()) {
                    added[it->second.front()] = true;
                    it->second.erase(it->second.begin());
                }
            }
        }
        const Result commit = Exec("COMMIT");
        if (!Good(commit.get())) {
            state = Sqlstate(commit.get());
            // A connection lost on the commit leaves unknown whether the server committed: the
            // responses are not counted, and the next run skips those that went in.
            const Status failed = Failed(PQstatus(conn_.get()) == CONNECTION_BAD
                                             ? "cannot tell whether the group went in (the next run adds it or skips it)"
                                             : "cannot commit",
                                         commit.get());
            Rollback();
            return failed;
        }
        return {};
    }

    Status InsertRows(const std::vector<std::string>& columns, const std::vector<TableRow>& rows,
                      std::vector<bool>& added) override
    {
        Status failed;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (Status s = Connected(); !s.ok())
                return s;
            std::string state;
            added.assign(rows.size(), false);
            failed = InsertGroup(columns, rows, added, state);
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
    Conn conn_;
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
        return Status::Failure(StatusKind::Invalid, target.location + ": " + ConnectFailure(conn.get()));
    // Notices (a table already there) are no news to anyone.
    PQsetNoticeProcessor(conn.get(), [](void*, const char*) {}, nullptr);
    return {std::make_unique<PostgresTable>(target, std::move(conn))};
}

}  // namespace kestrune
