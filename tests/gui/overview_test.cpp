// "经营概览" in the real main window, offscreen, over a real database file: each tab's chart
// series and table rows for known orders, the double-click into the sold list, the promised ship
// time, the exports, and the status line's warning beside the journal's notice; against the
// simulated marketplace, the warning goes once the order has shipped.

#include <gtest/gtest.h>

#include <QAction>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QHorizontalBarSeries>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <map>
#include <vector>

#include "accounts/AccountStore.h"
#include "app/MainWindow.h"
#include "common/Gbk.h"
#include "crypto/Keys.h"
#include "lists/ListRow.h"
#include "lists/ListsController.h"
#include "lists/OrderListModel.h"
#include "overview/TfrmOverview.h"
#include "shipping/ShipJournal.h"
#include "shipping/ShippingRun.h"
#include "shipping/TfrmShipJournal.h"
#include "store/Config.h"
#include "store/Schema.h"
#include "store/Settings.h"
#include "support/MarketplaceTest.h"
#include "support/OrderDb.h"
#include "support/TestProgram.h"
#include "support/Widgets.h"

namespace dovecart {
namespace {

using test::OrderSpec;
using Icon = Prompter::Icon;
// Tests the overview window end to end through the fixtures below. The OverviewWindow fixture
// stores a buyer and a seller account, names them as the last used pair and sets link mode 3. Its
// helpers insert sold and bought orders whose receiver and mobile pair them up. Each test opens
// the main window, triggers the overview action, then reads the Qt Charts series and axes and the
// table models by object name. Prompts are scripted on program.prompter before the action that
// raises them, and the destructor verifies that each was shown.
const QString kTip = QStringLiteral("提示");

// The deal time `hours` before now, as stored.
std::string Ago(double hours) {
  // Fractional hours become whole seconds, truncated, so 46.5 h is 167400 s. The result is local
  // time, formatted the way the tables store deal and consign times.
  return QDateTime::currentDateTime()
      .addSecs(-static_cast<qint64>(hours * 3600))
      .toString("yyyy-MM-dd hh:mm:ss")
      .toStdString();
}

// Reads the display role, so numbers come back as the text the view shows, for example "-2.0" or
// "65.0".
QString CellText(QTableView* view, int row, int column) {
  return view->model()->index(row, column).data().toString();
}

// The texts of a table, row by row, cells joined by "|".
QStringList Rows(QTableView* view) {
  QStringList rows;
  for (int r = 0; r < view->model()->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < view->model()->columnCount(); ++c) cells << CellText(view, r, c);
    rows << cells.join('|');
  }
  return rows;
}

// Copies a bar set into a vector so that whole series can be compared with EXPECT_EQ.
std::vector<double> Values(QBarSet* set) {
  std::vector<double> values;
  for (int i = 0; i < set->count(); ++i) values.push_back(set->at(i));
  return values;
}

// Returns the labels of the first category axis in the given orientation, or an empty list when
// the chart has none there.
QStringList Categories(QChart* chart, Qt::Orientation orientation) {
  for (QAbstractAxis* axis : chart->axes(orientation)) {
    if (auto* categories = qobject_cast<QBarCategoryAxis*>(axis)) return categories->categories();
  }
  return {};
}

// Each test gets a fresh program and database. Orders are inserted before Open(), so the window
// loads them at startup.
class OverviewWindow : public ::testing::Test {
 protected:
  OverviewWindow() {
    // ntype 0 is the buying account and ntype 1 the selling one. The names must match the nicks
    // that Sold() and Bought() write.
    for (const auto& [type, name] : {std::pair{0, "采购01"}, std::pair{1, "鹿鸣小铺"}}) {
      db().Execute("insert into _Account(ntype,UserName,Password,remark) values (?,?,'','')",
                   {std::int64_t{type}, std::string(name)});
    }
    program.SetPara(para::kLastBuyer, "采购01");
    program.SetPara(para::kLastSeller, "鹿鸣小铺");
    program.SetPara(para::kLinkMode, "3");  // 收货人+手机号
  }
  // Any expected prompt that was never shown fails the test here, after the test body has run.
  ~OverviewWindow() override { program.prompter.Verify(); }
  Database& db() { return program.context().db(); }

