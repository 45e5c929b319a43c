// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The database engines a form's Database= may name, one row each. A new engine is a file of its
// own (its FormTable and its Open function) and a row here; everything that asks what a
// target is, how its names are bounded or whether it may need a password asks this table.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/formtable.h"

namespace kestrune {

struct DatabaseEngineInfo {
    DatabaseEngine engine;
    std::string_view name;                  // as said to a user
    std::vector<std::string_view> schemes;  // the URI schemes that name it, "postgresql://"; none: a file
    // Whether a connection may need a password from outside the value (the desktop's keyring);
    // never from the value itself, which is refused when it holds one.
    bool mayNeedPassword = false;
    std::size_t nameBytes = 0;  // the longest table or column name; 0: no bound
    bool exactNames = false;    // column names compared exactly; else in any ASCII case
    Result<std::unique_ptr<FormTable>> (*open)(const DatabaseTarget&, const PasswordSource&) = nullptr;

    bool IsFile() const { return schemes.empty(); }
};

const std::vector<DatabaseEngineInfo>& DatabaseEngines();
const DatabaseEngineInfo& EngineInfo(DatabaseEngine engine);

// The engine a Database= value names: the one whose scheme it begins with (in any case), else
// the engine of files for a value without a scheme; nothing for a scheme no engine has.
const DatabaseEngineInfo* EngineOfValue(std::string_view database);

// Whether the target a Database= value names may ask for a password before a run.
bool MayNeedPassword(std::string_view database);

// A Database= value as it may be shown: a URI with any password in it masked.
std::string ShownDatabase(std::string_view database);

}  // namespace kestrune
