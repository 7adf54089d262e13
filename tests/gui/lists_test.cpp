// The two order lists in the real main window, offscreen, over a real database file: loading,
// linking, colours, sorting, cancel and failure, and the list commands with a scripted prompter.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "app/MainWindow.h"
#include "lists/ListsController.h"
#include "store/Settings.h"
#include "support/OrderDb.h"
#include "support/TestProgram.h"
#include "support/Widgets.h"

namespace dovecart {
namespace {

using test::OrderSpec;
using Icon = Prompter::Icon;

// Catches the addresses the program asks the system to open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  UrlCatcher() {
    QDesktopServices::setUrlHandler("http", this, "Open");
    QDesktopServices::setUrlHandler("https", this, "Open");
  }
  ~UrlCatcher() override {
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
  }
  QStringList urls;
 public slots:
  void Open(const QUrl& url) { urls << url.toString(QUrl::FullyEncoded); }
};

class ListsWindowTest : public ::testing::Test {
 protected:
  ListsWindowTest() {
    // The chosen accounts; the account pickers, where installed, choose the same ones.
    for (const auto& [type, name] : {std::pair{0, "buyer"}, std::pair{1, "shop"}}) {
      db().Execute("insert into _Account(ntype,UserName,Password,remark) values (?,?,'','')",
                   {std::int64_t{type}, std::string(name)});
    }
    program.SetPara(para::kLastBuyer, "buyer");
    program.SetPara(para::kLastSeller, "shop");
    TLOGIN& login = program.context().login;
    login.User_SRC = login.Nick_SRC = "buyer";
    login.User_OBJ = login.Nick_OBJ = "shop";
  }
  ~ListsWindowTest() override { program.prompter.Verify(); }

  TfrmMain& Open() {
    TfrmMain& w = program.OpenWindow();
    EXPECT_TRUE(program.WaitForSetup());
    lists = test::Of<ListsController>(w);
    EXPECT_NE(lists, nullptr);
    return w;
  }
  Database& db() { return program.context().db(); }

  // Orders of today, each a second newer than the one before (the lists show newest first).
  std::string Now() {
    return QDate::currentDate().toString("yyyy-MM-dd").toStdString() +
           QString(" 08:%1:%2")
               .arg(clock_ / 60, 2, 10, QChar('0'))
               .arg(clock_ % 60, 2, 10, QChar('0'))
               .toStdString();
  }
  std::int64_t Sold(OrderSpec o) {
    if (!o.sellerNick) o.sellerNick = "shop";
    if (!o.dealtime) o.dealtime = Now();
    ++clock_;
    return test::InsertOrder(db(), Side::Sold, o);
  }
  std::int64_t Bought(OrderSpec o) {
    if (!o.nick) o.nick = "buyer";
    if (!o.dealtime) o.dealtime = Now();
    ++clock_;
    return test::InsertOrder(db(), Side::Bought, o);
  }