  // Status 2 is the waiting, unshipped state the deadline tab counts. The mobile is derived from
  // the receiver, so a Bought() with the same receiver links to this order under link mode 3.
  void Sold(const char* order, double hoursAgo, const char* receiver, double amount,
            int status = 2) {
    test::InsertOrder(db(), Side::Sold,
                      OrderSpec{.sellerNick = "鹿鸣小铺",
                                .bizOrderId = order,
                                .dealtime = Ago(hoursAgo),
                                .receiverName = receiver,
                                .receiverMobile = std::string("mobile-") + receiver,
                                .tradeStatus = status,
                                .realPrice = amount});
  }
  // A supplier order is shipped (status 1, with a consign time) only when shippedHoursAgo is
  // given. Its ship time is hoursAgo minus shippedHoursAgo.
  void Bought(const char* order, const char* supplier, double hoursAgo,
              std::optional<double> shippedHoursAgo, const char* receiver, double amount) {
    test::InsertOrder(
        db(), Side::Bought,
        OrderSpec{
            .nick = "采购01",
            .sellerNick = supplier,
            .bizOrderId = order,
            .dealtime = Ago(hoursAgo),
            .consignTime = shippedHoursAgo ? std::optional(Ago(*shippedHoursAgo)) : std::nullopt,
            .receiverName = receiver,
            .receiverMobile = std::string("mobile-") + receiver,
            .tradeStatus = shippedHoursAgo ? 1 : 2,
            .realPrice = amount});
  }
  // The known orders: four waiting sold orders (1 h left, 2 h late, 18 h and 46 h left), one
  // shipped; their supplier orders from a slow, a fast and a middling shop.
  void KnownOrders() {
    // With the 48 h promise these are left with 1 h, -2 h, 18 h and 46 h. 3310005 is shipped
    // (status 1), so it is in no bucket but still counts for margin.
    Sold("3310001", 47, "张三", 120);
    Sold("3310002", 50, "李四", 99.5);
    Sold("3310003", 30, "王五", 60);
    Sold("3310004", 2, "赵六", 45);  // no supplier order: unlinked
    Sold("3310005", 20, "孙七", 80, 1);
    // Each supplier order is paired by receiver with a sold order: 张三 gives a margin of 120-70=50,
    // 李四 99.5-59.5=40, 王五 60-30=30 and 孙七 80-50=30.
    Bought("1900001", "慢货源", 46.5, std::nullopt, "张三", 70);
    Bought("1900002", "快货源", 49.5, 45.5, "李四", 59.5);
    Bought("1900003", "快货源", 29.5, 23.5, "王五", 30);
    Bought("1900004", "中速货源", 19.5, 1.5, "孙七", 50);
    // 周八 and 吴九 have no sold order, so they add only ship samples. 慢货源 shipped these in 60 h and
    // 70 h, and 1900001 is still waiting.
    Bought("1900005", "慢货源", 100, 40, "周八", 10);
    Bought("1900006", "慢货源", 120, 50, "吴九", 10);
  }

  // WaitForSetup must succeed before the window's lists and status labels are read.
  TfrmMain& Open() {
    TfrmMain& w = program.OpenWindow();
    EXPECT_TRUE(program.WaitForSetup());
    return w;
  }
  // The window is owned by OverviewCommand, not by the test, so reopening it returns the same
  // command's window.
  TfrmOverview& OpenOverview(TfrmMain& w) {
    test::Find<QAction>(w, "NOverview")->trigger();
    TfrmOverview* window = test::Of<OverviewCommand>(w)->Window();
    EXPECT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    return *window;
  }

