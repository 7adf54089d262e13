// The CSV commands of both sides in the real main window, offscreen, over a real database file
// with real files and a scripted prompter: import (replace, append, failures, cancel), templates
// and exports, read back with an independent CSV reader.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDate>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "common/Gbk.h"
#include "exchange/OrderExchange.h"
#include "exchange/OrderExchangeCommands.h"
#include "lists/ListsController.h"
#include "store/Config.h"
#include "store/Settings.h"
#include "support/OrderDb.h"
#include "support/TestProgram.h"
#include "support/Widgets.h"
#include "ui/BusyPanel.h"
#include "ui/SidePanel.h"

namespace dovecart {
namespace {

using test::OrderSpec;
using Icon = Prompter::Icon;
using Rows = std::vector<std::vector<std::string>>;

// The confirmation question every import asks after the file is chosen; the tests answer yes to go
// on with the import, or no to check that nothing changes.
const QString kAsk = "请确认是否要从文件导入数据?";
// The bought side's nine-field heading, ended by CR LF. The bought template must be exactly these
// bytes in GBK, and every bought file below starts with it.
const std::string kBoughtHeading =
    "订单号(买),订单号(卖),发货方式,物流公司,运单号码,收货地址,收货人,手机,电话\r\n";
// The sold side's heading has a tenth field, the ident code. Sold data lines may carry 9 or 10
// fields, and the 10th is stored as identcode.
const std::string kSoldHeading =
    "订单号(卖),订单号(买),发货方式,物流公司,运单号码,收货地址,收货人,手机,电话,识别码\r\n";

// The closing message of a successful import. The count is the number of rows stored, so blank
// lines are left out of it: a file with two blank lines among three data lines still expects
// Done(3).
QString Done(int count) {
  return QString("完成导入数据,请确认. 共 %1 项,请确认").arg(count);
}
// The closing message of a failed import. It always reports 0 imported items, because the tests
// expect the table to be as it was, followed by the reader's error text such as a line's field
// count.
QString Failed(const QString& error) {
  return "导入失败请检查csv文件内容是否正确.\r\n其中 0 项已被导入.ERROR:" + error;
}

// Each test gets its own TestProgram, with its database file, folder and scripted prompter. Orders
// are inserted into the database before Open so that the window's lists load them.
class ExchangeWindowTest : public ::testing::Test {
 protected:
  // Stores a buyer account (ntype 0) and a seller account (ntype 1) and marks them as the last
  // used. Imported rows are checked under these names, e.g. seller_nick 'shop'.
  void Accounts(const std::string& buyer, const std::string& seller) {
    for (const auto& [type, name] : {std::pair{0, buyer}, std::pair{1, seller}}) {
      db().Execute("insert into _Account(ntype,UserName,Password,remark) values (?,?,'','')",
                   {std::int64_t{type}, name});
    }
    program.SetPara(para::kLastBuyer, buyer);
    program.SetPara(para::kLastSeller, seller);
  }
  // Any scripted prompt left unanswered fails the test here, even in tests that never call Verify
  // themselves.
  ~ExchangeWindowTest() override { program.prompter.Verify(); }

  // `lists` and `exchange` are only set by this call, so reload spies and other uses of them must
  // come after Open.
  TfrmMain& Open(const std::string& buyer = "buyer", const std::string& seller = "shop") {
    Accounts(buyer, seller);
    TfrmMain& w = program.OpenWindow();
    EXPECT_TRUE(program.WaitForSetup());
    lists = test::Of<ListsController>(w);
    exchange = test::Of<OrderExchange>(w);
    exchange->SetPumpInterval(0);  // every line's caption can be seen
    return w;
  }
  TfrmMain& window() { return *program.window(); }
  Database& db() { return program.context().db(); }

  // Writes the bytes unchanged; callers choose the encoding themselves (GBK via Utf8ToGbk, or
  // UTF-8 with a mark).
  QString File(const std::string& name, const std::string& bytes) {
    const auto path = program.folder() / name;
    test::WriteFileBytes(path, bytes);
    return QString::fromStdString(path.string());
  }
  // Only names a file in the test folder without creating it, for save dialogs and for paths that
  // must not exist.
  QString Path(const std::string& name) {
    return QString::fromStdString((program.folder() / name).string());
  }

