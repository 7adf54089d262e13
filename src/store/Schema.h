#pragma once

#include <string>
#include <utility>
#include <vector>

namespace dovecart {

class Database;

// The tables of the delivered database (the one definition mkdb and the tests use), and the
// indexes the link joins and duplicate checks need.
void CreateSchema(Database& db);

// The settings rows a delivered database starts with (keys 0..50 and the keys of our own).
std::vector<std::pair<int, std::string>> DefaultSettings();

// The start-up checks of the data module, run at every open: the key-90 row, the _Account
// upgrade (looked for by `session` only) and the identcode column of TB_Order_Object.
void UpgradeDatabase(Database& db);

}  // namespace dovecart