  test::TestProgram program;
};

TEST_F(OverviewWindow, EachTabShowsTheKnownOrders) {
  KnownOrders();
  TfrmMain& w = Open();
  TfrmOverview& o = OpenOverview(w);
  EXPECT_EQ(test::Find<QLabel>(o, "_OverviewScope")->text(),
            QStringLiteral("卖家账号: 鹿鸣小铺    买家账号: 采购01    关联值: 收货人+手机号"));
  // 48 h is the promise when none is stored. The bucket arithmetic below depends on it.
  EXPECT_EQ(test::Find<QSpinBox>(o, "_PromiseHours")->value(), 48);

  // 发货时效: one order in each bucket, the late one and the one due within 6 h listed.
  QChart* deadlines = test::Find<QChartView>(o, "_DeadlineChart")->chart();
  ASSERT_EQ(deadlines->series().size(), 1);
  auto* buckets = qobject_cast<QAbstractBarSeries*>(deadlines->series()[0]);
  ASSERT_NE(buckets, nullptr);
  // The order is 6 小时内 (3310001, 1 h), 6–24 (3310003, 18 h), over 24 (3310004, 46 h) and late
  // (3310002, -2 h), matching the axis below.
  EXPECT_EQ(Values(buckets->barSets()[0]), (std::vector<double>{1, 1, 1, 1}));
  EXPECT_EQ(Categories(deadlines, Qt::Horizontal),
            (QStringList{"6 小时内", "6–24 小时", "24 小时以上", "已超时"}));
  QTableView* urgent = test::Find<QTableView>(o, "_DeadlineList");
  // Only the late order and the one due within 6 h are listed, with the least time left first: -2
  // h before 1 h.
  ASSERT_EQ(urgent->model()->rowCount(), 2);
  EXPECT_EQ(CellText(urgent, 0, 0), "3310002");
  EXPECT_NEAR(CellText(urgent, 0, 3).toDouble(), -2, 0.1);
  // Columns 4 to 6 come from the linked supplier order, so the late order shows a supplier that
  // has already shipped.
  EXPECT_EQ(CellText(urgent, 0, 4) + "|" + CellText(urgent, 0, 5) + "|" + CellText(urgent, 0, 6),
            QStringLiteral("1900002|快货源|已发货"));
  EXPECT_EQ(CellText(urgent, 1, 0), "3310001");
  EXPECT_EQ(CellText(urgent, 1, 1), QStringLiteral("张三"));
  EXPECT_NEAR(CellText(urgent, 1, 3).toDouble(), 1, 0.1);
  EXPECT_EQ(CellText(urgent, 1, 4) + "|" + CellText(urgent, 1, 5) + "|" + CellText(urgent, 1, 6),
            QStringLiteral("1900001|慢货源|未发货"));

  // 供应商: the slowest on top of the chart (a horizontal chart draws its first category at the
  // bottom), every supplier in the table slowest first.
  QTabWidget* tabs = test::Find<QTabWidget>(o, "_OverviewTabs");
  tabs->setCurrentIndex(1);
  QChart* suppliers = test::Find<QChartView>(o, "_SupplierChart")->chart();
  ASSERT_EQ(suppliers->series().size(), 1);
  auto* medians = qobject_cast<QHorizontalBarSeries*>(suppliers->series()[0]);
  ASSERT_NE(medians, nullptr);
  // Categories are sorted by ascending median, so the slowest, drawn last, lands on top.
  EXPECT_EQ(Categories(suppliers, Qt::Vertical), (QStringList{"快货源", "中速货源", "慢货源"}));
  // The medians are 快货源 {4, 6} → 5, 中速货源 {18} → 18 and 慢货源 {60, 70} → 65. The unshipped order adds
  // no sample.
  EXPECT_EQ(Values(medians->barSets()[0]), (std::vector<double>{5, 18, 65}));
  // The 90% figure interpolates linearly: 60+0.9×10=69.0 and 4+0.9×2=5.8. Both of 慢货源's shipments
  // took longer than 48 h, giving 100.0%. Its one unshipped order is also the one to chase.
  EXPECT_EQ(Rows(test::Find<QTableView>(o, "_SupplierList")),
            (QStringList{QStringLiteral("慢货源|3|65.0|69.0|100.0%|1|1"),
                         QStringLiteral("中速货源|1|18.0|18.0|0.0%|0|0"),
                         QStringLiteral("快货源|2|5.0|5.8|0.0%|0|0")}));

  // 毛利: every day of the sold list's range; the linked orders' margins on their deal days.
  std::map<QString, std::vector<double>> byDay;  // linked, unlinked, margin
  // Builds the expected per-day linked count, unlinked count and margin sum, keyed by the deal
  // date.
  auto add = [&byDay](double hoursAgo, bool linked, double margin) {
    // The first ten characters of the stored time are its yyyy-MM-dd date.
    std::vector<double>& d = byDay[QString::fromStdString(Ago(hoursAgo)).left(10)];
    d.resize(3);
    d[linked ? 0 : 1] += 1;
    d[2] += margin;
  };
  add(47, true, 50);
  add(50, true, 40);
  add(30, true, 30);
  add(2, false, 0);
  add(20, true, 30);
  std::vector<double> linked, unlinked, margins;
  QStringList days;
  QStringList rows;
  // Eight days, from seven days ago through today inclusive. Days with no orders give zero rows.
  for (QDate day = QDate::currentDate().addDays(-7); day <= QDate::currentDate();
       day = day.addDays(1)) {
    const std::vector<double> d = byDay.count(day.toString("yyyy-MM-dd"))
                                      ? byDay[day.toString("yyyy-MM-dd")]
                                      : std::vector<double>{0, 0, 0};
    linked.push_back(d[0]);
    unlinked.push_back(d[1]);
    margins.push_back(d[2]);
    days << day.toString("MM-dd");
    // arg(double) with default formatting prints 1 as "1", while the margin is fixed to two
    // decimals, as in "50.00".
    rows << QStringLiteral("%1|%2|%3|0|%4")
                .arg(day.toString("yyyy-MM-dd"))
                .arg(d[0])
                .arg(d[1])
                .arg(d[2], 0, 'f', 2);
  }
  tabs->setCurrentIndex(2);
  QChart* margin = test::Find<QChartView>(o, "_MarginChart")->chart();
  // The first series is the stacked linked/unlinked counts and the second is the margin line
  // sharing its axis.
  ASSERT_EQ(margin->series().size(), 2);
  auto* counts = qobject_cast<QStackedBarSeries*>(margin->series()[0]);
  auto* line = qobject_cast<QLineSeries*>(margin->series()[1]);
  ASSERT_TRUE(counts && line);
  EXPECT_EQ(Categories(margin, Qt::Horizontal), days);
  EXPECT_EQ(Values(counts->barSets()[0]), linked);
  EXPECT_EQ(Values(counts->barSets()[1]), unlinked);
  std::vector<double> drawn;
  for (const QPointF& p : line->points()) drawn.push_back(p.y());
  EXPECT_EQ(drawn, margins);
  QStringList shown;
  for (const QString& row : Rows(test::Find<QTableView>(o, "_MarginList"))) {
    const QStringList cells = row.split('|');
    // Keeps date, linked, unlinked, 金额不全 and margin. The sales and purchase amounts are not
    // compared.
    shown << QStringList{cells[0], cells[1], cells[2], cells[3], cells[6]}.join('|');
  }
  // The sums row: 4 linked, 1 unlinked, and 50+40+30+30=150.00.
  rows << QStringLiteral("合计|4|1|0|150.00");
  EXPECT_EQ(shown, rows);
  EXPECT_EQ(test::Find<QLabel>(o, "_MarginTotal")->text(),
            QStringLiteral("毛利合计 150.00 元 (已关联 4 单; 未关联 1 单未计入)"));
}

TEST_F(OverviewWindow, ShopNicksShowAsTheyAreWritten) {
  // The chart's labels take markup: a nick is shown as its text, not as what it would draw.
  Bought("1900001", "<img src=x.png><b>义乌</b>店", 20, 10, "张三", 10);
  TfrmMain& w = Open();
  TfrmOverview& o = OpenOverview(w);
  test::Find<QTabWidget>(o, "_OverviewTabs")->setCurrentIndex(1);
  // The axis label gets the nick with its markup escaped, while the table cell below keeps the raw
  // text.
  EXPECT_EQ(Categories(test::Find<QChartView>(o, "_SupplierChart")->chart(), Qt::Vertical),
            QStringList{"&lt;img src=x.png&gt;&lt;b&gt;义乌&lt;/b&gt;店"});
  EXPECT_EQ(CellText(test::Find<QTableView>(o, "_SupplierList"), 0, 0),
            QStringLiteral("<img src=x.png><b>义乌</b>店"));
}

TEST_F(OverviewWindow, DoubleClickSelectsTheOrderInTheSoldList) {
  KnownOrders();
  TfrmMain& w = Open();
  TfrmOverview& o = OpenOverview(w);
  QTableView* urgent = test::Find<QTableView>(o, "_DeadlineList");
  auto doubleClick = [urgent](int row) {
    // Column 1, the receiver, is clicked so that the click lands on a data cell.
    const QRect cell = urgent->visualRect(urgent->model()->index(row, 1));
    // A double click is a click and a second press the view takes as its double.
    QTest::mouseClick(urgent->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(urgent->viewport(), Qt::LeftButton, {}, cell.center());
  };
  ListsController* lists = test::Of<ListsController>(w);
  // Row 1 is 3310001, the order with 1 h left, since the late order sorts first.
  doubleClick(1);
  const std::vector<int> selected = lists->SelectedRows(Side::Sold);
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(lists->Model(Side::Sold).text(selected[0], col::kOrderId), "3310001");

  // An order the sold list does not show (its status box is off) cannot be selected there.
  test::StatusBox(w, Side::Sold, 2)->setChecked(false);
  // The status box alone does not reload the list. Without the refresh, 3310002 would still be in
  // the model.
  lists->RefreshData(Side::Sold);
  // Scripted before the click. The prompter's verification fails if the double click does not
  // produce this message.
  program.prompter.ExpectInform(
      kTip, Icon::Information,
      QStringLiteral("已卖出的宝贝中没有订单 3310002, 请检查列表的筛选条件后刷新."));
  doubleClick(0);
}

TEST_F(OverviewWindow, ThePromiseIsKeptAndMovesTheWarning) {
  KnownOrders();
  // An interrupted shipment's notice stays beside the deadline warning.
  ShipAttempt attempt;
  // A journal entry begun and never finished is what the notice reports as one interrupted
  // attempt.
  attempt.way = ShipWay::Web;
  attempt.sellerNick = "鹿鸣小铺";
  attempt.orderId = "3319999";
  ShipJournal(db()).Begin(attempt);
  TfrmMain& w = Open();
  QLabel* journal = test::Find<QLabel>(w, "_NoticeStatus");
  QLabel* deadline = test::Find<QLabel>(w, "_DeadlineStatus");
  EXPECT_EQ(journal->text(), InterruptedAttemptsNotice(1));
  EXPECT_FALSE(journal->isHidden());
  // The two are 3310001 (1 h left) and the late 3310002. The warning counts the same orders the
  // deadline list shows.
  EXPECT_EQ(deadline->text(), QStringLiteral("2 单即将超过承诺发货时间"));
  EXPECT_FALSE(deadline->isHidden());
  // Checked again every ten minutes.
  const QTimer& timer = test::Of<OverviewCommand>(w)->TimerDeadlines;
  EXPECT_TRUE(timer.isActive());
  // Ten minutes in milliseconds: 10×60×1000 = 600000.
  EXPECT_EQ(timer.interval(), 10 * 60 * 1000);

  TfrmOverview& o = OpenOverview(w);
  // 31 hours: the order of 30 hours ago is due within one.
  auto* promise = test::Find<QSpinBox>(o, "_PromiseHours");
  promise->setValue(31);
  EXPECT_EQ(program.Para(KeyOf(Setting::PromiseHours)), "31");
  // At 31 h, 3310001 and 3310002 are late and 3310003 has 1 h left. 3310004 still has 29 h, so the
  // count is 3.
  EXPECT_EQ(deadline->text(), QStringLiteral("3 单即将超过承诺发货时间"));
  EXPECT_EQ(test::Find<QTableView>(o, "_DeadlineList")->model()->rowCount(), 3);
  EXPECT_EQ(journal->text(), InterruptedAttemptsNotice(1));
  promise->setValue(200);
  // With a 200 h promise no waiting order is due, so the label hides. The journal notice is
  // unaffected.
  EXPECT_TRUE(deadline->isHidden());
  EXPECT_FALSE(journal->isHidden());
  // The next opening starts from the stored promise.
  o.close();
  // The spin box value is written to the settings on change, which is why the reopened window
  // reads 200.
  EXPECT_EQ(OpenOverview(w).findChild<QSpinBox*>("_PromiseHours")->value(), 200);
}

TEST_F(OverviewWindow, EachTabExportsItsPictureAndItsTable) {
  KnownOrders();
  TfrmMain& w = Open();
  TfrmOverview& o = OpenOverview(w);
  // Exports go into the test program's own folder, so each run writes fresh files.
  const QString folder = QString::fromStdString(program.folder().string());
  struct Export {
    int tab;
    const char* image;
    const char* csv;
    const char* list;
    const char* firstLine;
  };
  const Export exports[] = {
      {0, "_DeadlineExportImage", "_DeadlineExportCsv", "_DeadlineList",
       "订单号(卖),收货人,成交日期,剩余时间(小时),订单号(买),卖家昵称,供应商发货"},
      {1, "_SupplierExportImage", "_SupplierExportCsv", "_SupplierList",
       "卖家昵称,订单数,发货时间中位数(小时),发货时间90%分位(小时),超时发货比例,未发货,需催发"},
      {2, "_MarginExportImage", "_MarginExportCsv", "_MarginList",
       "日期,已关联订单,未关联订单,金额不全,销售额,进货额,毛利"},
  };
  for (const Export& e : exports) {
    test::Find<QTabWidget>(o, "_OverviewTabs")->setCurrentIndex(e.tab);
    // One base name per tab: 概览0, 概览1 and 概览2.
    const QString base = folder + QStringLiteral("/概览%1").arg(e.tab);
    program.prompter.ExpectSaveFile(base);  // the extension is added
    program.prompter.ExpectInform(kTip, Icon::Information, QStringLiteral("完成图片导出,请确认."));
    QTest::mouseClick(test::Find<QPushButton>(o, e.image), Qt::LeftButton);
    const QImage picture(base + ".png");
    EXPECT_FALSE(picture.isNull()) << e.image;
    EXPECT_GT(picture.width(), 300);

    program.prompter.ExpectSaveFile(base + ".csv");
    program.prompter.ExpectInform(kTip, Icon::Information, QStringLiteral("完成数据导出,请确认."));
    QTest::mouseClick(test::Find<QPushButton>(o, e.csv), Qt::LeftButton);
    const std::string text = GbkToUtf8(test::ReadFileBytes((base + ".csv").toStdString()));
    // The file is GBK on disk and is converted before comparing. Lines end with CRLF.
    EXPECT_TRUE(text.starts_with(std::string(e.firstLine) + "\r\n")) << text.substr(0, 200);
    // A line for each row of the table, the margin's sums included.
    const auto lines = std::count(text.begin(), text.end(), '\n');
    // Header plus one line per model row, so the margin file includes its 合计 line.
    EXPECT_EQ(lines, 1 + test::Find<QTableView>(o, e.list)->model()->rowCount()) << e.csv;
  }
  const std::string suppliers =
      GbkToUtf8(test::ReadFileBytes((folder + "/概览1.csv").toStdString()));
  // The CRLFs on both sides make sure this is a whole line, matching the 慢货源 table row.
  EXPECT_NE(suppliers.find("\r\n慢货源,3,65.0,69.0,100.0%,1,1\r\n"), std::string::npos);
}

// The README's pictures: DOVECART_OVERVIEW_SHOTS=<folder> writes each tab of a shop's week.
TEST_F(OverviewWindow, Screenshots) {
  const QString folder = qEnvironmentVariable("DOVECART_OVERVIEW_SHOTS");
  // Without the variable, the test is reported as skipped rather than passed.
  if (folder.isEmpty()) GTEST_SKIP() << "DOVECART_OVERVIEW_SHOTS names no folder";
  const char* const receivers[] = {"王伟", "李芳", "张娜", "刘秀英", "陈敏", "杨静",
                                   "黄丽", "赵强", "吴磊", "周军",   "徐丽", "孙涛"};
  const char* const suppliers[] = {"义乌源头工厂店", "杭州四季青直营", "广州十三行批发",
                                   "南通家纺厂家",   "深圳数码优选",   "东莞玩具批发"};
  const double speed[] = {62, 14, 30, 22, 8, 40};  // each supplier's usual ship hours
  int n = 0;
  for (int day = 0; day < 8; ++day) {
    // Orders per day run 5, 6, 7, 8, 9, 10, 5, 6, which is 56 in all before the three extra
    // orders.
    const int orders = 5 + (day * 7) % 6;
    for (int k = 0; k < orders; ++k, ++n) {
      const double ago = day * 24 + 3 + (k * 5.3);
      const char* receiver = receivers[n % 12];
      const std::string who = receiver + std::to_string(n);
      // Since 7 ≡ 1 mod 6, this equals n % 6, so suppliers rotate in order.
      const int s = (n * 7) % 6;
      const double price = 39 + (n * 17) % 120;
      // Orders under 60 h old stay waiting, except every fourth, so the deadline tab has both
      // waiting and shipped orders.
      const bool waiting = ago < 60 && n % 4 != 0;
      test::InsertOrder(db(), Side::Sold,
                        OrderSpec{.sellerNick = "鹿鸣小铺",
                                  .bizOrderId = std::to_string(3312890456083700000LL + n * 7919),
                                  .dealtime = Ago(ago),
                                  .receiverName = who,
                                  .receiverMobile = std::to_string(13800000000LL + n * 37),
                                  .tradeStatus = waiting ? 2 : 1,
                                  .realPrice = price + 0.5 * (n % 3)});
      if (n % 9 == 5) continue;  // bought elsewhere: unlinked
      // The factor steps 0.6, 0.8, 1.0, 1.2, 1.4 every six orders. For n=0 that gives 62×0.6=37.2
      // h, with ago 3 h, so it is not shipped yet.
      const double shipAfter = speed[s] * (0.6 + 0.2 * ((n / 6) % 5));
      const bool shipped = ago - 0.5 - shipAfter > 0;
      test::InsertOrder(db(), Side::Bought,
                        OrderSpec{.nick = "采购01",
                                  .sellerNick = suppliers[s],
                                  .bizOrderId = std::to_string(2190456083700000LL + n * 6007),
                                  .dealtime = Ago(ago - 0.5),
                                  .consignTime = shipped ? std::optional(Ago(ago - 0.5 - shipAfter))
                                                         : std::nullopt,
                                  .receiverName = who,
                                  .receiverMobile = std::to_string(13800000000LL + n * 37),
                                  .tradeStatus = shipped ? 1 : 2,
                                  .realPrice = price * 0.62 + 6});
    }
  }
  // Orders near the promise whose supplier has not shipped: the ones to chase.
  for (const auto& [ago, supplier] : {std::pair{45.5, 0}, std::pair{44.0, 5}, std::pair{50.0, 0}}) {
    // The same n-based receiver and mobile on both inserts links each pair. n keeps counting so
    // ids stay unique.
    const std::string who = receivers[n % 12] + std::to_string(n);
    const std::string mobile = std::to_string(13900000000LL + n);
    test::InsertOrder(db(), Side::Sold,
                      OrderSpec{.sellerNick = "鹿鸣小铺",
                                .bizOrderId = std::to_string(3312890456083700000LL + n * 7919),
                                .dealtime = Ago(ago),
                                .receiverName = who,
                                .receiverMobile = mobile,
                                .realPrice = 88});
    test::InsertOrder(db(), Side::Bought,
                      OrderSpec{.nick = "采购01",
                                .sellerNick = suppliers[supplier],
                                .bizOrderId = std::to_string(2190456083700000LL + n * 6007),
                                .dealtime = Ago(ago - 0.5),
                                .receiverName = who,
                                .receiverMobile = mobile,
                                .realPrice = 52});
    ++n;
  }
  TfrmMain& w = Open();
  TfrmOverview& o = OpenOverview(w);
  // A fixed size makes the pictures the same from run to run.
  o.resize(1024, 690);
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&o));
  QDir().mkpath(folder);
  const char* const names[] = {"overview-deadlines.png", "overview-suppliers.png",
                               "overview-margin.png"};
  for (int tab = 0; tab < 3; ++tab) {
    test::Find<QTabWidget>(o, "_OverviewTabs")->setCurrentIndex(tab);
    QCoreApplication::processEvents();  // the chart lays itself out for its new size
    EXPECT_TRUE(o.grab().save(folder + "/" + names[tab]));
  }
}