  QStringList Texts(Side side, int index) {
    QStringList out;
    OrderListModel& m = lists->Model(side);
    for (int r = 0; r < m.rowCount(); ++r) out << m.text(r, index);
    return out;
  }
  void Select(Side side, std::initializer_list<int> rows) {
    QTableView* view = lists->View(side);
    view->clearSelection();
    for (int r : rows) {
      view->selectionModel()->select(view->model()->index(r, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  void Popup(Side side, const char* name) {
    const QString prefix = side == Side::Sold ? "PopupObject" : "PopupSource";
    auto* action = window().findChild<QAction*>(prefix + name);
    ASSERT_NE(action, nullptr) << name;
    ASSERT_TRUE(action->isEnabled()) << name;
    action->trigger();
  }
  QString Total(Side side) { return test::TotalLabel(window(), side)->text(); }
  TfrmMain& window() { return *program.window(); }
  QColor Foreground(Side side, int row, int column) {
    auto& m = lists->Model(side);
    return m.data(m.index(row, column), Qt::ForegroundRole).value<QColor>();
  }

  test::TestProgram program;
  ListsController* lists = nullptr;
  int clock_ = 0;
};

// Captions of a menu's items, "—" for a separator, submenus by their title.
QStringList Shape(const QMenu* menu) {
  QStringList out;
  for (const QAction* a : menu->actions()) out << (a->isSeparator() ? QString("—") : a->text());
  return out;
}

TEST_F(ListsWindowTest, SetupLoadsBothListsLinkedColouredAndChecked) {
  program.SetPara(para::kLinkMode, "3");
  // Two bought orders for the same receiver (of another account, status and date: all count).
  Bought({.nick = "someone else",
          .dealtime = "2020-01-01 00:00:00",
          .logisticsType = "快递",
          .logisticsCompany = "顺丰速运",
          .logisticsId = "SF1",
          .receiverName = "张三",
          .receiverMobile = "13800000001",
          .tradeStatus = 5});
  Bought({.bizOrderId = "B2",
          .logisticsId = "YT2",
          .receiverName = "张三",
          .receiverMobile = "13800000001",
          .tradeStatus = 1,
          .realPrice = 9.5});
  // Linked to a bought order that names a courier but has no tracking number yet.
  Bought({.bizOrderId = "B3",
          .logisticsCompany = "中通快递",
          .receiverName = "王五",
          .receiverMobile = "137",
          .tradeStatus = 2});
  Sold({.bizOrderId = "S3", .receiverName = "王五", .receiverMobile = "137"});
  Sold({.bizOrderId = "S-unlinked", .receiverName = "李四", .receiverMobile = "139"});
  Sold({.bizOrderId = "S1",
        .receiverName = "张三",
        .receiverMobile = "13800000001",
        .realPrice = 12.345});
  TfrmMain& w = Open();

  // Bought list: only "卖家已发货" is ticked at start; shipped rows are navy.
  EXPECT_EQ(Texts(Side::Bought, col::kOrderId), QStringList{"B2"});
  EXPECT_EQ(Total(Side::Bought), "当前显示: 共 1 项");
  EXPECT_EQ(Foreground(Side::Bought, 0, 3), QColor(0, 0, 128));
  EXPECT_EQ(lists->Model(Side::Bought).text(0, col::kRealPrice), "9.50");

  // Sold list, mode 3: one row per partner, ready rows checked and red, the unmatched once.
  OrderListModel& sold = lists->Model(Side::Sold);
  ASSERT_EQ(sold.rowCount(), 4);
  EXPECT_EQ(Total(Side::Sold), "当前显示: 共 4 项");
  EXPECT_EQ(Texts(Side::Sold, col::kOrderId), (QStringList{"S1", "S1", "S-unlinked", "S3"}));
  QStringList tracking = Texts(Side::Sold, col::kTrackingId).mid(0, 2);
  tracking.sort();
  EXPECT_EQ(tracking, (QStringList{"SF1", "YT2"}));
  EXPECT_TRUE(sold.isChecked(0) && sold.isChecked(1));
  EXPECT_FALSE(sold.isChecked(2) || sold.isChecked(3));
  EXPECT_EQ(sold.GetItemIndex(), 0);
  EXPECT_EQ(sold.GetItemCount(), 2);
  EXPECT_EQ(Foreground(Side::Sold, 0, 12), QColor(255, 0, 0));
  // Values of the linked bought order are navy; empty ones and the order's own stay black.
  EXPECT_EQ(Foreground(Side::Sold, 3, 9), QColor(0, 0, 128));
  EXPECT_EQ(Foreground(Side::Sold, 3, 10), QColor(0, 0, 0));
  EXPECT_EQ(Foreground(Side::Sold, 3, 3), QColor(0, 0, 0));
  EXPECT_EQ(sold.data(sold.index(2, 0), Qt::BackgroundRole).value<QColor>(), QColor(255, 240, 240));
  EXPECT_EQ(sold.text(0, col::kRealPrice), "12.35");
  // Columns: the ship time and uniqid hidden on the sold list, amounts right-aligned.
  QTableView* view = lists->View(Side::Sold);
  EXPECT_TRUE(view->isColumnHidden(7));
  EXPECT_TRUE(view->isColumnHidden(17));
  EXPECT_FALSE(view->isColumnHidden(18));
  EXPECT_EQ(view->columnWidth(11), 200);
  EXPECT_EQ(sold.headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), "订单号(买)");
  EXPECT_EQ(sold.headerData(18, Qt::Horizontal, Qt::DisplayRole).toString(), "识别码");
  EXPECT_TRUE(sold.data(sold.index(0, 5), Qt::TextAlignmentRole).value<Qt::Alignment>() &
              Qt::AlignRight);
  EXPECT_FALSE(lists->View(Side::Bought)->isColumnHidden(7));

  // "仅显关联" drops the unmatched order.
  ASSERT_TRUE(test::Find<QCheckBox>(w, "_Join")->isVisible());
  QTest::mouseClick(test::Find<QCheckBox>(w, "_Join"), Qt::LeftButton);
  EXPECT_EQ(Texts(Side::Sold, col::kOrderId), (QStringList{"S1", "S1", "S3"}));
  EXPECT_EQ(Total(Side::Sold), "当前显示: 共 3 项");

  // "不使用关联": the sold orders' own (empty) courier columns, nothing checked, mode stored.
  test::Find<QComboBox>(w, "_Uniqid")->setFocus();
  QTest::keyClick(test::Find<QComboBox>(w, "_Uniqid"), Qt::Key_Home);
  EXPECT_FALSE(test::Find<QCheckBox>(w, "_Join")->isVisible());
  EXPECT_EQ(program.Para(para::kLinkMode), "0");
  EXPECT_EQ(Texts(Side::Sold, col::kOrderId), (QStringList{"S1", "S-unlinked", "S3"}));
  EXPECT_EQ(Texts(Side::Sold, col::kTrackingId), (QStringList{"", "", ""}));
  EXPECT_EQ(sold.GetItemIndex(), -1);
  EXPECT_EQ(Foreground(Side::Sold, 0, 12), QColor(0, 0, 0));
  EXPECT_EQ(Foreground(Side::Sold, 2, 9), QColor(0, 0, 0));
}

// Cell texts come from pages and files: their tooltips show them as written, never as markup.
TEST_F(ListsWindowTest, CellToolTipsShowTheTextAsWritten) {
  const std::string addr = "<img src=\"file:///etc/x.png\"><b>北京</b> & 朝阳";
  Sold({.bizOrderId = "<i>S1</i>", .addr = addr});
  Open();
  OrderListModel& m = lists->Model(Side::Sold);
  ASSERT_EQ(m.rowCount(), 1);
  int empty = 0;
  for (int column = 0; column < m.columnCount(); ++column) {
    const QString shown = m.data(m.index(0, column), Qt::DisplayRole).toString();
    const QVariant tip = m.data(m.index(0, column), Qt::ToolTipRole);
    EXPECT_EQ(test::ShownToolTip(tip.toString()), shown) << column;
    // An empty cell has no tooltip.
    EXPECT_EQ(tip.isValid(), !shown.isEmpty()) << column;
    empty += shown.isEmpty();
  }
  EXPECT_GT(empty, 0);
  EXPECT_EQ(m.text(0, col::kAddr), QString::fromStdString(addr));
  EXPECT_EQ(m.text(0, col::kOrderId), "<i>S1</i>");
}

// A 19-digit order number in a 110 px column keeps its last digits in view (elided in the
// middle) and its whole text in the tooltip; widths the user drags stay after a restart, per
// list, and hidden columns stay hidden.
TEST_F(ListsWindowTest, OrderNumbersShowTheirEndAndColumnWidthsSurviveARestart) {
  const QString number = "3912345678901234567";
  Sold({.bizOrderId = number.toStdString(), .bizOrderIdFk = "2912345678901234567"});
  Open();
  QTableView* sold = lists->View(Side::Sold);
  QTableView* bought = lists->View(Side::Bought);
  ASSERT_EQ(lists->Model(Side::Sold).rowCount(), 1);
  for (QTableView* view : {sold, bought}) {
    EXPECT_EQ(view->columnWidth(3), 110);
    EXPECT_EQ(view->columnWidth(4), 110);
    EXPECT_EQ(view->horizontalHeader()->sectionResizeMode(3), QHeaderView::Interactive);
  }
  // What the delegate paints: the view's elide mode in the column's width less its margins.
  const QString shown = QFontMetrics(sold->font())
                            .elidedText(number, sold->textElideMode(), sold->columnWidth(3) - 8);
  EXPECT_NE(shown, number) << "the number fits; the test needs one that does not";
  EXPECT_TRUE(shown.endsWith("4567")) << shown.toStdString();
  EXPECT_TRUE(shown.startsWith("39")) << shown.toStdString();
  const QModelIndex cell = lists->Model(Side::Sold).index(0, 3);
  EXPECT_EQ(test::ShownToolTip(cell.data(Qt::ToolTipRole).toString()), number);

  // The user drags the sold list's order column wider and the bought list's address narrower.
  sold->horizontalHeader()->resizeSection(3, 170);
  bought->horizontalHeader()->resizeSection(11, 150);
  program.OpenWindow();
  lists = test::Of<ListsController>(window());
  // The widths must also outlast the set-up's loading of the lists.
  ASSERT_TRUE(QTest::qWaitFor([&] { return lists->Model(Side::Sold).rowCount() == 1; }));
  sold = lists->View(Side::Sold);
  bought = lists->View(Side::Bought);
  EXPECT_EQ(sold->columnWidth(3), 170);
  EXPECT_EQ(sold->columnWidth(4), 110);
  EXPECT_EQ(bought->columnWidth(3), 110);
  EXPECT_EQ(bought->columnWidth(11), 150);
  EXPECT_EQ(sold->columnWidth(11), 200);
  EXPECT_TRUE(sold->isColumnHidden(7));  // "发货时间" of the sold list
}

TEST_F(ListsWindowTest, KeywordAndStatusFiltersFromTheWindow) {
  Sold({.bizOrderId = "700123456", .tradeStatus = 2});
  Sold({.bizOrderId = "2", .addr = "it's 12345 road", .tradeStatus = 2});
  Sold({.bizOrderId = "3", .tradeStatus = -1});
  Sold({.bizOrderId = "4", .tradeStatus = 4});
  TfrmMain& w = Open();
  EXPECT_EQ(Texts(Side::Sold, col::kOrderId), (QStringList{"3", "2", "700123456"}));

  // Enter in the keyword edit searches; a quote or wildcard never breaks the statement.
  test::Find<QLineEdit>(w, "_ObjectKeyword")->setText(" 12345 ");
  QTest::keyClick(test::Find<QLineEdit>(w, "_ObjectKeyword"), Qt::Key_Return);
  EXPECT_EQ(Texts(Side::Sold, col::kOrderId), (QStringList{"2", "700123456"}));
  test::Find<QLineEdit>(w, "_ObjectKeyword")->setText("it's");
  QTest::mouseClick(test::Find<QToolButton>(w, "_SearchObject"), Qt::LeftButton);
  EXPECT_EQ(Texts(Side::Sold, col::kOrderId), QStringList{"2"});
  test::Find<QLineEdit>(w, "_ObjectKeyword")->setText("7_0%6");
  QTest::mouseClick(test::Find<QToolButton>(w, "_RefeshObject"), Qt::LeftButton);
  EXPECT_EQ(Texts(Side::Sold, col::kOrderId), QStringList{"700123456"});

  // No status box ticked: only the unknown rows.
  test::Find<QLineEdit>(w, "_ObjectKeyword")->clear();
  for (int code = 1; code <= 5; ++code) test::StatusBox(w, Side::Sold, code)->setChecked(false);
  QTest::mouseClick(test::Find<QToolButton>(w, "_RefeshObject"), Qt::LeftButton);
  EXPECT_EQ(Texts(Side::Sold, col::kOrderId), QStringList{"3"});
  EXPECT_EQ(Total(Side::Sold), "当前显示: 共 1 项");

  // In debug mode the memo shows each statement with its values written in.
  EXPECT_FALSE(test::Find<QPlainTextEdit>(w, "_Debug")->toPlainText().contains("select"));
  test::ToggleDebugView(w);
  test::Find<QLineEdit>(w, "_ObjectKeyword")->setText("o'k");
  QTest::mouseClick(test::Find<QToolButton>(w, "_RefeshObject"), Qt::LeftButton);
  EXPECT_TRUE(test::Find<QPlainTextEdit>(w, "_Debug")
                  ->toPlainText()
                  .contains("where a.seller_nick='shop'\nand (\n"
                            "(a.bizOrderId like '%o''k%')\n"))
      << test::Find<QPlainTextEdit>(w, "_Debug")->toPlainText().toStdString();
}

TEST_F(ListsWindowTest, BusyWindowStoresTheLinkModeWithoutReloading) {
  Sold({.bizOrderId = "S1"});
  TfrmMain& w = Open();
  ASSERT_EQ(lists->Model(Side::Sold).rowCount(), 1);
  Sold({.bizOrderId = "S2"});
  test::Find<QFrame>(w, "_ProcessPanel")->show();  // another operation is under way
  test::Find<QComboBox>(w, "_Uniqid")->setFocus();
  QTest::keyClick(test::Find<QComboBox>(w, "_Uniqid"), Qt::Key_End);
  EXPECT_EQ(program.Para(para::kLinkMode), "4");
  EXPECT_TRUE(test::Find<QCheckBox>(w, "_Join")->isVisible());
  QTest::mouseClick(test::Find<QToolButton>(w, "_RefeshObject"), Qt::LeftButton);
  EXPECT_EQ(lists->Model(Side::Sold).rowCount(), 1);
  EXPECT_TRUE(w.IsBusy());
  test::Find<QFrame>(w, "_ProcessPanel")->hide();
  QTest::mouseClick(test::Find<QToolButton>(w, "_RefeshObject"), Qt::LeftButton);
  EXPECT_EQ(lists->Model(Side::Sold).rowCount(), 2);
}

TEST_F(ListsWindowTest, CancelKeepsTheRowsReadAndAMatchingTotal) {
  for (int i = 0; i < 10; ++i) Sold({.bizOrderId = std::to_string(i)});
  TfrmMain& w = Open();
  ASSERT_EQ(lists->Model(Side::Sold).rowCount(), 10);
  lists->SetPumpInterval(0);
  // Presses "取消" once the caption reports the third row.
  QStringList captions;
  QTimer watcher;
  watcher.setInterval(0);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    captions << test::Find<QLabel>(w, "_lblCaption")->text();
    if (test::Find<QLabel>(w, "_lblCaption")->text().endsWith("(3/10)") && w.IsBusy())
      QTest::mouseClick(test::Find<QPushButton>(w, "_Cancel"), Qt::LeftButton);
  });
  watcher.start();
  QTest::mouseClick(test::Find<QToolButton>(w, "_RefeshObject"), Qt::LeftButton);
  watcher.stop();
  EXPECT_TRUE(captions.contains("正在读取数据中，请稍候...(1/10)"))
      << captions.join("|").toStdString();
  EXPECT_EQ(lists->Model(Side::Sold).rowCount(), 3);
  EXPECT_EQ(Total(Side::Sold), "当前显示: 共 3 项");
  EXPECT_EQ(Texts(Side::Sold, col::kOrderId), (QStringList{"9", "8", "7"}));
  EXPECT_FALSE(w.IsBusy());
  EXPECT_FALSE(w.CancelRequested());
}

// A reload takes the old rows away before it reads the new ones, and the commands that change
// rows wait until it has ended: nothing acts on rows that are about to go.
TEST_F(ListsWindowTest, ReloadClearsFirstAndRowCommandsWaitForIt) {
  for (int i = 0; i < 10; ++i) Sold({.bizOrderId = std::to_string(i)});
  TfrmMain& w = Open();
  ASSERT_EQ(lists->Model(Side::Sold).rowCount(), 10);
  lists->SetPumpInterval(0);
  int rowsSeenWhileLoading = -1;
  QTimer watcher;
  watcher.setInterval(0);
  watcher.setSingleShot(true);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    rowsSeenWhileLoading = lists->Model(Side::Sold).rowCount();
    test::Find<QAction>(w, "_ObjCheckAll")->trigger();
    test::Find<QAction>(w, "PopupObjectDeleteAll")->trigger();  // no question comes
  });
  watcher.start();
  QTest::mouseClick(test::Find<QToolButton>(w, "_RefeshObject"), Qt::LeftButton);
  EXPECT_EQ(rowsSeenWhileLoading, 0);
  EXPECT_EQ(lists->Model(Side::Sold).rowCount(), 10);
  EXPECT_EQ(lists->Model(Side::Sold).GetItemCount(), 0);  // none was checked by the command
  EXPECT_FALSE(w.IsBusy());
}

