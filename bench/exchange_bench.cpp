// Importing a 100,000-line sold-order file (GB18030) into a database of realistic size (100,000
// bought and 100,000 sold orders with the program's indexes), against the sqlite3 shell's own
// .import of the same rows (UTF-8) into a plain table of the same columns: the physical limit of
// this machine. Also the heap an import takes beyond the file's bytes, for two file sizes
// (heap_growth_MB, the engine's page cache apart): it must not grow with the file.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "common/Gbk.h"
#include "common/Side.h"
#include "exchange/OrderExchange.h"
#include "store/Database.h"
#include "store/Schema.h"

namespace dovecart {
namespace {

constexpr int kStoredOrders = 100000;
constexpr const char* kAccount = "我的淘宝小店";

const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周"};
const char* const kGiven[] = {"伟", "芳", "娜", "秀英", "敏", "静", "丽", "强", "磊", "军"};
const char* const kCities[] = {"浙江省杭州市西湖区", "江苏省南京市鼓楼区", "广东省深圳市南山区",
                               "上海市浦东新区",     "北京市朝阳区",       "四川省成都市武侯区"};
const char* const kStreets[] = {"文三路", "中山北路", "科技园南路", "世纪大道", "建国路"};
const char* const kCouriers[] = {"顺丰速运", "中通快递", "圆通速递", "韵达快递", "申通快递"};

// The run's folder, removed at exit (kept apart from the statics that exit destroys).
const std::filesystem::path& Folder() {
  static const std::filesystem::path* folder = [] {
    auto* f = new std::filesystem::path(
        std::filesystem::temp_directory_path() /
        ("dovecart-exchange-bench-" + std::to_string(std::random_device{}())));
    std::filesystem::create_directories(*f);
    return f;
  }();
  return *folder;
}

struct Order {
  std::string name, mobile, phone, addr;
};

Order MakeOrder(std::mt19937& gen, int serial) {
  Order o;
  o.name = std::string(kSurnames[gen() % 10]) + kGiven[gen() % 10] + kGiven[gen() % 10];
  char buf[64];
  std::snprintf(buf, sizeof buf, "13%09d", serial);
  o.mobile = buf;
  std::snprintf(buf, sizeof buf, "0571-%08d", serial);
  o.phone = buf;
  o.addr = std::string(kCities[gen() % 6]) + kStreets[gen() % 5] + std::to_string(gen() % 999 + 1) +
           "号" + std::to_string(serial % 30 + 1) + "幢" + std::to_string(serial % 2000 + 101) +
           "室";
  return o;
}

// The sold-order file of `lines` data lines, in UTF-8 (the heading first, CR LF line ends).
std::string SoldFileText(int lines) {
  std::mt19937 gen(15);
  std::string text =
      "订单号(卖),订单号(买),发货方式,物流公司,运单号码,收货地址,收货人,手机,电话,识别码\r\n";
  for (int i = 0; i < lines; ++i) {
    const Order o = MakeOrder(gen, 500000 + i);
    text += std::to_string(3400000000000000LL + i) + "," + std::to_string(2000000000000000LL + i) +
            ",快递," + kCouriers[i % 5] + ",SF" + std::to_string(1100000000000LL + i) + "," +
            o.addr + "," + o.name + "," + o.mobile + "," + o.phone + "," +
            (i % 10 == 0 ? "ID" + std::to_string(i) : "") + "\r\n";
  }
  return text;
}

// One database for the run, with the orders a busy shop holds.
Database& BenchDatabase() {
  static Database* db = nullptr;
  if (db) return *db;
  db = Database::Create((Folder() / "bench.db").string(), "bench-key").release();
  std::atexit([] {
    delete db;
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
  });
  CreateSchema(*db);
  std::mt19937 gen(2024);
  const std::string columns =
      "(doctype,nick,trade_status,bizOrderId,bizOrderId_fk,dealtime,real_price,post_fee,"
      "logistics_type,logistics_company,logistics_id,addr,seller_nick,receiver_name,"
      "receiver_mobile,receiver_phone) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
  InTransaction(*db, [&] {
    DbPrepared sold = db->Prepared("insert into TB_Order_Object" + columns);
    DbPrepared bought = db->Prepared("insert into TB_Order_Source" + columns);
    for (int i = 0; i < kStoredOrders; ++i) {
      const Order o = MakeOrder(gen, i);
      const double price = static_cast<double>(gen() % 100000) / 100.0;
      sold.Execute({std::int64_t{1}, "tb_customer_" + std::to_string(i), std::int64_t{2},
                    std::to_string(3300000000000000LL + i), DbValue(), "2024-03-01 10:00:00", price,
                    10.0, std::string("快递"), DbValue(), DbValue(), o.addr, std::string(kAccount),
                    o.name, o.mobile, o.phone});
      bought.Execute({std::int64_t{0}, std::string("买家账号"), std::int64_t{1},
                      std::to_string(1900000000000000LL + i), DbValue(), "2024-03-01 09:00:00",
                      price * 0.7, 8.0, std::string("快递"), std::string(kCouriers[i % 5]),
                      "SF" + std::to_string(1000000000000LL + i), o.addr,
                      "源头工厂店" + std::to_string(i % 500), o.name, o.mobile, o.phone});
    }
  });
  db->Execute("analyze");
  return *db;
}

long HeapBytes() {
#ifdef __GLIBC__
  const struct mallinfo2 m = mallinfo2();
  return static_cast<long>(m.uordblks + m.hblkhd);
#else
  return 0;
#endif
}

// The heap the program holds itself, beside the engine's page cache (bounded by its setting).
long OwnHeapBytes() {
  return HeapBytes() - static_cast<long>(sqlite3_memory_used());
}

// Our import, append mode; the imported rows are removed again outside the timing.
void BM_ImportOrders(benchmark::State& state) {
  Database& db = BenchDatabase();
  const int lines = static_cast<int>(state.range(0));
  const std::string bytes = Utf8ToGb18030(SoldFileText(lines));
  long growth = 0;
  long engineGrowth = 0;
  for (auto _ : state) {
    const long before = OwnHeapBytes();
    const long engineBefore = static_cast<long>(sqlite3_memory_used());
    long most = 0;
    const OrderImportResult result =
        ImportOrders(db, {Side::Sold, "导入账号", true}, bytes, [&](int line, int) {
          if (line % 10000 == 0) most = std::max(most, OwnHeapBytes() - before);
          return true;
        });
    if (result.failed || result.imported != lines) state.SkipWithError(result.error.c_str());
    growth = most;
    engineGrowth = static_cast<long>(sqlite3_memory_used()) - engineBefore;
    state.PauseTiming();
    db.Execute("delete from TB_Order_Object where seller_nick='导入账号'");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * lines);
  state.counters["heap_growth_MB"] = static_cast<double>(growth) / (1024.0 * 1024.0);
  state.counters["engine_cache_MB"] = static_cast<double>(engineGrowth) / (1024.0 * 1024.0);
}

// The sqlite3 shell's .import of the same rows into a fresh plain table of the file's columns;
// with the second argument 1 the table also has the order table's indexes on these columns, to
// show what the indexes alone cost (no enciphering, no stored orders).
void BM_SqliteShellImport(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const auto csv = Folder() / "sold-utf8.csv";
  {
    const std::string text = SoldFileText(lines);
    std::FILE* f = std::fopen(csv.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  const auto plain = Folder() / "plain.db";
  const QString create =
      "create table plain(bizOrderId text, bizOrderId_fk text, logistics_type text, "
      "logistics_company text, logistics_id text, addr text, receiver_name text, "
      "receiver_mobile text, receiver_phone text, identcode text)";
  const QString indexes =
      "create index i1 on plain(bizOrderId); create index i2 on plain(bizOrderId_fk); "
      "create index i3 on plain(addr); create index i4 on plain(receiver_name, receiver_mobile)";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(plain);
    QProcess::execute("sqlite3", {QString::fromStdString(plain.string()),
                                  state.range(1) ? create + "; " + indexes : create});
    state.ResumeTiming();
    QProcess shell;
    shell.start("sqlite3",
                {QString::fromStdString(plain.string()),
                 ".import --csv --skip 1 " + QString::fromStdString(csv.string()) + " plain"});
    if (!shell.waitForFinished(120000) || shell.exitCode() != 0) {
      state.SkipWithError("sqlite3 .import failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * lines);
}

BENCHMARK(BM_ImportOrders)
    ->Arg(100000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_SqliteShellImport)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace
}  // namespace dovecart