// Against the simulated marketplace, the API way: the warning goes once the order has shipped.
class OverviewShipping : public test::MarketplaceTest {
 protected:
  // ApiWay "1" makes shipping go through the marketplace API instead of the web way.
  void SetUp() override {
    MarketplaceTest::SetUp();
    prog.SetPara(KeyOf(Setting::ApiWay), "1");
  }
  // Checks that every scripted prompt was shown.
  void TearDown() override { prog.prompter.Verify(); }

  // The shop's seller account, authorised for the demo key as its main account.
  void AddSeller() {
    // The account's appkey is the demo pair's first key, and the marketplace authorises the shop
    // for it.
    const ApiCredentials pairs = DemoApiCredentials();
    AccountRow row;
    row.ntype = 1;
    row.userName = kShop;
    row.password = EncipherAccountPassword(prog.context().store.keys, kShop, std::string("x"));
    row.appkey = pairs.appKeyA;
    std::string page;
    // The page returned through the pointer is printed on failure to show why no session came
    // back.
    const auto tokens = market_->Authorize(kShop, "luming#shop1", row.appkey, &page);
    ASSERT_FALSE(tokens.session.empty()) << page.substr(0, 300);
    row.session = tokens.session;
    row.refreshToken = tokens.refreshToken;
    // Saved with session and refresh token, so the API shipment can authenticate as this shop.
    SaveAccount(prog.context().db(), row);
    prog.SetPara(KeyOf(Setting::LastSeller), kShop);
  }