TEST_F(ListsWindowTest, FailedStatementIsReportedAndTheListKept) {
  Sold({.bizOrderId = "S1"});
  Sold({.bizOrderId = "S2"});
  TfrmMain& w = Open();
  ASSERT_EQ(lists->Model(Side::Sold).rowCount(), 2);
  ASSERT_FALSE(w.IsDebugMode());
  test::Find<QComboBox>(w, "_Uniqid")->setFocus();
  QTest::keyClick(test::Find<QComboBox>(w, "_Uniqid"),
                  Qt::Key_End);  // mode 4 joins the bought orders
  ASSERT_EQ(lists->Model(Side::Sold).rowCount(), 2);
  db().Execute("drop table TB_Order_Source");
  program.prompter.ExpectInform("提示", Icon::Critical);
  QTest::mouseClick(test::Find<QToolButton>(w, "_RefeshObject"), Qt::LeftButton);
  program.prompter.Verify();
  EXPECT_TRUE(program.prompter.boxes().back().text.contains("TB_Order_Source"));
  // The statement with its values, after "ERR:", although the memo is hidden.
  const QString memo = test::Find<QPlainTextEdit>(w, "_Debug")->toPlainText();
  EXPECT_TRUE(memo.contains("ERR:select\na.identcode,")) << memo.toStdString();
  EXPECT_TRUE(memo.contains("where a.seller_nick='shop'\n")) << memo.toStdString();
  EXPECT_EQ(lists->Model(Side::Sold).rowCount(), 2);
  EXPECT_EQ(Total(Side::Sold), "当前显示: 共 2 项");
  EXPECT_FALSE(w.IsBusy());
  EXPECT_TRUE(lists->View(Side::Sold)->updatesEnabled());
}

