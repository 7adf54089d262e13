// A shipping run of 100 sold orders (DOVECART_BENCH_ORDERS to change it) in each way, as the user
// runs it: the main window offscreen with its real browser, the real database file, the simulated
// marketplace on loopback answering without delay, and in the API way the real dovecart-hub in
// front of the simulator's open platform. The orders are of every kind: a courier with its own
// button on the consign page, one from the drop-down of other couriers, virtual goods, and the
// pages (by order number) that offer only the fallback button. Everything runs with the run's
// own pauses: the 100 ms tick before each order, in the web way the 1000 ms after each link
// clicked and the 2000 ms before the result page is read.
//
// Reported per order: the whole time, the time beyond the pauses, and that time split into page
// loads, script calls into the page, journal and database work, list and panel updates, the
// pauses' own overshoot and the rest; in the API way the shipping call (through the hub to the
// simulator and back) and the time beyond the pauses and that call.
//
// Goals: the web way at most 250 ms an order beyond the pauses; the API way at most 15 ms an
// order beyond the pauses and the call.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDate>
#include <QEventLoop>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WindowBenchMain.h"
#include "accounts/AccountStore.h"
#include "app/MainWindow.h"
#include "crypto/Keys.h"
#include "lists/ListsController.h"
#include "lists/OrderListModel.h"
#include "shipping/ConsignPage.h"
#include "shipping/ShippingRun.h"
#include "store/Config.h"
#include "store/Schema.h"
#include "store/Settings.h"
#include "support/HubServer.h"
#include "support/MarketplaceTest.h"
#include "support/OrderDb.h"
#include "support/SimulatedMarketplace.h"
#include "support/TestProgram.h"
#include "support/Widgets.h"
#include "ui/Prompter.h"
#include "web/Browser.h"

namespace dovecart {
namespace {

using Clock = std::chrono::steady_clock;
const std::string kShop = test::kSimSeller.name;

int OrdersWanted() {
  const char* v = std::getenv("DOVECART_BENCH_ORDERS");
  return v && std::atoi(v) > 0 ? std::atoi(v) : 100;
}

// Answers every question Yes and keeps what the run showed.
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

constexpr int kSteps = static_cast<int>(ShipStep::Call) + 1;

class StepTimes : public ShippingTiming {
 public:
  void Spent(ShipStep step, Clock::duration time) override {
    total[static_cast<int>(step)] += time;
    ++count[static_cast<int>(step)];
  }
  double Ms(ShipStep step) const {
    return std::chrono::duration<double, std::milli>(total[static_cast<int>(step)]).count();
  }
  int Count(ShipStep step) const { return count[static_cast<int>(step)]; }
  std::array<Clock::duration, kSteps> total{};
  std::array<int, kSteps> count{};
};

// A paid order of the shop; the kinds of row the run ships, in turn.
struct Kind {
  const char* company;
  const char* tracking;  // a prefix of the courier's number form, the order's place follows
  const char* method;
};
constexpr Kind kKinds[] = {
    {"中通快递", "7770", "快递"},     // own button
    {"京东物流", "JDX7700", "快递"},  // the drop-down
    {"", "", "虚拟物品"},
    {"顺丰速运", "SF77000", "快递"},  // own button
    {"德邦快递", "DPK7700", "快递"},  // the drop-down
    {"韵达快递", "43770", "快递"},    // own button
};

// One simulator for both runs; each run has a program of its own (the way is chosen at start).
struct Setup {
  Setup() {
    const QString query =
        "orders?side=sold&owner=" + QString::fromUtf8(QUrl::toPercentEncoding(kShop.c_str()));
    for (const QJsonValue& v : market.Control(query).array()) {
      const QJsonObject o = v.toObject();
      if (o["status"].toInt() != 2) continue;
      paid.push_back(o["id"].toString().toStdString());
      fallbackOnly.push_back(o["consign"].toObject()["fallbackOnly"].toBool());
    }
  }

