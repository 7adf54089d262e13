// A buyer and a seller download of at least 200 orders each (DOVECART_BENCH_ORDERS to change it),
// as the user runs them: the main window offscreen with its real browsers, the real database file,
// the simulated marketplace on loopback answering without delay. Everything runs with the
// download's own pauses (1000 ms after each detail page, 100 ms between pages).
//
// Reported per order: the whole time, the time beyond the pauses, and that time split into the
// list pages (load and reading, shared out over the orders), the detail page's load, taking its
// markup from the browser (serialise), reading it (parse), storing it, and the rest.
//
// Goal: at most 100 ms an order beyond the pauses.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDate>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>

#include "WindowBenchMain.h"
#include "app/MainWindow.h"
#include "store/Settings.h"
#include "support/MarketplaceTest.h"
#include "support/SimulatedMarketplace.h"
#include "support/TestProgram.h"
#include "support/Widgets.h"
#include "ui/Prompter.h"
#include "web/Browser.h"
#include "web/Download.h"

namespace dovecart {
namespace {

using Clock = std::chrono::steady_clock;

int OrdersWanted() {
  const char* v = std::getenv("DOVECART_BENCH_ORDERS");
  return v && std::atoi(v) > 0 ? std::atoi(v) : 200;
}

// Answers every question Yes and keeps what the download showed.
class YesPrompter : public Prompter {
 public:
  bool ask(QWidget*, const QString&, const QString&, Icon) override { return true; }
  void inform(QWidget*, const QString&, const QString& text, Icon) override { shown.append(text); }
  QStringList shown;

 protected:
  QString chooseOpenFile(QWidget*, const QString&, const QString&, const QString&) override {
    return {};
  }
  QString chooseSaveFile(QWidget*, const QString&, const QString&, const QString&,
                         const QString&) override {
    return {};
  }
};

class StepTimes : public DownloadTiming {
 public:
  void Spent(DownloadStep step, Clock::duration time) override {
    total[static_cast<int>(step)] += time;
  }
  double Ms(DownloadStep step) const {
    return std::chrono::duration<double, std::milli>(total[static_cast<int>(step)]).count();
  }
  std::array<Clock::duration, 7> total{};
};

// One program with its window and one simulator for both downloads.
struct Setup {
  Setup() {
    program.context().prompter = &prompter;
    market.PointAt(program);
    test::StoreAccount(program, 0, test::kSimBuyer.name, test::kSimBuyer.password);
    test::StoreAccount(program, 1, test::kSimSeller.name, test::kSimSeller.password);
    program.SetPara(para::kLastBuyer, test::kSimBuyer.name);
    program.SetPara(para::kLastSeller, test::kSimSeller.name);
    window = &program.OpenWindow();
    program.WaitForSetup();
    download = test::Of<OrderDownload>(*window);
  }

  bool SignIn(Side side) {
    QToolButton* login =
        test::Find<QToolButton>(*window, side == Side::Bought ? "_LoginSource" : "_LoginObject");
    QTest::mouseClick(login, Qt::LeftButton);
    return QTest::qWaitFor([&] { return login->text() == QStringLiteral("注销登录"); }, 90000);
  }

  // The latest days of the account that hold at least `wanted` orders.
  std::pair<QDate, QDate> Days(Side side, const char* owner, int wanted, int* count) {
    std::map<QDate, int> perDay;
    const QString query = QString("orders?side=%1&owner=%2")
                              .arg(side == Side::Bought ? "bought" : "sold",
                                   QString::fromUtf8(QUrl::toPercentEncoding(owner)));
    for (const QJsonValue& v : market.Control(query).array()) {
      perDay[QDate::fromString(v["dealTime"].toString().left(10), "yyyy-MM-dd")]++;
    }
    *count = 0;
    QDate first = perDay.empty() ? QDate() : perDay.rbegin()->first;
    const QDate last = first;
    for (auto it = perDay.rbegin(); it != perDay.rend() && *count < wanted; ++it) {
      *count += it->second;
      first = it->first;
    }
    return {first, last};
  }