TEST_F(ListsWindowTest, SortingAlternatesOnEitherList) {
  for (const double amount : {8.5, 12.0, 100.0, 8.4}) Sold({.realPrice = amount});
  Bought({.bizOrderId = "B1", .tradeStatus = 1});
  Bought({.bizOrderId = "B2", .tradeStatus = 1});
  Open();
  QHeaderView* header = lists->View(Side::Sold)->horizontalHeader();
  auto clickHeader = [](QHeaderView* h, int section) {
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(section) + 4, h->height() / 2));
  };
  // Loaded newest first: 8.40, 100.00, 12.00, 8.50. A selected row stays selected where it goes.
  Select(Side::Sold, {0});
  clickHeader(header, 5);  // the first sort after start is descending
  EXPECT_EQ(Texts(Side::Sold, col::kRealPrice).mid(0, 2), (QStringList{"100.00", "12.00"}));
  ASSERT_EQ(lists->SelectedRows(Side::Sold).size(), 1u);
  EXPECT_EQ(lists->Model(Side::Sold).text(lists->SelectedRows(Side::Sold)[0], col::kRealPrice),
            "8.40");
  // The direction is shared by both lists: the bought list's next sort is ascending.
  clickHeader(lists->View(Side::Bought)->horizontalHeader(), 3);
  EXPECT_EQ(Texts(Side::Bought, col::kOrderId), (QStringList{"B1", "B2"}));
  clickHeader(header, 5);
  EXPECT_EQ(Texts(Side::Sold, col::kRealPrice).mid(0, 2), (QStringList{"100.00", "12.00"}));
  clickHeader(header, 5);
  EXPECT_EQ(Texts(Side::Sold, col::kRealPrice).mid(2, 2), (QStringList{"12.00", "100.00"}));
  // 8.50 and 8.40 round to the same whole number and keep no defined order between them.
  QStringList low = Texts(Side::Sold, col::kRealPrice).mid(0, 2);
  low.sort();
  EXPECT_EQ(low, (QStringList{"8.40", "8.50"}));
}