  // Triggers a command, recording the process panel's captions while it shows; `onCaption`
  // may act on each new caption (press "取消").
  std::vector<QString> Run(const std::function<void()>& trigger,
                           const std::function<void(const QString&)>& onCaption = {}) {
    // The timer has interval 0, so it fires each time the command lets the event loop run.
    // Captions are therefore only seen if the command processes events between lines. A caption is
    // recorded only when it differs from the last one, so a caption that stays unchanged over
    // several passes appears once.
    std::vector<QString> captions;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
      // Only the process panel's captions count; samples taken while it is hidden are ignored.
      if (test::Find<QFrame>(window(), "_ProcessPanel")->isHidden()) return;
      const QString caption = test::Find<QLabel>(window(), "_lblCaption")->text();
      if (!captions.empty() && captions.back() == caption) return;
      captions.push_back(caption);
      if (onCaption) onCaption(caption);
    });
    sampler.start(0);
    trigger();
    sampler.stop();
    // Whether the command succeeded, failed or was cancelled, the process panel must be gone once
    // the command returns.
    EXPECT_TRUE(test::Find<QFrame>(window(), "_ProcessPanel")->isHidden());
    return captions;
  }

  QAction* Toolbar(Side side, SideAction which) { return window().Panel(side).Action(which); }
  // Popup action names join a side prefix and the command. For example, Popup(Side::Sold,
  // "Import") finds "PopupObjectImport", and Popup(Side::Bought, "Export") finds
  // "PopupSourceExport".
  QAction* Popup(Side side, const char* name) {
    return test::Find<QAction>(
        window(), (std::string(side == Side::Sold ? "PopupObject" : "PopupSource") + name).c_str());
  }

  // Imports a file through a command, answering the dialog and the question.
  std::vector<QString> Import(QAction* command, const QString& path, const QString& message,
                              Icon icon = Icon::Information) {
    // Scripted in the order the command shows them: the open dialog, the question (answered yes),
    // then the closing box. The closing box carries a warning icon for failures.
    program.prompter.ExpectOpenFile(path);
    program.prompter.ExpectAsk("提示", Icon::Question, kAsk, true);
    program.prompter.ExpectInform("提示", icon, message);
    auto captions = Run([command] { command->trigger(); });
    // Verifying here reports a missing prompt at the import that skipped it, not at the end of the
    // test.
    program.prompter.Verify();
    return captions;
  }

  // The position of a column in the side's rows.
  std::size_t ColumnIndex(Side side, const std::string& name) {
    for (const auto& column :
         db().Query(std::string("PRAGMA table_info(") + OrderTable(side) + ")")) {
      if (column.text("name") == name) return std::stoul(column.text("cid"));
    }
    ADD_FAILURE() << "no column " << name;
    return 0;
  }

  // Every column of the side's rows with its type, in insert order: what "as it was" means.
  Rows Table(Side side, const std::string& where = "1=1") {
    const std::string table = OrderTable(side);
    Rows rows;
    for (const auto& row :
         db().Query("select * from " + table + " where " + where + " order by uniqid")) {
      std::vector<std::string> cells;
      for (std::size_t i = 0; i < row.size(); ++i) {
        cells.push_back(std::to_string(row[i].index()) + ":" + row.text(i));
      }
      rows.push_back(cells);
    }
    return rows;
  }
  // `column` may be any SQL expression, e.g. "seller_nick || '/' || bizOrderId". Results come in
  // uniqid order, which is insert order.
  std::vector<std::string> Column(Side side, const std::string& column,
                                  const std::string& where = "1=1") {
    std::vector<std::string> out;
    for (const auto& row : db().Query("select " + column + " from " + OrderTable(side) + " where " +
                                      where + " order by uniqid")) {
      out.push_back(row.text(0));
    }
    return out;
  }
  // The last save dialog shown.
  test::ScriptedPrompter::Box LastSaveDialog() {
    const auto& boxes = program.prompter.boxes();
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
      if (it->kind == test::ScriptedPrompter::Kind::SaveFile) return *it;
    }
    ADD_FAILURE() << "no save dialog";
    return {};
  }
  QString Memo() { return test::Find<QPlainTextEdit>(window(), "_Debug")->toPlainText(); }
  QString Total(Side side) { return test::TotalLabel(window(), side)->text(); }

  test::TestProgram program;
  ListsController* lists = nullptr;
  OrderExchange* exchange = nullptr;
};

