// Start-up with a large database: a program folder holding a copy of Dovecart and a database of
// 100,000 bought and 100,000 sold orders (made once), then the real Dovecart process started
// five times (the median counts). Each run is timed from the process's start to its report that the
// main window is shown with both lists filled (DOVECART_EXIT_WHEN_READY makes it report and end).
// rss_MB is the Dovecart process's resident set at that moment, without the browser's helper
// processes. setup_ms is when the set-up timer fired (the window made and shown, and its 500 ms
// waited) and lists_ms the time from there to the report (both lists loaded), from the program's
// own DOVECART_STARTUP_TRACE lines (medians of the runs). DOVECART_STARTUP_BASELINE names another
// build of Dovecart to run the same way in the same program, for a before-and-after side by side.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "accounts/AccountStore.h"
#include "store/Config.h"
#include "store/DataStore.h"

namespace dovecart {
namespace {

namespace fs = std::filesystem;

constexpr int kOrders = 100000;
const std::string kBuyer = "买家账号";
const std::string kSeller = "我的淘宝小店";

const char* const kNames[] = {"王伟", "李芳", "张娜", "刘秀英", "陈敏",
                              "杨静", "黄丽", "赵强", "吴磊",   "周军"};
const char* const kStreets[] = {"浙江省杭州市西湖区文三路", "江苏省南京市鼓楼区中山北路",
                                "广东省深圳市南山区科技园南路", "上海市浦东新区世纪大道"};

// A deal time inside the range each side shows at start (the last 7 days for the sold side, the
// default of its setting; the bought side's 30 days cover that too).
std::string RecentDealTime(int i) {
  const QDate day = QDate::currentDate().addDays(-(i % 7));
  char clock[16];
  std::snprintf(clock, sizeof clock, " %02d:%02d:%02d", i % 24, (i / 24) % 60, (i / 1440) % 60);
  return day.toString("yyyy-MM-dd").toStdString() + clock;
}

// The program folder: a copy of the program (it finds its database beside itself) and the
// database, made once for the whole run. DOVECART_STARTUP_FOLDER names a folder that is kept
// between runs (its database is made when missing; the program is always copied afresh).
const fs::path& ProgramFolder() {
  static fs::path folder;
  if (!folder.empty()) return folder;
  const char* kept = std::getenv("DOVECART_STARTUP_FOLDER");
  folder = kept ? fs::path(kept)
                : fs::temp_directory_path() /
                      ("dovecart-startup-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(folder);
  fs::copy_file(DOVECART_PROGRAM, folder / "Dovecart", fs::copy_options::overwrite_existing);
  if (const char* baseline = std::getenv("DOVECART_STARTUP_BASELINE")) {
    fs::copy_file(baseline, folder / "DovecartBaseline", fs::copy_options::overwrite_existing);
  }
  if (kept && fs::exists(DatabasePath(folder.string() + "/"))) return folder;
  MakeDataStore(folder.string() + "/", ApiCredentials{}, false);
  DataStore store = OpenDataStore(folder.string() + "/");
  Database& db = *store.db;
  SaveAccount(db, AccountRow{0, kBuyerAccount, kBuyer, "", "", "", "", ""});
  SaveAccount(db, AccountRow{0, kSellerAccount, kSeller, "", "", "", "", ""});
  SetText(db, Setting::LastBuyer, kBuyer);
  SetText(db, Setting::LastSeller, kSeller);
  const std::string columns =
      "(doctype,nick,trade_status,bizOrderId,bizOrderId_fk,dealtime,real_price,post_fee,"
      "consign_time,logistics_type,logistics_company,logistics_id,addr,seller_nick,receiver_name,"
      "receiver_mobile,receiver_phone) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
  Transaction transaction(db);
  for (int i = 0; i < kOrders; ++i) {
    const std::string name = kNames[i % 10];
    const std::string mobile = std::to_string(13000000000LL + i);
    const std::string addr = std::string(kStreets[i % 4]) + std::to_string(i % 997 + 1) + "号";
    const std::string sold = std::to_string(3300000000000000LL + i);
    db.Execute("insert into TB_Order_Object" + columns,
               {std::int64_t{1}, "tb_customer_" + std::to_string(i), std::int64_t{i % 5 + 1}, sold,
                DbValue(), RecentDealTime(i), 99.5, 10.0, DbValue(), std::string("快递"), DbValue(),
                DbValue(), addr, kSeller, name, mobile, DbValue()});
    db.Execute("insert into TB_Order_Source" + columns,
               {std::int64_t{0}, kBuyer, std::int64_t{i % 5 + 1},
                std::to_string(1900000000000000LL + i), i % 3 == 0 ? DbValue(sold) : DbValue(),
                RecentDealTime(i), 70.0, 8.0, RecentDealTime(i + 1), std::string("快递"),
                std::string("顺丰速运"), "SF" + std::to_string(1000000000000LL + i), addr,
                std::string("源头工厂店"), name, mobile, DbValue()});
  }
  transaction.Commit();
  db.Execute("analyze");
  if (kept) return folder;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(folder, ec);
  });
  return folder;
}

// The program's report line: "ready rss_kb=<n>".
long ResidentKb(const QByteArray& output) {
  const int at = output.indexOf("ready rss_kb=");
  if (at < 0) return -1;
  return std::atol(output.constData() + at + 13);
}

// The milliseconds of a trace line "startup <ms> <what>", or -1.
double TraceMs(const QByteArray& trace, const QByteArray& what) {
  for (const QByteArray& line : trace.split('\n')) {
    const QList<QByteArray> words = line.simplified().split(' ');
    if (words.size() >= 3 && words[0] == "startup" && line.trimmed().endsWith(what)) {
      return words[1].toDouble();
    }
  }
  return -1;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void StartUp(benchmark::State& state, const char* program) {
  const fs::path& folder = ProgramFolder();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DOVECART_EXIT_WHEN_READY", "1");
  env.insert("DOVECART_STARTUP_TRACE", "1");
  if (!env.contains("QT_QPA_PLATFORM")) env.insert("QT_QPA_PLATFORM", "offscreen");
  long rssKb = 0;
  std::vector<double> setup;
  std::vector<double> lists;
  for (auto _ : state) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(QString::fromStdString((folder / program).string()), {});
    QByteArray output;
    while (ResidentKb(output) < 0 && process.state() != QProcess::NotRunning) {
      process.waitForReadyRead(100);
      output += process.readAllStandardOutput();
    }
    output += process.readAllStandardOutput();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    rssKb = ResidentKb(output);
    if (!process.waitForFinished(30000)) process.kill();
    process.waitForFinished();
    const QByteArray trace = process.readAllStandardError();
    if (rssKb < 0) {
      state.SkipWithError(("no report: " + trace.toStdString()).c_str());
      break;
    }
    const double fired = TraceMs(trace, "set-up timer fired");
    const double ready = TraceMs(trace, "ready");
    if (fired >= 0 && ready >= 0) {
      setup.push_back(fired);
      lists.push_back(ready - fired);
    }
    state.SetIterationTime(seconds);
  }
  state.counters["rss_MB"] = static_cast<double>(rssKb) / 1024.0;
  state.counters["setup_ms"] = Median(setup);
  state.counters["lists_ms"] = Median(lists);
}

void BM_StartUpBothListsFilled(benchmark::State& state) {
  StartUp(state, "Dovecart");
}
BENCHMARK(BM_StartUpBothListsFilled)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true)
    ->UseManualTime();

void BM_StartUpBaseline(benchmark::State& state) {
  StartUp(state, "DovecartBaseline");
}

}  // namespace
}  // namespace dovecart

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (std::getenv("DOVECART_STARTUP_BASELINE")) {
    benchmark::RegisterBenchmark("BM_StartUpBaseline", dovecart::BM_StartUpBaseline)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true)
        ->UseManualTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
