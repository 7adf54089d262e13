#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/Side.h"
#include "store/Database.h"

namespace dovecart::test {

// One order row for TB_Order_Source (side 0) or TB_Order_Object (side 1); a field left unset is
// stored as NULL, as an insert that leaves the column out would.
struct OrderSpec {
  std::optional<std::string> nick = std::nullopt;
  std::optional<std::string> sellerNick = std::nullopt;
  std::optional<std::string> bizOrderId = std::nullopt;
  std::optional<std::string> bizOrderIdFk = std::nullopt;
  std::optional<std::string> dealtime = std::nullopt;
  std::optional<std::string> consignTime = std::nullopt;
  std::optional<std::string> logisticsType = std::nullopt;
  std::optional<std::string> logisticsCompany = std::nullopt;
  std::optional<std::string> logisticsId = std::nullopt;
  std::optional<std::string> addr = std::nullopt;
  std::optional<std::string> receiverName = std::nullopt;
  std::optional<std::string> receiverMobile = std::nullopt;
  std::optional<std::string> receiverPhone = std::nullopt;
  std::optional<std::string> identcode = std::nullopt;
  int tradeStatus = 2;
  int doctype = 0;
  std::optional<double> realPrice = std::nullopt;
  std::optional<double> postFee = std::nullopt;
};

// A new database file with the program's schema (no settings rows).
std::unique_ptr<Database> MakeOrderDatabase(const std::string& path);

// Inserts the order and gives its uniqid.
std::int64_t InsertOrder(Database& db, Side side, const OrderSpec& order);

}  // namespace dovecart::test