// Both sides' toolbar actions, panel buttons and popup items must be enabled right after opening.
// Both export buttons carry the same caption.
TEST_F(ExchangeWindowTest, EveryCommandIsPlacedAndEnabled) {
  Open();
  for (Side side : kBothSides) {
    SCOPED_TRACE(SideIndex(side));
    for (SideAction which : {SideAction::Import, SideAction::ImportAppend, SideAction::Template}) {
      EXPECT_TRUE(Toolbar(side, which)->isEnabled());
    }
    EXPECT_TRUE(window().Panel(side).Button(SideButton::Import)->isEnabled());
    EXPECT_TRUE(window().Panel(side).Button(SideButton::Export)->isEnabled());
    for (const char* name : {"Import", "ImportAppend", "Template", "Export"}) {
      EXPECT_TRUE(Popup(side, name)->isEnabled()) << name;
    }
  }
  EXPECT_EQ(test::Find<QToolButton>(window(), "_export")->text(), "导出");
  EXPECT_EQ(test::Find<QToolButton>(window(), "RzToolButton5")->text(), "导出");
}

// Replace deletes only the current seller's rows before storing the file. The first replace drops
// "downloaded" and leaves 2 rows, and the second again leaves 2. Append then adds 2 each time: 4,
// then 6. The row of seller "other" survives all four imports.
TEST_F(ExchangeWindowTest, ReplaceTwiceStoresOnceAppendTwiceStoresTwice) {
  test::InsertOrder(db(), Side::Sold, {.sellerNick = "shop", .bizOrderId = "downloaded"});
  test::InsertOrder(db(), Side::Sold, {.sellerNick = "other", .bizOrderId = "not mine"});
  Open();
  const QString file =
      File("sold.csv", Utf8ToGbk(kSoldHeading + "S1,B1,快递,顺丰速运,SF1,地址1,王五,1390001,\r\n"
                                                "S2,B2,虚拟物品,,,地址2,赵六,1390002,,ID-7\r\n"));
  // Created after Open, so only reloads caused by the four imports are counted.
  QSignalSpy reloads(lists, &ListsController::Reloaded);
  const std::pair<QAction*, int> steps[] = {
      {Toolbar(Side::Sold, SideAction::Import), 2},
      {Popup(Side::Sold, "Import"), 2},
      {Toolbar(Side::Sold, SideAction::ImportAppend), 4},
      {Popup(Side::Sold, "ImportAppend"), 6},
  };
  for (const auto& [command, stored] : steps) {
    SCOPED_TRACE(command->objectName().toStdString());
    Import(command, file, Done(2));
    EXPECT_EQ(Column(Side::Sold, "bizOrderId", "seller_nick='shop'").size(),
              static_cast<std::size_t>(stored));
    EXPECT_EQ(Total(Side::Sold), QString("当前显示: 共 %1 项").arg(stored));
  }
  EXPECT_EQ(Column(Side::Sold, "bizOrderId", "seller_nick='other'"),
            std::vector<std::string>{"not mine"});
  // A sold import reloads the sold list only.
  ASSERT_EQ(reloads.size(), 4);
  for (const auto& args : reloads) EXPECT_EQ(args.at(0).value<Side>(), Side::Sold);
  // The first recorded box is the first import's open dialog; its title and filter are the same
  // for every import command.
  const auto& open = program.prompter.boxes().front();
  EXPECT_EQ(open.text, "导入数据");
  EXPECT_EQ(open.filter, "CSV格式(*.csv) (*.csv *.txt)");
}

