#include "store/databases.h"

#include "core/databaseuri.h"

namespace kestrune {
namespace {

std::unique_ptr<FormTable> OpenSqlite(const DatabaseTarget& target, const PasswordSource&, Status& status)
{
    return OpenSqliteTable(target, status);
}

bool StartsNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(s[i]) != prefix[i])
            return false;
    }
    return true;
}

}  // namespace

const std::vector<DatabaseEngineInfo>& DatabaseEngines()
{
    // PostgreSQL cuts longer names short without a word, which would make two headings one column.
    static const std::vector<DatabaseEngineInfo> engines = {
        {DatabaseEngine::SQLite, "SQLite", {}, false, 0, false, OpenSqlite},
        {DatabaseEngine::PostgreSQL, "PostgreSQL", {"postgresql://", "postgres://"}, true, 63, true, OpenPostgresTable},
    };
    return engines;
}

const DatabaseEngineInfo& EngineInfo(DatabaseEngine engine)
{
    for (const DatabaseEngineInfo& info : DatabaseEngines())
        if (info.engine == engine)
            return info;
    return DatabaseEngines().front();
}

const DatabaseEngineInfo* EngineOfValue(std::string_view database)
{
    const DatabaseEngineInfo* file = nullptr;
    for (const DatabaseEngineInfo& info : DatabaseEngines()) {
        if (info.IsFile())
            file = &info;
        for (const std::string_view scheme : info.schemes)
            if (StartsNoCase(database, scheme))
                return &info;
    }
    return HasUriScheme(database) ? nullptr : file;
}

bool MayNeedPassword(std::string_view database)
{
    const DatabaseEngineInfo* engine = EngineOfValue(database);
    return engine && engine->mayNeedPassword;
}

std::string ShownDatabase(std::string_view database)
{
    return HasUriScheme(database) ? MaskedUri(database) : std::string(database);
}

}  // namespace kestrune
