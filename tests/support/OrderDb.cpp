/*
 * Builds order databases for tests. MakeOrderDatabase creates a file with a fixed password and the
 * program's schema. InsertOrder binds each OrderSpec field to a fixed column list, storing an
 * unset optional as NULL. For the sold side it adds identcode, which is never NULL.
 */
#include "support/OrderDb.h"

#include "store/Schema.h"

namespace dovecart::test {

std::unique_ptr<Database> MakeOrderDatabase(const std::string& path) {
  auto db = Database::Create(path, "order-test-key");
  CreateSchema(*db);
  return db;
}

std::int64_t InsertOrder(Database& db, Side side, const OrderSpec& o) {
  auto v = [](const std::optional<std::string>& s) -> DbValue {
    return s ? DbValue(*s) : DbValue();
  };
  auto m = [](const std::optional<double>& d) -> DbValue { return d ? DbValue(*d) : DbValue(); };
  const std::string table = OrderTable(side);
  // The parameter order must match the column list below one for one: the 17 values fill the 17
  // columns in the same sequence.
  DbParams params = {std::int64_t{o.doctype},
                     v(o.nick),
                     std::int64_t{o.tradeStatus},
                     v(o.bizOrderId),
                     v(o.bizOrderIdFk),
                     v(o.dealtime),
                     m(o.realPrice),
                     m(o.postFee),
                     v(o.consignTime),
                     v(o.logisticsType),
                     v(o.logisticsCompany),
                     v(o.logisticsId),
                     v(o.addr),
                     v(o.sellerNick),
                     v(o.receiverName),
                     v(o.receiverMobile),
                     v(o.receiverPhone)};
  std::string sql = "insert into " + table +
                    "(doctype,nick,trade_status,bizOrderId,bizOrderId_fk,dealtime,real_price,"
                    "post_fee,consign_time,logistics_type,logistics_company,logistics_id,addr,"
                    "seller_nick,receiver_name,receiver_mobile,receiver_phone";
  std::string values = "?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?";
  // Only the sold table is given an identcode here.
  if (side == Side::Sold) {
    sql += ",identcode";
    values += ",?";
    // An unset identcode becomes '' rather than NULL, the same value the upgrade gives existing
    // sold rows.
    params.push_back(DbValue(o.identcode.value_or("")));
  }
  db.Execute(sql + ") values (" + values + ")", params);
  // The id of the row just inserted, read on the same connection right after the insert.
  return db.LastInsertId();
}

}  // namespace dovecart::test