// A bought import reloads both lists, bought first and then sold. The open dialog is then
// cancelled, and next the question is answered no; neither stores or reloads anything.
TEST_F(ExchangeWindowTest, BoughtImportReloadsBothListsAndNoOrCancelDoesNothing) {
  Open();
  const QString file =
      File("bought.csv", Utf8ToGbk(kBoughtHeading + "B1,S1,,圆通速递,YT1,a,r,m,p\r\n"));
  QSignalSpy reloads(lists, &ListsController::Reloaded);
  Import(Popup(Side::Bought, "Import"), file, Done(1));
  ASSERT_EQ(reloads.size(), 2);
  EXPECT_EQ(reloads.at(0).at(0).value<Side>(), Side::Bought);
  EXPECT_EQ(reloads.at(1).at(0).value<Side>(), Side::Sold);
  EXPECT_EQ(Total(Side::Bought), "当前显示: 共 1 项");

  // An empty path stands for a cancelled dialog. No question is scripted after it, because the
  // command must stop there.
  program.prompter.ExpectOpenFile("");
  Toolbar(Side::Bought, SideAction::Import)->trigger();
  program.prompter.ExpectOpenFile(file);
  program.prompter.ExpectAsk("提示", Icon::Question, kAsk, false);
  Toolbar(Side::Bought, SideAction::Import)->trigger();
  program.prompter.Verify();
  EXPECT_EQ(Column(Side::Bought, "bizOrderId").size(), 1u);
  EXPECT_EQ(reloads.size(), 2);
}

// A save name without an extension gets ".csv" added. The template is exactly the side's heading
// in GBK. Importing it unchanged in replace mode warns that there is no data and keeps the
// existing "kept" row, so replace deletes nothing when no data line is read.
TEST_F(ExchangeWindowTest, TemplatesHoldTheHeadingsAndImportAsNoData) {
  test::InsertOrder(db(), Side::Bought, {.nick = "buyer", .bizOrderId = "kept"});
  test::InsertOrder(db(), Side::Sold, {.sellerNick = "shop", .bizOrderId = "kept"});
  Open();
  const struct {
    Side side;
    const char* proposed;
    std::string heading;
  } cases[] = {{Side::Bought, "已买到宝贝_导入模版.csv", kBoughtHeading},
               {Side::Sold, "已卖出宝贝_导入模版.csv", kSoldHeading}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proposed);
    // The chosen name without extension gets the default ".csv".
    const QString chosen = Path(c.side == Side::Sold ? "sold template" : "bought template");
    program.prompter.ExpectSaveFile(chosen);
    program.prompter.ExpectInform("提示", Icon::Information, "完成下载导入模版，请确认.");
    (c.side == Side::Sold ? Popup(c.side, "Template") : Toolbar(c.side, SideAction::Template))
        ->trigger();
    program.prompter.Verify();
    const auto dialog = LastSaveDialog();
    EXPECT_EQ(dialog.text, "下载导入模版");
    EXPECT_EQ(dialog.proposedName, c.proposed);
    EXPECT_EQ(dialog.filter, "csv 文件(*.csv)");
    EXPECT_EQ(test::ReadFileBytes((chosen + ".csv").toStdString()), Utf8ToGbk(c.heading));

    // The template unchanged, in replace mode: no data, nothing deleted.
    Import(Toolbar(c.side, SideAction::Import), chosen + ".csv",
           "导入的文件没有数据，请检查后再导入.", Icon::Warning);
    EXPECT_EQ(Column(c.side, "bizOrderId"), std::vector<std::string>{"kept"});
  }
}