  YesPrompter prompter;
  test::SimulatedMarketplace market{{"--seed", "7", "--days", "400"}};
  std::vector<std::string> paid;
  std::vector<bool> fallbackOnly;
};

Setup* setup = nullptr;

// What a run's orders are made of.
struct Mix {
  int ownButton = 0, dropDown = 0, virtualGoods = 0, fallbackPages = 0;
};

// Stores `n` paid orders of the shop as sold rows, the kinds in turn, the first on top.
Mix StoreOrders(test::TestProgram& program, int n) {
  Mix mix;
  for (int i = 0; i < n; ++i) {
    const Kind& k = kKinds[i % std::size(kKinds)];
    test::OrderSpec o;
    o.sellerNick = kShop;
    o.nick = "买家";
    o.bizOrderId = setup->paid[static_cast<size_t>(i)];
    o.dealtime = QDateTime(QDate::currentDate(), QTime(9, 0))
                     .addSecs(-i)
                     .toString("yyyy-MM-dd hh:mm:ss")
                     .toStdString();
    o.logisticsType = k.method;
    o.logisticsCompany = k.company;
    o.logisticsId = *k.tracking ? k.tracking + QString("%1").arg(i, 8, 10, QChar('0')).toStdString()
                                : std::string();
    if (i % 3 == 0) o.identcode = "A1;B2;C3";
    o.tradeStatus = 2;
    test::InsertOrder(program.context().db(), Side::Sold, o);
    if (std::string(k.method) == "虚拟物品") {
      ++mix.virtualGoods;
    } else if (std::string(k.company) == "京东物流" || std::string(k.company) == "德邦快递") {
      ++mix.dropDown;
    } else {
      ++mix.ownButton;
    }
    if (setup->fallbackOnly[static_cast<size_t>(i)]) ++mix.fallbackPages;
  }
  return mix;
}

// Waits in an event loop of its own until `done` gives true. (QTest::qWaitFor sleeps between its
// looks without serving the window, which would hold back the run's 100 ms tick.)
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QEventLoop loop;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  look.start(20);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

// Presses "开始批量发货" with every row checked and times the run until its end box.
bool RunShipping(benchmark::State& state, test::TestProgram& program, TfrmMain& window, int n,
                 StepTimes& times, double* totalMs) {
  for (int code = 1; code <= 5; ++code) test::StatusBox(window, Side::Sold, code)->setChecked(true);
  test::DealTimeStart(window, Side::Sold)->setDate(QDate::currentDate().addDays(-1));
  test::DealTimeEnd(window, Side::Sold)->setDate(QDate::currentDate());
  test::Of<ListsController>(window)->RefreshData(Side::Sold);
  auto& model =
      *qobject_cast<OrderListModel*>(test::Find<QTableView>(window, "_RzListViewObject")->model());
  if (model.rowCount() != n) {
    state.SkipWithError("the sold list does not show the stored orders");
    return false;
  }
  model.setAllChecked(true);
  ShippingRun* run = test::Of<ShippingRun>(window);
  run->SetTiming(&times);
  setup->prompter.shown.clear();
  program.context().prompter = &setup->prompter;
  const Clock::time_point start = Clock::now();
  QTest::mouseClick(test::Find<QToolButton>(window, "_Send"), Qt::LeftButton);
  const bool done = WaitUntil(
      [&] {
        return !setup->prompter.shown.isEmpty() &&
               test::Find<QFrame>(window, "_ProcessPanel")->isHidden() &&
               !run->TimerBizOrderSend.isActive() && !run->TimerUpload.isActive();
      },
      3600 * 1000);
  *totalMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  run->SetTiming(nullptr);
  state.SetIterationTime(*totalMs / 1000);
  const int shipped = static_cast<int>(setup->market.State()["shipments"].toArray().size());
  if (!done || setup->prompter.shown.value(0) != QStringLiteral("完成批量发货，请确认.") ||
      shipped != n) {
    const std::string why = ("the run ended with: " + setup->prompter.shown.join("|") + " after " +
                             QString::number(shipped) + " shipments")
                                .toStdString();
    state.SkipWithError(why.c_str());
    return false;
  }
  return true;
}

void ReportSplit(benchmark::State& state, const StepTimes& times, const Mix& mix, int n,
                 double totalMs, double pausesMs) {
  using S = ShipStep;
  const double beyond = totalMs - pausesMs;
  state.counters["orders"] = n;
  state.counters["own_button"] = mix.ownButton;
  state.counters["drop_down"] = mix.dropDown;
  state.counters["virtual"] = mix.virtualGoods;
  state.counters["fallback_pages"] = mix.fallbackPages;
  state.counters["ms_order"] = totalMs / n;
  state.counters["pauses"] = pausesMs / n;
  state.counters["beyond_pauses"] = beyond / n;
  state.counters["load"] = times.Ms(S::PageLoad) / n;
  state.counters["script"] = times.Ms(S::Script) / n;
  state.counters["store"] = times.Ms(S::Store) / n;
  state.counters["list"] = times.Ms(S::List) / n;
  state.counters["call"] = times.Ms(S::Call) / n;
}

void BM_WebWayShipping(benchmark::State& state) {
  const int n = std::min(OrdersWanted(), static_cast<int>(setup->paid.size()));
  setup->market.Control("reset");
  test::TestProgram program;
  program.context().prompter = &setup->prompter;
  setup->market.PointAt(program);
  test::StoreAccount(program, 1, kShop, test::kSimSeller.password);
  program.SetPara(para::kLastSeller, kShop);
  const Mix mix = StoreOrders(program, n);
  TfrmMain& window = program.OpenWindow();
  program.WaitForSetup();
  QToolButton* login = test::Find<QToolButton>(window, "_LoginObject");
  QTest::mouseClick(login, Qt::LeftButton);
  if (!QTest::qWaitFor([&] { return login->text() == QStringLiteral("注销登录"); }, 90000)) {
    state.SkipWithError("sign-in failed");
    return;
  }
  ConsignPage* page = window.findChild<ConsignPage*>("ConsignPage");
  for (auto _ : state) {
    StepTimes times;
    double totalMs = 0;
    if (!RunShipping(state, program, window, n, times, &totalMs)) return;
    using S = ShipStep;
    // The tick before each order and the one that finds none left; the pauses as taken.
    const double nominal = (n + 1) * 100.0 + times.Count(S::LinkPause) * page->LinkPauseMs +
                           times.Count(S::ResultPause) * page->ResultPauseMs;
    const double pausesTaken = times.Ms(S::LinkPause) + times.Ms(S::ResultPause);
    const double pauseOver = pausesTaken - (nominal - (n + 1) * 100.0);
    ReportSplit(state, times, mix, n, totalMs, nominal);
    state.counters["pause_over"] = pauseOver / n;
    state.counters["rest"] = (totalMs - nominal - times.Ms(S::PageLoad) - times.Ms(S::Script) -
                              times.Ms(S::Store) - times.Ms(S::List) - pauseOver) /
                             n;
  }
}

void BM_ApiWayShipping(benchmark::State& state) {
  const int n = std::min(OrdersWanted(), static_cast<int>(setup->paid.size()));
  setup->market.Control("reset");
  test::HubServer hub(setup->market.base() + "/openapi/getdata.aspx", 100000);
  if (hub.base().isEmpty()) {
    state.SkipWithError("dovecart-hub did not start");
    return;
  }
  test::TestProgram program;
  program.context().prompter = &setup->prompter;
  setup->market.PointAt(program);
  program.SetPara(KeyOf(Setting::ApiWay), "1");
  program.SetPara(KeyOf(Setting::ServiceHost), hub.base().toStdString());
  const ApiCredentials pairs = DemoApiCredentials();
  const auto tokens =
      setup->market.Authorize(kShop, test::kSimSeller.password, pairs.appKeyA, nullptr);
  AccountRow account;
  account.ntype = 1;
  account.userName = kShop;
  account.password = EncipherAccountPassword(program.context().store.keys, kShop,
                                             std::string(test::kSimSeller.password));
  account.appkey = pairs.appKeyA;
  account.session = tokens.session;
  account.refreshToken = tokens.refreshToken;
  SaveAccount(program.context().db(), account);
  program.SetPara(KeyOf(Setting::LastSeller), kShop);
  const Mix mix = StoreOrders(program, n);
  TfrmMain& window = program.OpenWindow();
  program.WaitForSetup();
  for (auto _ : state) {
    StepTimes times;
    double totalMs = 0;
    if (!RunShipping(state, program, window, n, times, &totalMs)) return;
    using S = ShipStep;
    // The tick before each order; the last order ends the run itself.
    const double ticks = n * 100.0;
    ReportSplit(state, times, mix, n, totalMs, ticks);
    const double beyondCall = totalMs - ticks - times.Ms(S::Call);
    state.counters["beyond_call"] = beyondCall / n;
    state.counters["rest"] = (beyondCall - times.Ms(S::Store) - times.Ms(S::List)) / n;
  }
}

BENCHMARK(BM_WebWayShipping)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ApiWayShipping)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace dovecart

int main(int argc, char** argv) {
  return dovecart::RunWindowBenchmarks(argc, argv, dovecart::setup);
}
