// Loading the order lists from a large database: for each link mode, the sold list's statement
// alone through SQLite against the whole load (statement, rows turned into list rows, rows
// handed to the list's storage), measured in the same benchmark so that their ratio is printed
// per mode; with the connection's 64 MB page cache and with the engine's default. Also the
// bought list, and the heap a 100,000-row list holds (list_MB). Last, a click on a column header
// of a 100,000-row list: the receiver column, Chinese text compared in the code page's order.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "lists/ListLoader.h"
#include "lists/ListRow.h"
#include "lists/ListSort.h"
#include "store/Database.h"
#include "store/Schema.h"

namespace dovecart {
namespace {

constexpr int kOrders = 100000;

const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周",
                                 "徐", "孙", "马", "朱", "胡", "郭", "何", "高", "林", "罗"};
const char* const kGiven[] = {"伟", "芳", "娜", "秀英", "敏", "静", "丽", "强", "磊",   "军",
                              "洋", "勇", "艳", "杰",   "娟", "涛", "明", "超", "秀兰", "霞"};
const char* const kCities[] = {"浙江省杭州市西湖区", "江苏省南京市鼓楼区", "广东省深圳市南山区",
                               "上海市浦东新区",     "北京市朝阳区",       "四川省成都市武侯区",
                               "湖北省武汉市洪山区", "山东省青岛市市南区"};
const char* const kStreets[] = {"文三路", "中山北路", "科技园南路", "世纪大道",
                                "建国路", "人民南路", "珞喻路",     "香港中路"};
const char* const kCouriers[] = {"顺丰速运", "中通快递", "圆通速递", "韵达快递", "申通快递"};

struct Person {
  std::string name, mobile, phone, addr;
};

Person MakePerson(std::mt19937& gen, int serial) {
  Person p;
  p.name = std::string(kSurnames[gen() % 20]) + kGiven[gen() % 20] + kGiven[gen() % 20];
  char buf[64];
  std::snprintf(buf, sizeof buf, "13%09d", serial);
  p.mobile = buf;
  std::snprintf(buf, sizeof buf, "0571-%08d", serial);
  p.phone = buf;
  p.addr = std::string(kCities[gen() % 8]) + kStreets[gen() % 8] + std::to_string(gen() % 999 + 1) +
           "号" + std::to_string(serial % 30 + 1) + "幢" + std::to_string(serial % 2000 + 101) +
           "室 (310000)";
  return p;
}

std::string DealTime(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "2024-03-%02d %02d:%02d:%02d", i % 28 + 1, i % 24, i % 60,
                (i / 60) % 60);
  return buf;
}