// A 9-field line leaves identcode empty and a 10-field line fills it. Surrounding quotes are
// removed, and an apostrophe inside an address is stored as written.
TEST_F(ExchangeWindowTest, FieldShapesOfSoldLines) {
  Open();
  const std::string lines =
      "S9,B9,快递,顺丰速运,SF9,地址9,王五,1390009,\r\n"                           // 9 fields
      "S10,B10,快递,中通快递,ZT10,地址10,赵六,1390010,,ID-10\r\n"                 // 10 fields
      "\"S11\",\"B11\",\"快递\",韵达快递,YD11,\"O'Brien路\",钱七,1390011,,\r\n";  // quoted
  Import(Toolbar(Side::Sold, SideAction::ImportAppend),
         File("shapes.csv", Utf8ToGbk(kSoldHeading + lines)), Done(3));
  EXPECT_EQ(Column(Side::Sold, "bizOrderId"), (std::vector<std::string>{"S9", "S10", "S11"}));
  EXPECT_EQ(Column(Side::Sold, "identcode"), (std::vector<std::string>{"", "ID-10", ""}));
  EXPECT_EQ(Column(Side::Sold, "addr"), (std::vector<std::string>{"地址9", "地址10", "O'Brien路"}));

  // A quoted comma splits its field: the line has one field too many and nothing is kept.
  const Rows before = Table(Side::Sold);
  Import(Toolbar(Side::Sold, SideAction::ImportAppend),
         File("split.csv", Utf8ToGbk(kSoldHeading + "S12,B12,,,,a,r,m,p\r\n"
                                                    "S13,B13,,,,\"杭州市,西湖区\",r,m,p,ID\r\n")),
         Failed("第 3 行有 11 个字段,应为 9 或 10 个"), Icon::Warning);
  EXPECT_EQ(Table(Side::Sold), before);
  // The memo shows the statement with its values written in, also while it is hidden.
  EXPECT_TRUE(
      Memo().contains("ERR:Insert Into TB_Order_Object(\n"
                      "dealtime,doctype,seller_nick,trade_status,bizOrderId,bizOrderId_fk"))
      << Memo().toStdString();
  // The split address shows up here as the two values '杭州市' and '西湖区', the extra value behind the
  // 11 fields.
  EXPECT_TRUE(
      Memo().contains("Select getdate(),2,'shop',2,'S13','B13','','','','杭州市','西湖区',"
                      "'r','m','p','ID'"))
      << Memo().toStdString();
}

TEST_F(ExchangeWindowTest, BlankLinesAreSkippedButCountedInTheCaption) {
  Open();
  const QString file = File(
      "blank.csv",
      Utf8ToGbk(kBoughtHeading + "B1,,,,,a,r,m,p\r\n\r\nB2,,,,,a,r,m,p\r\n  \r\nB3,,,,,a,r,m,p"));
  std::vector<QString> captions;
  // The list's own reload after the import has captions of its own.
  for (const QString& c : Import(Toolbar(Side::Bought, SideAction::Import), file, Done(3))) {
    if (c.startsWith("正在从文件导入数据")) captions.push_back(c);
  }
  EXPECT_EQ(captions,
            (std::vector<QString>{"正在从文件导入数据...(2/6)", "正在从文件导入数据...(4/6)",
                                  "正在从文件导入数据...(6/6)"}));
  EXPECT_EQ(Column(Side::Bought, "bizOrderId"), (std::vector<std::string>{"B1", "B2", "B3"}));
}

// A replace import whose 5,000th line is bad: the account's rows stay exactly as they were.
TEST_F(ExchangeWindowTest, BadLineFarIntoAReplaceLeavesTheTableAsItWas) {
  // 300 rows with varied content: half have NULL addresses and half have addresses with
  // apostrophes, and prices are fractional. This lets the byte-for-byte comparison catch any
  // change in type or value.
  for (int i = 0; i < 300; ++i) {
    test::InsertOrder(db(), Side::Sold,
                      {.nick = "客户" + std::to_string(i),
                       .sellerNick = "shop",
                       .bizOrderId = "D" + std::to_string(i),
                       .dealtime = "2024-03-01 10:00:00",
                       .addr = i % 2 ? std::optional<std::string>("O'Brien路 " + std::to_string(i))
                                     : std::nullopt,
                       .identcode = "code" + std::to_string(i),
                       .realPrice = i * 1.25});
  }
  Open();
  std::string text = kSoldHeading;
  for (int line = 2; line <= 6000; ++line) {
    text += line == 5000
                ? "S,B,t,c,id,a,r,m\r\n"
                : "S" + std::to_string(line) + ",B,快递,顺丰速运,SF,杭州市,张三,138,0571\r\n";
  }
  const Rows before = Table(Side::Sold);
  ASSERT_EQ(before.size(), 300u);
  Import(Toolbar(Side::Sold, SideAction::Import), File("bad5000.csv", Utf8ToGbk(text)),
         Failed("第 5000 行有 8 个字段,应为 9 或 10 个"), Icon::Warning);
  EXPECT_EQ(Table(Side::Sold), before);
  EXPECT_EQ(db().Query("select seq from sqlite_sequence where name='TB_Order_Object'")[0].text(0),
            "300");
}

