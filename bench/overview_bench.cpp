// "经营概览" over 100,000 bought and 100,000 sold orders (DOVECART_BENCH_ORDERS to change it) of
// one buyer and one seller account, linked by receiver and mobile, their deal days spread over the
// sold list's range: the main window offscreen on the real database file, its lists loaded; then
// the overview opened from its menu item again and again, each time until it has read the orders,
// filled its three tabs and drawn itself.
//
// Reported: the time to open on the first tab (open_ms, the median of the rounds; open_cpu_ms the
// processor time of it, which a busy machine does not stretch) and to show each
// other tab the first time (suppliers_ms, margin_ms); the main window's resident set once its lists
// are loaded (main_MB), and the most the process held above it with the overview open
// (above_main_MB) and once every tab was shown (all_tabs_above_main_MB). Goals: at most 300 ms to
// open, at most 50 MB above the main window.

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QFile>
#include <QTabWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "WindowBenchMain.h"
#include "app/MainWindow.h"
#include "overview/TfrmOverview.h"
#include "store/Database.h"
#include "store/Settings.h"
#include "support/TestProgram.h"
#include "support/Widgets.h"

namespace dovecart {
namespace {

using Clock = std::chrono::steady_clock;

int OrdersWanted() {
  const char* v = std::getenv("DOVECART_BENCH_ORDERS");
  return v && std::atoi(v) > 0 ? std::atoi(v) : 100000;
}

// The process's resident set in MB (Linux).
double ResidentMb() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ')[0].toDouble() / 1024;
  }
  return 0;
}

const char* const kNames[] = {"王伟", "李芳", "张娜", "刘秀英", "陈敏",
                              "杨静", "黄丽", "赵强", "吴磊",   "周军"};
const char* const kSuppliers[] = {"义乌源头工厂店", "杭州四季青直营", "广州十三行批发",
                                  "南通家纺厂家",   "深圳数码优选",   "东莞玩具批发"};

// A deal time in the last seven days, the sold list's range at start.
std::string DealTime(int i, int hoursLater = 0) {
  const QDateTime at = QDateTime(QDate::currentDate().addDays(-(i % 7)), QTime(0, 0))
                           .addSecs((i % 86400) + hoursLater * 3600);
  return at.toString("yyyy-MM-dd hh:mm:ss").toStdString();
}

struct Setup {
  Setup() {
    const int orders = OrdersWanted();
    Database& db = program.context().db();
    for (const auto& [type, name] : {std::pair{0, "采购01"}, std::pair{1, "鹿鸣小铺"}}) {
      db.Execute("insert into _Account(ntype,UserName,Password,remark) values (?,?,'','')",
                 {std::int64_t{type}, std::string(name)});
    }
    program.SetPara(para::kLastBuyer, "采购01");
    program.SetPara(para::kLastSeller, "鹿鸣小铺");
    program.SetPara(para::kLinkMode, "3");
    const std::string columns =
        "(doctype,nick,trade_status,bizOrderId,dealtime,real_price,post_fee,consign_time,"
        "logistics_type,logistics_company,logistics_id,addr,seller_nick,receiver_name,"
        "receiver_mobile) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    DbPrepared sold = db.Prepared("insert into TB_Order_Object" + columns);
    DbPrepared bought = db.Prepared("insert into TB_Order_Source" + columns);
    Transaction transaction(db);
    for (int i = 0; i < orders; ++i) {
      const std::string name = kNames[i % 10];
      const std::string mobile = std::to_string(13000000000LL + i);
      const std::string addr = "浙江省杭州市西湖区文三路" + std::to_string(i % 997 + 1) + "号";
      const bool shipped = i % 5 != 1;  // a fifth wait for shipment on each side
      sold.Execute({std::int64_t{1}, "tb_customer_" + std::to_string(i),
                    std::int64_t{shipped ? 1 : 2}, std::to_string(3300000000000000LL + i),
                    DealTime(i), 99.5 + i % 50, 10.0, DbValue(), std::string("快递"), DbValue(),
                    DbValue(), addr, std::string("鹿鸣小铺"), name, mobile});
      bought.Execute({std::int64_t{0}, std::string("采购01"), std::int64_t{shipped ? 1 : 2},
                      std::to_string(1900000000000000LL + i), DealTime(i), 60.0 + i % 30, 8.0,
                      shipped ? DbValue(DealTime(i, 4 + i % 70)) : DbValue(), std::string("快递"),
                      std::string("顺丰速运"), "SF" + std::to_string(1000000000000LL + i), addr,
                      std::string(kSuppliers[i % 6]), name, mobile});
    }
    transaction.Commit();
    db.Execute("analyze");
    window = &program.OpenWindow();
    if (!program.WaitForSetup(600000)) std::abort();
    QApplication::processEvents();
    mainMb = ResidentMb();
  }
  test::TestProgram program;
  TfrmMain* window = nullptr;
  double mainMb = 0;
};

Setup* setup = nullptr;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The CPU time of this thread so far, in milliseconds: what an open takes of a processor of its
// own, whatever else the machine runs.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Each round opens the overview on its first tab, then shows the other two (each read when first
// shown) and closes it again.
void BM_OpenOverview(benchmark::State& state) {
  TfrmMain& w = *setup->window;
  QAction* item = w.findChild<QAction*>("NOverview");
  std::vector<double> opens, openCpu, suppliers, margins;
  double openMost = 0;
  double allMost = 0;
  TfrmOverview* overview = nullptr;
  for (auto _ : state) {
    auto start = Clock::now();
    const double cpu = ThreadCpuMs();
    item->trigger();
    overview = test::Of<OverviewCommand>(w)->Window();
    overview->repaint();
    QApplication::processEvents();
    const double open = MsSince(start);
    openCpu.push_back(ThreadCpuMs() - cpu);
    state.SetIterationTime(open / 1000);
    opens.push_back(open);
    openMost = std::max(openMost, ResidentMb() - setup->mainMb);
    auto* tabs = overview->findChild<QTabWidget*>("_OverviewTabs");
    for (auto [tab, times] : {std::pair{1, &suppliers}, std::pair{2, &margins}}) {
      start = Clock::now();
      tabs->setCurrentIndex(tab);
      overview->repaint();
      QApplication::processEvents();
      times->push_back(MsSince(start));
    }
    allMost = std::max(allMost, ResidentMb() - setup->mainMb);
    tabs->setCurrentIndex(0);
    overview->close();
    QApplication::processEvents();
  }
  state.counters["open_ms"] = Median(opens);
  state.counters["open_cpu_ms"] = Median(openCpu);
  state.counters["suppliers_ms"] = Median(suppliers);
  state.counters["margin_ms"] = Median(margins);
  state.counters["main_MB"] = setup->mainMb;
  state.counters["above_main_MB"] = openMost;
  state.counters["all_tabs_above_main_MB"] = allMost;
  const DeadlineSummary& d = overview->Data().deadlines;
  state.counters["waiting"] =
      static_cast<double>(d.counts[0] + d.counts[1] + d.counts[2] + d.counts[3]);
}
BENCHMARK(BM_OpenOverview)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dovecart

int main(int argc, char** argv) {
  return dovecart::RunWindowBenchmarks(argc, argv, dovecart::setup);
}
