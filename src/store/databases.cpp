// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/databases.h"

#include "core/databaseuri.h"
#include "core/text.h"

namespace kestrune {
namespace {

Result<std::unique_ptr<FormTable>> OpenSqlite(const DatabaseTarget& target, const PasswordSource&)
{
    return OpenSqliteTable(target);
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
            if (StartsWithNoCase(database, scheme))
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