TEST_F(ExchangeWindowTest, CancelBetweenLinesRollsBack) {
  test::InsertOrder(db(), Side::Bought, {.nick = "buyer", .bizOrderId = "kept"});
  Open();
  std::string text = kBoughtHeading;
  for (int line = 2; line <= 200; ++line) text += "B" + std::to_string(line) + ",,,,,a,r,m,p\r\n";
  const Rows before = Table(Side::Bought);
  program.prompter.ExpectOpenFile(File("long.csv", Utf8ToGbk(text)));
  program.prompter.ExpectAsk("提示", Icon::Question, kAsk, true);
  program.prompter.ExpectInform("提示", Icon::Warning, Failed("第 50 行: 导入已取消"));
  Run([this] { Toolbar(Side::Bought, SideAction::Import)->trigger(); },
      [this](const QString& caption) {
        // Clicked from the sampler, that is, while the import itself is running the event loop.
        if (caption.endsWith("(50/200)")) test::Find<QPushButton>(window(), "_Cancel")->click();
      });
  program.prompter.Verify();
  EXPECT_EQ(Table(Side::Bought), before);
  EXPECT_FALSE(window().Busy().CancelRequested());
}

// While the import's transaction is open only "取消" takes input: a setting clicked in that time
// would be written inside the transaction and rolled back with the cancelled import while its box
// stayed changed.
TEST_F(ExchangeWindowTest, ClicksDuringAnImportReachOnlyCancel) {
  Open();
  std::string text = kBoughtHeading;
  for (int line = 2; line <= 200; ++line) text += "B" + std::to_string(line) + ",,,,,a,r,m,p\r\n";
  QCheckBox* ignore = test::Find<QCheckBox>(window(), "_IgnoreError");
  const bool before = ignore->isChecked();
  // Precondition: the box and the stored flag agree, so the later checks compare both against one
  // value.
  ASSERT_EQ(GetFlag(db(), Setting::IgnoreErrors), before);
  program.prompter.ExpectOpenFile(File("long.csv", Utf8ToGbk(text)));
  program.prompter.ExpectAsk("提示", Icon::Question, kAsk, true);
  program.prompter.ExpectInform("提示", Icon::Warning, Failed("第 50 行: 导入已取消"));
  Run([this] { Toolbar(Side::Bought, SideAction::Import)->trigger(); },
      [&](const QString& caption) {
        if (!caption.endsWith("(50/200)")) return;
        // The checkbox is clicked before Cancel inside the same pass; this click must not reach
        // the box.
        QTest::mouseClick(ignore, Qt::LeftButton);
        QTest::mouseClick(test::Find<QPushButton>(window(), "_Cancel"), Qt::LeftButton);
      });
  program.prompter.Verify();
  EXPECT_EQ(ignore->isChecked(), before);
  EXPECT_EQ(GetFlag(db(), Setting::IgnoreErrors), before);
  // Afterwards the box takes clicks again, and what it shows is what is stored.
  QTest::mouseClick(ignore, Qt::LeftButton);
  EXPECT_EQ(ignore->isChecked(), !before);
  EXPECT_EQ(GetFlag(db(), Setting::IgnoreErrors), !before);
}

// The same lines, once as UTF-8 with a byte-order mark and once as GBK, must store identical rows.
TEST_F(ExchangeWindowTest, Utf8WithMarkAndGbkFilesStoreTheSameRows) {
  Open();
  const std::string text =
      kBoughtHeading + "B1,S1,快递,韵达快递,YD1,广东省深圳市南山区科技园,陈静,13900000000,\r\n";
  Import(Toolbar(Side::Bought, SideAction::ImportAppend), File("utf8.csv", "\xEF\xBB\xBF" + text),
         Done(1));
  Import(Toolbar(Side::Bought, SideAction::ImportAppend), File("gbk.csv", Utf8ToGbk(text)),
         Done(1));
  Rows rows = Table(Side::Bought);
  ASSERT_EQ(rows.size(), 2u);
  // Not the uniqid, and not the deal time (the clock may have moved on between the imports).
  const auto dealtime = static_cast<std::ptrdiff_t>(ColumnIndex(Side::Bought, "dealtime"));
  for (auto& row : rows) {
    // The deal-time column is erased first because erasing the first cell (uniqid) first would
    // shift dealtime's index down by one.
    row.erase(row.begin() + dealtime);
    row.erase(row.begin());
  }
  EXPECT_EQ(rows[0], rows[1]);
  EXPECT_EQ(Column(Side::Bought, "addr")[0], "广东省深圳市南山区科技园");
}