  YesPrompter prompter;
  test::SimulatedMarketplace market{{"--seed", "7", "--days", "240", "--today", "2024-06-30"}};
  test::TestProgram program;
  TfrmMain* window = nullptr;
  OrderDownload* download = nullptr;
};

Setup* setup = nullptr;

void RunDownload(benchmark::State& state, Side side) {
  Setup& s = *setup;
  const char* owner = side == Side::Bought ? test::kSimBuyer.name : test::kSimSeller.name;
  if (!s.SignIn(side)) {
    state.SkipWithError("sign-in failed");
    return;
  }
  int orders = 0;
  const auto [first, last] = s.Days(side, owner, OrdersWanted(), &orders);
  test::DealTimeStart(*s.window, side)->setDate(first);
  test::DealTimeEnd(*s.window, side)->setDate(last);
  for (int code = 1; code <= 5; ++code) test::StatusBox(*s.window, side, code)->setChecked(true);

  for (auto _ : state) {
    StepTimes times;
    s.download->Timing = &times;
    s.prompter.shown.clear();
    const Clock::time_point start = Clock::now();
    QTest::mouseClick(
        test::Find<QToolButton>(*s.window,
                                side == Side::Bought ? "_GetOrders_Source" : "_GetOrders_Object"),
        Qt::LeftButton);
    const bool done = QTest::qWaitFor(
        [&] {
          return !s.prompter.shown.isEmpty() &&
                 test::Find<QFrame>(*s.window, "_ProcessPanel")->isHidden() &&
                 !s.download->TimerBizOrder.isActive();
        },
        3600 * 1000);
    const double totalMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    s.download->Timing = nullptr;
    state.SetIterationTime(totalMs / 1000);
    if (!done || s.prompter.shown.value(0) != QStringLiteral("下载完成，请确认.")) {
      const std::string why =
          ("the download ended with: " + s.prompter.shown.join("|")).toStdString();
      state.SkipWithError(why.c_str());
      return;
    }
    const int stored = static_cast<int>(s.download->Crawl.OrderTotal);
    const double n = std::max(stored, 1);
    const double pauses = stored * (s.download->PagePauseMs + s.download->TimerBizOrder.interval());
    using D = DownloadStep;
    const double list = times.Ms(D::ListLoad) + times.Ms(D::ListRead);
    const double beyond = totalMs - pauses;
    state.counters["orders"] = stored;
    state.counters["ms_order"] = totalMs / n;
    state.counters["beyond_pauses"] = beyond / n;
    state.counters["list"] = list / n;
    state.counters["list_load"] = times.Ms(D::ListLoad) / n;
    state.counters["list_read"] = times.Ms(D::ListRead) / n;
    state.counters["load"] = times.Ms(D::PageLoad) / n;
    state.counters["serialise"] = times.Ms(D::Serialise) / n;
    state.counters["parse"] = times.Ms(D::Parse) / n;
    state.counters["store"] = times.Ms(D::Store) / n;
    state.counters["pause_over"] = (times.Ms(D::Pause) - stored * s.download->PagePauseMs) / n;
    state.counters["rest"] =
        (beyond - list - times.Ms(D::PageLoad) - times.Ms(D::Serialise) - times.Ms(D::Parse) -
         times.Ms(D::Store) - (times.Ms(D::Pause) - stored * s.download->PagePauseMs)) /
        n;
  }
}

void BM_BuyerDownload(benchmark::State& state) {
  RunDownload(state, Side::Bought);
}
void BM_SellerDownload(benchmark::State& state) {
  RunDownload(state, Side::Sold);
}
BENCHMARK(BM_BuyerDownload)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SellerDownload)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace dovecart

int main(int argc, char** argv) {
  return dovecart::RunWindowBenchmarks(argc, argv, dovecart::setup);
}