// One database for the whole run: 100,000 bought and 100,000 sold orders, a third of the sold
// orders linkable to a bought order by every link mode.
Database& BenchDatabase() {
  static std::filesystem::path folder;
  static std::unique_ptr<Database> db;
  if (db) return *db;
  folder = std::filesystem::temp_directory_path() /
           ("dovecart-lists-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  db = Database::Create((folder / "bench.db").string(), "bench-key");
  CreateSchema(*db);
  std::mt19937 gen(2024);
  db->Execute("begin");
  const std::string columns =
      "(doctype,nick,trade_status,bizOrderId,bizOrderId_fk,dealtime,real_price,post_fee,"
      "consign_time,logistics_type,logistics_company,logistics_id,addr,seller_nick,receiver_name,"
      "receiver_mobile,receiver_phone) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
  for (int i = 0; i < kOrders; ++i) {
    const bool linkable = i % 3 == 0;
    const Person customer = MakePerson(gen, i);
    const Person supplierReceiver = linkable ? customer : MakePerson(gen, kOrders + i);
    const std::string sold = std::to_string(3300000000000000LL + i);
    const std::string bought = std::to_string(1900000000000000LL + i);
    const double price = static_cast<double>(gen() % 100000) / 100.0;
    db->Execute("insert into TB_Order_Object" + columns,
                {std::int64_t{1}, std::string("tb_customer_") + std::to_string(i), std::int64_t{2},
                 sold, DbValue(), DealTime(i), price, 10.0, DbValue(), std::string("快递"),
                 DbValue(), DbValue(), customer.addr, std::string("我的淘宝小店"), customer.name,
                 customer.mobile, customer.phone});
    db->Execute("insert into TB_Order_Source" + columns,
                {std::int64_t{0}, std::string("买家账号"), std::int64_t{1}, bought,
                 linkable ? DbValue(sold) : DbValue(), DealTime(i), price * 0.7, 8.0,
                 DealTime(i + 1), std::string("快递"), std::string(kCouriers[i % 5]),
                 std::string("SF") + std::to_string(1000000000000LL + i), supplierReceiver.addr,
                 std::string("源头工厂店") + std::to_string(i % 500), supplierReceiver.name,
                 supplierReceiver.mobile, supplierReceiver.phone});
  }
  db->Execute("commit");
  db->Execute("analyze");
  std::atexit([] {
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  });
  return *db;
}

ListFilter BenchFilter(Side side, int linkMode) {
  ListFilter f;
  f.nick = side == Side::Sold ? "我的淘宝小店" : "买家账号";
  f.status = {true, true, true, true, true};
  f.dateFrom = "2024-03-01";
  f.dateTo = "2024-03-31";
  f.linkMode = linkMode;
  return f;
}

// Heap bytes in use (glibc only; 0 elsewhere) and the rows' arena pieces.
long HeapBytes() {
  const long arena = static_cast<long>(ListRowArena::HeldBytes());
#ifdef __GLIBC__
  const struct mallinfo2 m = mallinfo2();
  return static_cast<long>(m.uordblks + m.hblkhd) + arena;
#else
  return arena;
#endif
}

// The connection's page cache: the second argument in MB, 0 for the engine's default (2 MB).
void SetPageCache(Database& db, std::int64_t megabytes) {
  db.Execute("PRAGMA cache_size=" + std::to_string(megabytes > 0 ? -1024 * megabytes : -2000));
}

// One pass of the bare statement: open it and step through every result row, each copied out
// as the generic row reader does.
std::int64_t RunStatement(Database& db, const Statement& st) {
  std::int64_t rows = 0;
  DbCursor cursor = db.Cursor(st.sql, st.params);
  while (auto row = cursor.next()) ++rows;
  return rows;
}

// One pass of the statement with its values looked at where the engine keeps them (no copies):
// the least any reader of these rows pays.
std::int64_t RunStep(Database& db, const Statement& st) {
  std::int64_t rows = 0;
  DbCursor cursor = db.Cursor(st.sql, st.params);
  const int columns = static_cast<int>(cursor.columns().size());
  while (cursor.step()) {
    for (int c = 0; c < columns; ++c) benchmark::DoNotOptimize(cursor.ValueAt(c));
    ++rows;
  }
  return rows;
}

struct LoadPass {
  std::size_t rows = 0;
  long heldBytes = 0;
};

// One whole load: statement, list rows, the pacer as the window runs it, the rows handed to the
// list's storage (moved one by one into a reserved vector, as the list model takes them). The
// heap the list holds is measured only when asked (walking the heap takes time of its own).
LoadPass RunWholeLoad(Database& db, Side side, int mode, bool measureHeap = false) {
  LoadPass pass;
  const long before = measureHeap ? HeapBytes() : 0;
  const Statement st = BuildListStatement(side, BenchFilter(side, mode));
  int pumps = 0;
  ReadPacer pacer{[&pumps](int) { return ++pumps > 0; }, 50, {}};
  FetchResult fetched = FetchListRows(db, side, st, pacer);
  std::vector<ListRow> list;
  list.reserve(fetched.rows.size());
  for (auto& r : fetched.rows) list.push_back(std::move(r));
  fetched.rows.clear();
  fetched.rows.shrink_to_fit();
  if (measureHeap) pass.heldBytes = HeapBytes() - before;
  pass.rows = list.size();
  benchmark::DoNotOptimize(list.data());
  return pass;
}

double Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The calling thread's processor time in milliseconds: on a machine shared with other work it
// shows what a quiet machine's clock would, where the wall clock also counts the waits.
double ThreadCpuMs() {
#ifdef CLOCK_THREAD_CPUTIME_ID
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1.0e6;
#else
  return 0;
#endif
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// The bare statement (statement_ms), the statement read in place (step_ms) and the whole load
// (the benchmark's time, whole_ms; with the processor time of the first and last, *_cpu_ms) of
// one link mode, side by side: after one untimed warm-up
// pass of each (the page cache filled at the size under test), every iteration runs all three
// in turn, so the machine's load of the moment weighs on them alike. The counters are medians
// over the iterations; whole_per_statement is the ratio of the medians.
void BM_ListLoad(benchmark::State& state, Side side) {
  using Clock = std::chrono::steady_clock;
  Database& db = BenchDatabase();
  SetPageCache(db, state.range(1));
  const int mode = static_cast<int>(state.range(0));
  const Statement st = BuildListStatement(side, BenchFilter(side, mode));
  RunStatement(db, st);
  RunStep(db, st);
  const LoadPass warm = RunWholeLoad(db, side, mode, true);
  std::vector<double> statementMs, stepMs, wholeMs;
  std::int64_t rows = 0;
  LoadPass pass;
  std::vector<double> statementCpuMs, wholeCpuMs;
  for (auto _ : state) {
    const double c0 = ThreadCpuMs();
    auto t0 = Clock::now();
    rows = RunStatement(db, st);
    auto t1 = Clock::now();
    const double c1 = ThreadCpuMs();
    benchmark::DoNotOptimize(RunStep(db, st));
    const double c2 = ThreadCpuMs();
    auto t2 = Clock::now();
    pass = RunWholeLoad(db, side, mode);
    auto t3 = Clock::now();
    const double c3 = ThreadCpuMs();
    statementMs.push_back(Milliseconds(t1 - t0));
    stepMs.push_back(Milliseconds(t2 - t1));
    wholeMs.push_back(Milliseconds(t3 - t2));
    statementCpuMs.push_back(c1 - c0);
    wholeCpuMs.push_back(c3 - c2);
    state.SetIterationTime(std::chrono::duration<double>(t3 - t2).count());
  }
  if (pass.rows != static_cast<std::size_t>(rows)) state.SkipWithError("row counts differ");
  const double statement = Median(statementMs);
  const double whole = Median(wholeMs);
  state.counters["statement_ms"] = statement;
  state.counters["step_ms"] = Median(stepMs);
  state.counters["whole_ms"] = whole;
  state.counters["whole_per_statement"] = statement > 0 ? whole / statement : 0;
  state.counters["statement_cpu_ms"] = Median(statementCpuMs);
  state.counters["whole_cpu_ms"] = Median(wholeCpuMs);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["list_MB"] = static_cast<double>(warm.heldBytes) / (1024.0 * 1024.0);
}

// Link modes 0..4 with 64 MB (the connection's own setting) and with the engine's default cache.
void LinkModes(benchmark::internal::Benchmark* b) {
  for (int cache : {64, 0}) {
    for (int mode = 0; mode <= 4; ++mode) b->Args({mode, cache});
  }
}

BENCHMARK_CAPTURE(BM_ListLoad, sold, Side::Sold)
    ->ArgNames({"mode", "cache_MB"})
    ->Apply(LinkModes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_ListLoad, bought, Side::Bought)
    ->ArgNames({"mode", "cache_MB"})
    ->Args({0, 64})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

// Sorting a 100,000-row list by its receiver column: every text converted to the code page once,
// then the merge sort over the converted keys.
void BM_SortReceiverColumn(benchmark::State& state) {
  std::mt19937 gen(11);
  std::vector<ListRow> rows;
  rows.reserve(kOrders);
  for (int i = 0; i < kOrders; ++i) {
    const std::string name = std::string(kSurnames[gen() % 20]) + kGiven[gen() % 20];
    rows.push_back(ListRow({"0", "买家已付款", "2024-05-01 10:00:00", std::to_string(i), "", "8.50",
                            "0.00", "", "", "", "", kCities[gen() % 8], name}));
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(SortOrder(rows, 12, true));
  }
}
BENCHMARK(BM_SortReceiverColumn)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace dovecart