// A seller name with a colon is used whole. Replace removes only rows of exactly "shop:child", and
// the row of "shop" stays.
TEST_F(ExchangeWindowTest, AccountWithColonIsStoredAndReplacedWhole) {
  test::InsertOrder(db(), Side::Sold, {.sellerNick = "shop", .bizOrderId = "main account"});
  test::InsertOrder(db(), Side::Sold, {.sellerNick = "shop:child", .bizOrderId = "old"});
  Open("buyer", "shop:child");
  Import(Toolbar(Side::Sold, SideAction::Import),
         File("child.csv", Utf8ToGbk(kSoldHeading + "S1,,,,,a,r,m,p\r\n")), Done(1));
  EXPECT_EQ(Column(Side::Sold, "seller_nick || '/' || bizOrderId"),
            (std::vector<std::string>{"shop/main account", "shop:child/S1"}));
}

// ---- export -------------------------------------------------------------------------------

// The file read by Python's csv module (RFC 4180) through GB18030: its rows of fields.
std::vector<QStringList> ReadWithPython(const QString& path) {
  QProcess python;
  python.start("python3", {"-c",
                           "import csv, json, sys\n"
                           "with open(sys.argv[1], encoding='gb18030', newline='') as f:\n"
                           "    json.dump(list(csv.reader(f)), sys.stdout, ensure_ascii=True)\n",
                           path});
  EXPECT_TRUE(python.waitForFinished(30000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  std::vector<QStringList> rows;
  for (const QJsonValue& row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
    rows.push_back(row.toVariant().toStringList());
  }
  return rows;
}

// The addresses cover an embedded comma, embedded double quotes and 𠮷, a character outside the
// Basic Multilingual Plane. All three must come back unchanged through a standard CSV reader.
TEST_F(ExchangeWindowTest, SoldExportWritesTitleAndEveryRowReadableAsCsv) {
  const std::string today = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
  const char* addrs[] = {"浙江省杭州市西湖区,文三路1号", "上海市 \"中山\" 路", "𠮷野家 北京店"};
  for (int i = 0; i < 3; ++i) {
    test::InsertOrder(db(), Side::Sold,
                      {.nick = "客户" + std::to_string(i),
                       .sellerNick = "shop",
                       .bizOrderId = "S" + std::to_string(i),
                       .dealtime = today + " 08:00:0" + std::to_string(i),
                       .addr = addrs[i],
                       .receiverName = "王五",
                       .identcode = i == 0 ? "ID-0" : "",
                       .realPrice = 12.5});
  }
  Open();
  ASSERT_EQ(Total(Side::Sold), "当前显示: 共 3 项");
  const QString chosen = Path("sold export");
  program.prompter.ExpectSaveFile(chosen);
  program.prompter.ExpectInform("提示", Icon::Information, "完成数据导出,请确认.");
  test::Find<QToolButton>(window(), "RzToolButton5")->click();
  program.prompter.Verify();
  const auto dialog = LastSaveDialog();
  EXPECT_EQ(dialog.text, "导出数据");
  EXPECT_EQ(dialog.proposedName, "已卖_csv" + QDate::currentDate().toString("yyyyMMdd"));
  EXPECT_EQ(dialog.filter, "csv 文件(*.csv)");

  const std::string bytes = test::ReadFileBytes((chosen + ".csv").toStdString());
  // GB18030 rather than GBK is needed to decode 𠮷.
  ToUtf8Converter gb18030("GB18030");
  const QString text = QString::fromStdString(gb18030(bytes));
  const QStringList lines = text.split("\r\n");
  // Splitting "h\r\nr1\r\nr2\r\nr3\r\n" on CR LF gives 5 parts, the last one empty, so each line
  // including the last ends with CR LF.
  ASSERT_EQ(lines.size(), 5);  // 4 lines, each ended by CR LF
  EXPECT_EQ(lines[0],
            "交易状态,成交日期,订单号(卖),订单号(买),金额-含运费,运费,发货时间,发货方式,物流公司,"
            "运单号码,收货地址,收货人,手机,电话,卖家昵称,下单旺旺,,识别码");
  EXPECT_EQ(lines[4], "");

  const auto rows = ReadWithPython(chosen + ".csv");
  ASSERT_EQ(rows.size(), 4u);
  for (const QStringList& row : rows) EXPECT_EQ(row.size(), 18);
  // Newest first, as the list shows them.
  EXPECT_EQ(rows[1][2], "S2");
  EXPECT_EQ(rows[1][10], "𠮷野家 北京店");
  EXPECT_EQ(rows[2][10], "上海市 \"中山\" 路");
  EXPECT_EQ(rows[3][10], "浙江省杭州市西湖区,文三路1号");
  // A price of 12.5 is written with two decimals.
  EXPECT_EQ(rows[3][4], "12.50");
  EXPECT_EQ(rows[3][11], "王五");
  EXPECT_EQ(rows[3][17], "ID-0");
  // Column 16 has an empty caption in the heading, and its cell holds the row's uniqid.
  EXPECT_EQ(rows[3][16].toStdString(),
            std::to_string(
                db().Query("select uniqid from TB_Order_Object where bizOrderId='S0'")[0].integer(
                    "uniqid")));
}

// The proposed names differ by button. The bought exports propose "已买_csv" plus the date, while
// the sold popup export proposes only "csv" plus the date, unlike the sold toolbar button's
// "已卖_csv".
TEST_F(ExchangeWindowTest, ExportPrefixesAndTheBoughtButtonWaitsWhileBusy) {
  test::InsertOrder(db(), Side::Bought,
                    {.nick = "buyer",
                     .bizOrderId = "B1",
                     .dealtime = QDate::currentDate().toString("yyyy-MM-dd 08:00:00").toStdString(),
                     .tradeStatus = 1});
  Open();
  const QString date = QDate::currentDate().toString("yyyyMMdd");
  const std::pair<std::function<void()>, QString> exports[] = {
      {[this] { test::Find<QToolButton>(window(), "_export")->click(); }, "已买_csv" + date},
      {[this] { Popup(Side::Bought, "Export")->trigger(); }, "已买_csv" + date},
      {[this] { Popup(Side::Sold, "Export")->trigger(); }, "csv" + date},
  };
  int n = 0;
  for (const auto& [click, proposed] : exports) {
    const QString chosen = Path("export" + std::to_string(n++) + ".csv");
    program.prompter.ExpectSaveFile(chosen);
    program.prompter.ExpectInform("提示", Icon::Information, "完成数据导出,请确认.");
    click();
    program.prompter.Verify();
    EXPECT_EQ(LastSaveDialog().proposedName, proposed);
  }
  // The bought list: 16 captions, one row.
  const QString bought = QString::fromStdString(
      ToUtf8Converter("GB18030")(test::ReadFileBytes(Path("export0.csv").toStdString())));
  // The bought heading has 16 captions, without the sold file's empty column and ident code. The
  // one row's trade status 1 is expected to read 卖家已发货.
  EXPECT_TRUE(
      bought.startsWith("交易状态,成交日期,订单号(买),订单号(卖),金额-含运费,运费,发货时间,"
                        "发货方式,物流公司,运单号码,收货地址,收货人,手机,电话,卖家昵称,"
                        "下单旺旺\r\n卖家已发货,"))
      << bought.toStdString();
  // Two CR LF: the heading and the one row.
  EXPECT_EQ(bought.count("\r\n"), 2);

  // While the process panel shows, the bought side's export does nothing.
  window().Busy().Show(Side::Sold, "busy");
  // No save dialog is scripted for these two clicks, so the bought export must not open one while
  // the panel shows.
  test::Find<QToolButton>(window(), "_export")->click();
  Popup(Side::Bought, "Export")->trigger();
  window().Busy().Hide();
}

TEST_F(ExchangeWindowTest, UnwritableExportShowsThePlainErrorBox) {
  Open();
  program.prompter.ExpectSaveFile(Path("no such folder/out.csv"));
  // Only the title and the critical icon are checked, not the error text; the destructor's Verify
  // confirms the box was shown.
  program.prompter.ExpectInform(kProductName, Icon::Critical);
  test::Find<QToolButton>(window(), "RzToolButton5")->click();
}

}  // namespace
}  // namespace dovecart