TEST_F(ListsWindowTest, MenusCarryTheirItemsInOrder) {
  Open();
  const QStringList common = {
      "全选(&A)",      "—", "勾选所有(&Q)",   "取消所有勾选", "—", "选中-勾选",
      "选中-取消勾选", "—", "删除选中项(&D)", "删除所有"};
  QStringList source = common;
  source << "—"
         << "复制文本"
         << "导入/导出"
         << "—"
         << "打开所选项网页地址-订单号[卖](&R)"
         << "打开所选项网页地址-订单号(&T)";
  QStringList object = common;
  object << "选中临时设为[虚拟物品](&W)"
         << "—"
         << "复制文本"
         << "导入/导出"
         << "—"
         << "打开所选项网页地址-订单号[买](&R)"
         << "打开所选项网页地址-订单号(&T)";
  EXPECT_EQ(Shape(lists->PopupMenu(Side::Bought)), source);
  EXPECT_EQ(Shape(lists->PopupMenu(Side::Sold)), object);
  auto* copy = window().findChild<QMenu*>("PopupObjectCopy");
  ASSERT_NE(copy, nullptr);
  const QStringList copyShape = Shape(copy);
  EXPECT_EQ(copyShape.size(), 18);
  EXPECT_EQ(copyShape[1], "复制 订单号(卖)");
  EXPECT_EQ(copyShape[5], "—");
  EXPECT_EQ(copyShape[11], "—");
  EXPECT_EQ(copyShape[15], "—");
  EXPECT_EQ(Shape(window().findChild<QMenu*>("PopupSourceCopy"))[1], "复制 订单号(买)");
  EXPECT_EQ(
      Shape(window().findChild<QMenu*>("PopupSourceExchange")),
      (QStringList{"导入(&I)...", "导入(追加)...", "下载导入文件样式模版...", "—", "导出(&O)..."}));
  EXPECT_TRUE(test::Find<QAction>(window(), "_ObjVirtual")->isEnabled());
  EXPECT_TRUE(test::Find<QAction>(window(), "N861")->isEnabled());
}

