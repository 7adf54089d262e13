#pragma once

#include <string>
#include <utility>
#include <vector>

namespace dovecart {

class Database;

// The tables of the delivered database (the one definition mkdb and the tests use), and the
// indexes the link joins and duplicate checks need.
void CreateSchema(Database& db);

// The open-platform credential pairs kept in settings keys 120..123 (key: 8 decimal digits,
// secret: 32 lower-case hex digits).
struct ApiCredentials {
  std::string appKeyA, appSecretA, appKeyB, appSecretB;
};
// The demo pairs the simulated marketplace knows; only the demo folder and tests store them.
ApiCredentials DemoApiCredentials();

// The settings rows a delivered database starts with (keys 0..50 and the keys of our own), with
// empty credential pairs or the given ones.
std::vector<std::pair<int, std::string>> DefaultSettings();
std::vector<std::pair<int, std::string>> DefaultSettings(const ApiCredentials& credentials);

// One row of the courier table.
struct CourierRow {
  std::string companyId;    // open-platform company code
  std::string companyName;  // as shops write it in an order
  std::string buttonId;     // the consign page's choice ("OTHER": only in its drop-down list)
};
// The couriers a delivered database starts with.
std::vector<CourierRow> DefaultCouriers();

// The forms of the tracking numbers of the delivered couriers, by Company_ID (the notation of
// couriers/TrackingForms.h).
std::vector<std::pair<std::string, std::string>> DefaultTrackingForms();

// Fills a freshly created database: the schema, the settings rows and the courier rows.
void FillNewDatabase(Database& db, const ApiCredentials& credentials);

// The start-up checks of the data module, run at every open: the key-90 row, the _Account
// upgrade (looked for by `session` only), the identcode column of TB_Order_Object, the
// shipment journal TB_Ship_Journal with its settled_by column, and the tracking-number forms
// TB_Logistics_Form.
void UpgradeDatabase(Database& db);

}  // namespace dovecart