  const std::string kShop = "鹿鸣小铺";
};

TEST_F(OverviewShipping, TheWarningGoesOnceTheOrderHasShipped) {
  AddSeller();
  const std::vector<QString> paid = PaidOrders(kShop);
  // Two paid orders are needed, one urgent and one not.
  ASSERT_GE(paid.size(), 2u);
  // Two paid orders: one due within the hour, one with a day and more to go.
  for (const auto& [order, hoursAgo] : {std::pair{paid[0], 47.0}, std::pair{paid[1], 10.0}}) {
    // The logistics ids differ only in the last digit, "1" for the 47 h order and "0" for the 10 h
    // one.
    test::InsertOrder(prog.context().db(), Side::Sold,
                      OrderSpec{.sellerNick = kShop,
                                .bizOrderId = order.toStdString(),
                                .dealtime = Ago(hoursAgo),
                                .logisticsType = "快递",
                                .logisticsCompany = "顺丰速运",
                                .logisticsId = "SF770000000001" + std::to_string(hoursAgo > 20),
                                .tradeStatus = 2});
  }
  TfrmMain& w = Open();
  QLabel* deadline = test::Find<QLabel>(w, "_DeadlineStatus");
  // Under the default 48 h promise only the 47 h order, with 1 h left, is counted. The 10 h order
  // has 38 h to go.
  EXPECT_EQ(deadline->text(), QStringLiteral("1 单即将超过承诺发货时间"));
  EXPECT_FALSE(deadline->isHidden());

  // Only the urgent order ships.
  OrderListModel& rows = test::Of<ListsController>(w)->Model(Side::Sold);
  ASSERT_EQ(rows.rowCount(), 2);
  for (int r = 0; r < rows.rowCount(); ++r) {
    // Only the urgent order is checked, so the batch confirmation reports one order.
    rows.setChecked(r, rows.text(r, col::kOrderId) == paid[0]);
  }
  prog.prompter.ExpectAsk(kTip, Icon::Question, "是否开始执行批量发货?  (订单数:1)", true);
  prog.prompter.ExpectInform(kTip, Icon::Information, "完成批量发货，请确认.");
  QTest::mouseClick(test::Find<QToolButton>(w, "_Send"), Qt::LeftButton);
  // The run is finished when all prompts have shown, the upload timer has stopped and the process
  // panel is hidden. The wait is capped at 60 s.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return prog.prompter.AllShown() && !test::Of<ShippingRun>(w)->TimerUpload.isActive() &&
               test::Find<QFrame>(w, "_ProcessPanel")->isHidden();
      },
      60000));
  // The marketplace recorded exactly one shipment.
  EXPECT_EQ(market_->State()["shipments"].toArray().size(), 1);
  // Once its only counted order has shipped, the label hides and clears its text.
  EXPECT_TRUE(deadline->isHidden());
  EXPECT_EQ(deadline->text(), QString());
}

}  // namespace
}  // namespace dovecart