TEST_F(ListsWindowTest, SelectionCheckCopyAndVirtualGoods) {
  Sold({.bizOrderId = "3", .receiverName = "B", .tradeStatus = 1});
  Sold({.bizOrderId = "2", .receiverName = "", .tradeStatus = 2});
  Sold({.bizOrderId = "1", .receiverName = "A", .tradeStatus = 2});
  TfrmMain& w = Open();
  for (int code = 1; code <= 5; ++code) test::StatusBox(w, Side::Sold, code)->setChecked(true);
  QTest::mouseClick(test::Find<QToolButton>(w, "_RefeshObject"), Qt::LeftButton);
  ASSERT_EQ(Texts(Side::Sold, col::kReceiver), (QStringList{"A", "", "B"}));
  OrderListModel& m = lists->Model(Side::Sold);

  // Copy: A, empty, B leaves two line breaks; only empty values leave the clipboard alone.
  QGuiApplication::clipboard()->setText("before");
  Select(Side::Sold, {0, 1, 2});
  Popup(Side::Sold, "Copy11");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "A\r\n\r\nB");
  Select(Side::Sold, {2, 0});
  Popup(Side::Sold, "Copy11");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "A\r\nB");
  QGuiApplication::clipboard()->setText("before");
  Select(Side::Sold, {1});
  Popup(Side::Sold, "Copy11");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

  // Checking.
  test::Find<QAction>(w, "_ObjCheckAll")->trigger();
  EXPECT_EQ(m.GetItemCount(), 3);
  Select(Side::Sold, {1});
  test::Find<QAction>(w, "_ObjUncheckSelected")->trigger();
  EXPECT_EQ(m.GetItemCount(), 2);
  Popup(Side::Sold, "UncheckAll");
  EXPECT_EQ(m.GetItemIndex(), -1);
  Select(Side::Sold, {2});
  Popup(Side::Sold, "CheckSelected");
  EXPECT_EQ(m.GetItemIndex(), 2);
  test::Find<QAction>(w, "_ObjSelectAll")->trigger();
  EXPECT_EQ(lists->SelectedRows(Side::Sold).size(), 3u);
  Popup(Side::Sold, "UncheckAll");

  // Virtual goods: a paid row is checked, a shipped one only changes its method.
  Select(Side::Sold, {1, 2});
  test::Find<QAction>(w, "_ObjVirtual")->trigger();
  EXPECT_EQ(m.text(1, col::kLogisticsType), "虚拟物品");
  EXPECT_EQ(m.text(2, col::kLogisticsType), "虚拟物品");
  EXPECT_TRUE(m.isChecked(1));
  EXPECT_FALSE(m.isChecked(2));
  EXPECT_EQ(Foreground(Side::Sold, 1, 3), QColor(255, 0, 0));
  QTest::mouseClick(test::Find<QToolButton>(w, "_RefeshObject"),
                    Qt::LeftButton);  // a reload undoes both
  EXPECT_EQ(m.text(1, col::kLogisticsType), "");
  EXPECT_EQ(m.GetItemIndex(), -1);
}

TEST_F(ListsWindowTest, DeleteQuestionsAndDeleteAll) {
  Bought({.bizOrderId = "B-old", .dealtime = "2019-05-01 10:00:00", .tradeStatus = 1});
  Bought({.bizOrderId = "B-closed", .tradeStatus = 4});
  Bought({.nick = "other", .bizOrderId = "B-other", .tradeStatus = 1});
  Bought({.bizOrderId = "B1", .tradeStatus = 1});
  Bought({.bizOrderId = "B2", .tradeStatus = 1});
  Bought({.bizOrderId = "B3", .tradeStatus = 1});
  TfrmMain& w = Open();
  ASSERT_EQ(Texts(Side::Bought, col::kOrderId), (QStringList{"B3", "B2", "B1"}));

  program.prompter.ExpectInform("提示", Icon::Warning, "请选择要删除的项");
  lists->View(Side::Bought)->clearSelection();
  test::Find<QAction>(w, "_SrcDeleteSelected")->trigger();

  Select(Side::Bought, {1});
  program.prompter.ExpectAsk("提示", Icon::Question, "是否要删除 订单号: B2", false);
  Popup(Side::Bought, "DeleteSelected");
  EXPECT_EQ(lists->Model(Side::Bought).rowCount(), 3);

  Select(Side::Bought, {2, 0});
  program.prompter.ExpectAsk("提示", Icon::Question, "是否要删除选中的 2 个项?", true);
  Popup(Side::Bought, "DeleteSelected");
  EXPECT_EQ(Texts(Side::Bought, col::kOrderId), QStringList{"B2"});
  EXPECT_EQ(Total(Side::Bought), "当前显示: 共 1 项");

  // Every row of the account goes, also those the filters hide; other accounts stay.
  program.prompter.ExpectAsk("提示", Icon::Question, "是否要删除[已买到宝贝]列表中的所有项?", true);
  program.prompter.ExpectInform("提示", Icon::Information, "完成删除所有项,请确认.");
  test::Find<QAction>(w, "_SrcDeleteAll")->trigger();
  EXPECT_EQ(lists->Model(Side::Bought).rowCount(), 0);
  EXPECT_EQ(Total(Side::Bought), "当前显示: 共 0 项");
  const auto left = db().Query("select bizOrderId from TB_Order_Source");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].text(0), "B-other");

  program.prompter.ExpectAsk("提示", Icon::Question, "是否要删除[已卖出的宝贝]列表中的所有项?",
                             false);
  Popup(Side::Sold, "DeleteAll");
}

TEST_F(ListsWindowTest, Remove86AndOpenLink) {
  Bought({.bizOrderId = "B1",
          .bizOrderIdFk = "",
          .receiverMobile = "86-13900000001",
          .tradeStatus = 1});
  Bought({.bizOrderId = "B 2&x",
          .bizOrderIdFk = "S9",
          .receiverMobile = "8613900000002",
          .tradeStatus = 1});
  Sold({.bizOrderId = "S9", .receiverMobile = "086-13900000003"});
  TfrmMain& w = Open();
  ASSERT_EQ(Texts(Side::Bought, col::kOrderId), (QStringList{"B 2&x", "B1"}));

  UrlCatcher urls;
  Select(Side::Bought, {1});  // no sold order number: nothing opens
  Popup(Side::Bought, "OpenOther");
  EXPECT_TRUE(urls.urls.isEmpty());
  Select(Side::Bought, {1, 0});  // the first selected row in list order
  Popup(Side::Bought, "OpenOwn");
  Popup(Side::Bought, "OpenOther");
  // On the trade role's base address, whatever its scheme.
  const QString page = QString::fromStdString(w.endpoints().trade) +
                       "/trade/detail/trade_item_detail.htm?bizOrderId=";
  EXPECT_EQ(urls.urls, (QStringList{page + "B%202%26x", page + "S9"}));

  program.prompter.ExpectAsk("提示", Icon::Question, "是否去除所有手机号86-前缀?", true);
  program.prompter.ExpectInform("提示", Icon::Information, "完成去除，请确认");
  test::Find<QAction>(w, "N861")->trigger();
  EXPECT_EQ(Texts(Side::Bought, col::kMobile), (QStringList{"8613900000002", "13900000001"}));
  EXPECT_EQ(Texts(Side::Sold, col::kMobile), QStringList{"086-13900000003"});
}

}  // namespace
}  // namespace dovecart

#include "lists_test.moc"
