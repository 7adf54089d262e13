// The courier list window and the courier import command, offscreen, on a real database with a
// scripted prompter.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QFrame>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "common/Gbk.h"
#include "couriers/TfrmLogistics.h"
#include "couriers/TrackingForms.h"
#include "store/Database.h"
#include "support/TestProgram.h"
#include "support/Widgets.h"

namespace dovecart {
namespace {

using test::ReadFileBytes;
using test::TestProgram;
using test::WriteFileBytes;
using Icon = Prompter::Icon;

// One TB_Logistics row, with its three columns in insert order.
struct Courier {
  std::string companyId, companyName, buttonId;
};

// Replaces the table's contents: it deletes every row, then inserts each given row in turn, so
// rowid order follows the vector.
void PutCouriers(Database& db, const std::vector<Courier>& rows) {
  db.Execute("delete from TB_Logistics");
  for (const auto& r : rows) {
    db.Execute("insert into TB_Logistics(Company_ID,Company_Name,ButtonID) select ?,?,?",
               {r.companyId, r.companyName, r.buttonId});
  }
}

// Company names in rowid order, used to compare the table before and after an import.
std::vector<std::string> TableNames(Database& db) {
  std::vector<std::string> names;
  for (const auto& row : db.Query("select Company_Name from TB_Logistics order by rowid")) {
    names.push_back(row.text(0));
  }
  return names;
}

// Mixes Latin and Chinese names. One name contains EMS under another code, and one holds an
// apostrophe; the search cases rely on both.
const std::vector<Courier> kRows = {
    {"EMS", "EMS", "EMS"},
    {"POSTB", "邮政EMS经济快递", "POSTB"},
    {"STO", "申通快递", "STO"},
    {"OBE", "O'Brien Express", "OBE"},
};

// ---- the list window ------------------------------------------------------------------------

class CourierList : public testing::Test {
 protected:
  // Rows go in before the form is built. Its children are found by object name, and the test stops
  // if any is missing.
  void SetUp() override {
    PutCouriers(db(), kRows);
    form = std::make_unique<TfrmLogistics>(db(), program.prompter);
    list = form->findChild<QTableView*>("RzListView");
    keyword = form->findChild<QLineEdit*>("_SourceKeyword");
    total = form->findChild<QLabel*>("_PanelSource_Total");
    ASSERT_TRUE(list && keyword && total);
  }
  // Destroys the form first, then checks that every expected prompt was used and no unexpected one
  // came.
  void TearDown() override {
    form.reset();
    program.prompter.Verify();
  }

  Database& db() { return program.context().db(); }

  // Reads the shown text of one column from the list's model, top row first.
  std::vector<QString> Column(int column) {
    std::vector<QString> texts;
    for (int r = 0; r < list->model()->rowCount(); ++r) {
      texts.push_back(list->model()->index(r, column).data().toString());
    }
    return texts;
  }

  // Selects whole rows in the order given. Copying then shows that this order is not kept.
  void Select(const std::vector<int>& rows) {
    list->clearSelection();
    for (int r : rows) {
      list->selectionModel()->select(list->model()->index(r, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }

  // Sets the keyword and clicks RzToolButton2, which runs the search. Pressing Enter does not.
  void Search(const QString& text) {
    keyword->setText(text);
    QTest::mouseClick(form->findChild<QToolButton*>("RzToolButton2"), Qt::LeftButton);
  }

  TestProgram program;
  std::unique_ptr<TfrmLogistics> form;
  QTableView* list = nullptr;
  QLineEdit* keyword = nullptr;
  QLabel* total = nullptr;
};

TEST_F(CourierList, ShowingListsEveryRowWithItsTwoColumns) {
  form->show();
  EXPECT_EQ(form->windowTitle(), "快递公司列表");
  EXPECT_EQ(Column(0), (std::vector<QString>{"EMS", "POSTB", "STO", "OBE"}));
  EXPECT_EQ(Column(1),
            (std::vector<QString>{"EMS", "邮政EMS经济快递", "申通快递", "O'Brien Express"}));
  EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString(), "编码");
  EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal).toString(), "快递公司名称");
  // Fixed column widths in pixels, checked after showing.
  EXPECT_EQ(list->columnWidth(0), 90);
  EXPECT_EQ(list->columnWidth(1), 200);
  EXPECT_EQ(total->text(), "当前显示: 共 4 项");

  // Each showing reloads: a row added while hidden appears next time.
  form->hide();
  // Changed while the form is hidden. Only the next show reloads from the table.
  PutCouriers(db(), {{"SF", "顺丰速运", "SF"}});
  form->show();
  EXPECT_EQ(Column(1), (std::vector<QString>{"顺丰速运"}));
  EXPECT_EQ(total->text(), "当前显示: 共 1 项");
}

TEST_F(CourierList, SearchByNameOrCode) {
  form->show();
  // A blank or whitespace keyword shows every row. "EMS" matches code EMS and POSTB's name. An
  // apostrophe matches OBE's name rather than breaking the query.
  const std::pair<QString, std::vector<QString>> cases[] = {
      {"EMS", {"EMS", "POSTB"}},
      {"  ", {"EMS", "POSTB", "STO", "OBE"}},
      {"", {"EMS", "POSTB", "STO", "OBE"}},
      {"'", {"OBE"}},
      {"无此快递", {}},
  };
  for (const auto& [text, codes] : cases) {
    Search(text);
    EXPECT_EQ(Column(0), codes) << text.toStdString();
    // The count label follows the filtered rows, e.g. 2 for "EMS" and 0 for a name that is not
    // there.
    EXPECT_EQ(total->text(), QString("当前显示: 共 %1 项").arg(codes.size()));
  }
}

TEST_F(CourierList, EnterInTheKeywordFieldDoesNotSearchOrClose) {
  form->show();
  keyword->setText("EMS");
  keyword->setFocus();
  QTest::keyClick(keyword, Qt::Key_Return);
  QTest::keyClick(keyword, Qt::Key_Enter);
  EXPECT_TRUE(form->isVisible());
  // All four rows still show, so the keyword typed before Enter was not applied.
  EXPECT_EQ(Column(0).size(), 4u);
}

TEST_F(CourierList, CopyTakesSelectedRowsInListOrder) {
  form->show();
  QClipboard* clipboard = QApplication::clipboard();
  // Preset text shows that copying with nothing selected leaves the clipboard unchanged.
  clipboard->setText("left alone");

  list->clearSelection();
  form->CopyText_Source(TfrmLogistics::kCaption);
  EXPECT_EQ(clipboard->text(), "left alone");

  // Rows selected as 3, 0, 2 come out in list order 0, 2, 3, joined by CR LF with no trailing
  // break.
  Select({3, 0, 2});
  form->CopyText_Source(TfrmLogistics::kCaption);
  EXPECT_EQ(clipboard->text(), "EMS\r\nSTO\r\nOBE");

  // The context menu's entry for the name column.
  Select({1, 2});
  form->findChild<QAction*>("NCopyCompanyName")->trigger();
  EXPECT_EQ(clipboard->text(), "邮政EMS经济快递\r\n申通快递");
}

TEST_F(CourierList, ExportWritesHeadingAndEveryShownRowInGbk) {
  form->show();
  Search("EMS");
  Select({0});  // the export takes every row, not only the selected ones
  // Has no extension. The expected content is read from this name plus ".csv".
  const auto file = program.folder() / "快递_csv20240305";
  program.prompter.ExpectSaveFile(QString::fromStdString(file.string()));
  program.prompter.ExpectInform("提示", Icon::Information, "完成数据导出,请确认.");
  QTest::mouseClick(form->findChild<QToolButton*>("RzToolButton1"), Qt::LeftButton);

  program.prompter.Verify();
  // The first recorded box is the save dialog, and its caption is what is checked.
  EXPECT_EQ(program.prompter.boxes().front().text, "导出数据");
  // The dialog's default extension gives the file its ".csv".
  EXPECT_EQ(ReadFileBytes(file.string() + ".csv"),
            Utf8ToGbk("编码,快递公司名称\r\nEMS,EMS\r\nPOSTB,邮政EMS经济快递\r\n"));
}

TEST_F(CourierList, ExportCancelledOrUnwritable) {
  form->show();
  // An empty path means the dialog was cancelled, so nothing is written and no message follows.
  program.prompter.ExpectSaveFile("");
  form->findChild<QAction*>("NExport")->trigger();
  program.prompter.Verify();

  const auto missing = program.folder() / "no such folder" / "out.csv";
  program.prompter.ExpectSaveFile(QString::fromStdString(missing.string()));
  // A path inside a missing folder fails with a critical message captioned with the product name,
  // and no file appears.
  program.prompter.ExpectInform(kProductName, Icon::Critical);
  form->ExportCSV("快递_");
  program.prompter.Verify();
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// ---- the main window's commands -------------------------------------------------------------

// The user's own number forms: edited per courier code from the list's menu, refused while they
// do not read, removed when emptied.
TEST_F(CourierList, TrackingFormsAreEditedPerCourierCode) {
  // Shows the list so the form's menu actions and the current row are in place before editing.
  form->show();
  list->setCurrentIndex(list->model()->index(3, 0));  // O'Brien Express, no form yet
  auto* edit = form->findChild<QAction*>("NEditTrackingForm");
  ASSERT_NE(edit, nullptr);
  // Answers the form dialog with `text` once it shows; gives the text it opened with.
  auto answer = [&](const QString& text, bool accept) {
    QString shown = "<none>";
    QTimer::singleShot(0, [&, text, accept] {
      auto* input = form->findChild<QInputDialog*>("TrackingFormInput");
      if (input == nullptr) return;
      shown = input->textValue();
      input->setTextValue(text);
      accept ? input->accept() : input->reject();
    });
    edit->trigger();
    return shown;
  };
  // A code with no stored form opens with empty text.
  EXPECT_EQ(answer("OB#10", true), "");
  EXPECT_EQ(StoredTrackingForm(db(), "OBE"), "OB#10");
  // A form that does not read is refused and the stored one stays.
  program.prompter.ExpectInform("提示", Icon::Warning, {});
  EXPECT_EQ(answer("OB-#10", true), "OB#10");
  EXPECT_TRUE(program.prompter.boxes().back().text.startsWith("单号规则有误: "));
  EXPECT_EQ(StoredTrackingForm(db(), "OBE"), "OB#10");
  answer("", false);  // cancelled
  EXPECT_EQ(StoredTrackingForm(db(), "OBE"), "OB#10");
  // Whitespace-only text removes the stored form rather than being checked against the form rules.
  answer(" ", true);  // emptied: not checked any more
  EXPECT_EQ(StoredTrackingForm(db(), "OBE"), "");
  // The delivered forms show for the delivered codes.
  list->setCurrentIndex(list->model()->index(0, 0));
  // Code EMS opens with its delivered form although the user stored none for it.
  EXPECT_EQ(answer("", false), "1#12|5#12|E@#8*@2");
}

class CourierCommands : public testing::Test {
 protected:
  // WaitForSetup must succeed before any of the window's commands are triggered.
  void SetUp() override {
    PutCouriers(db(), kRows);
    main = &program.OpenWindow();
    ASSERT_TRUE(program.WaitForSetup());
  }
  void TearDown() override { program.prompter.Verify(); }

  Database& db() { return program.context().db(); }
  // Writes the UTF-8 text as GBK bytes, the form the import reads, and returns the path to hand to
  // the open dialog.
  QString File(const std::string& name, const std::string& utf8Text) {
    const auto path = program.folder() / name;
    WriteFileBytes(path, Utf8ToGbk(utf8Text));
    return QString::fromStdString(path.string());
  }

  // Runs the import item, recording the process panel's captions as it shows them.
  std::vector<QString> RunImport() {
    // trigger blocks while the import runs its own loops. The zero-interval timer fires on each
    // pass, recording each caption while the panel is visible and skipping repeats.
    std::vector<QString> captions;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
      if (test::Find<QFrame>(*main, "_ProcessPanel")->isHidden()) return;
      const QString caption = test::Find<QLabel>(*main, "_lblCaption")->text();
      if (captions.empty() || captions.back() != caption) captions.push_back(caption);
    });
    sampler.start(0);
    test::Find<QAction>(*main, "NImportLogistics")->trigger();
    sampler.stop();
    // The panel must be hidden again once the command returns.
    EXPECT_TRUE(test::Find<QFrame>(*main, "_ProcessPanel")->isHidden());
    return captions;
  }

  TestProgram program;
  TfrmMain* main = nullptr;
};

TEST_F(CourierCommands, ListOpensModallyUnlessBusy) {
  ASSERT_TRUE(test::Find<QAction>(*main, "NLogisticsList")->isEnabled());
  auto* form = main->findChild<TfrmLogistics*>();
  ASSERT_NE(form, nullptr);

  // Looks at the dialog once it has loaded its rows, then closes it with "退出".
  bool sawModal = false;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* total = form->findChild<QLabel*>("_PanelSource_Total");
    // Acts only once the form is the active modal widget and its count label has been filled.
    if (QApplication::activeModalWidget() != form || total->text().isEmpty()) return;
    watcher.stop();
    sawModal = form->isVisible() && total->text() == "当前显示: 共 4 项";
    // The _LoginSource button closes the dialog, which lets trigger return.
    QTest::mouseClick(form->findChild<QToolButton*>("_LoginSource"), Qt::LeftButton);
  });
  watcher.start(10);
  QTimer::singleShot(10000, form, &QDialog::reject);  // never hang the run
  test::Find<QAction>(*main, "NLogisticsList")->trigger();
  EXPECT_TRUE(sawModal);
  EXPECT_FALSE(form->isVisible());

  bool opened = false;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (QApplication::activeModalWidget() != form) return;
    opened = true;
    form->reject();
  });
  probe.start(10);
  // A visible process panel marks the window busy, so the list must not open.
  test::Find<QFrame>(*main, "_ProcessPanel")->show();
  test::Find<QAction>(*main, "NLogisticsList")->trigger();
  test::Find<QFrame>(*main, "_ProcessPanel")->hide();
  EXPECT_FALSE(opened);
}

TEST_F(CourierCommands, ImportItemFollowsTheDebugView) {
  // The import item stays hidden until the debug view is switched on.
  EXPECT_FALSE(test::Find<QAction>(*main, "NImportLogistics")->isVisible());
  test::ToggleDebugView(*main);
  EXPECT_TRUE(test::Find<QAction>(*main, "NImportLogistics")->isVisible());
  EXPECT_TRUE(test::Find<QAction>(*main, "NImportLogistics")->isEnabled());
}

TEST_F(CourierCommands, ImportSkipsBlankLineAndCountsLinesOfTheFile) {
  // A header, a blank line and one data row: three lines in all, with the blank one skipped and
  // one row imported.
  const QString file =
      File("blank.csv", "Company_ID,Company_Name,ButtonID\r\n\r\nSF,顺丰速运,SF\r\n");
  program.prompter.ExpectOpenFile(file);
  program.prompter.ExpectAsk("提示", Icon::Question, "请确认是否要从文件导入数据?", true);
  program.prompter.ExpectInform("提示", Icon::Information, "导入数据,请确认. 共 1 项");

  const auto captions = RunImport();
  program.prompter.Verify();
  // The open dialog's caption names the header the CSV is expected to carry.
  EXPECT_EQ(program.prompter.boxes().front().text,
            "导入数据-csv格式: Company_ID,Company_Name,ButtonID");
  ASSERT_FALSE(captions.empty());
  // The last caption counts lines of the file, 3 of 3, header and blank line included.
  EXPECT_EQ(captions.back(), "正在从文件导入数据...(3/3)");
  // The import replaced the four preset rows with the single row from the file.
  EXPECT_EQ(TableNames(db()), (std::vector<std::string>{"顺丰速运"}));
}

TEST_F(CourierCommands, FailingLineLeavesTheTableAsItWasAndLogsTheStatement) {
  // The row "3,C" lacks a column. The import fails there, and the rows before it are not kept, as
  // the table comparison below shows.
  const QString file = File("bad.csv", "h\r\n1,A,a\r\n2,B,b\r\n3,C\r\n4,D,d\r\n");
  program.prompter.ExpectOpenFile(file);
  program.prompter.ExpectAsk("提示", Icon::Question, "请确认是否要从文件导入数据?", true);
  program.prompter.ExpectInform("提示", Icon::Warning);
  const std::vector<std::string> before = TableNames(db());

  RunImport();
  program.prompter.Verify();
  EXPECT_TRUE(program.prompter.boxes().back().text.startsWith(
      "导入失败请检查csv文件内容是否正确.\r\n其中 0 项已被导入.ERROR:"))
      << program.prompter.boxes().back().text.toStdString();
  EXPECT_EQ(TableNames(db()), before);
  // Written although the debug view is hidden.
  EXPECT_TRUE(
      test::Find<QPlainTextEdit>(*main, "_Debug")
          ->toPlainText()
          .contains(
              "ERR:insert into TB_logistics(company_id,company_name,buttonid)\nSelect '3','C'"))
      << test::Find<QPlainTextEdit>(*main, "_Debug")->toPlainText().toStdString();
}

TEST_F(CourierCommands, CancelledDialogOrQuestionChangesNothing) {
  // An empty path means the open dialog was cancelled, so no question follows.
  program.prompter.ExpectOpenFile("");
  test::Find<QAction>(*main, "NImportLogistics")->trigger();
  program.prompter.Verify();

  program.prompter.ExpectOpenFile(File("one.csv", "h\r\n1,A,a\r\n"));
  program.prompter.ExpectAsk("提示", Icon::Question, "请确认是否要从文件导入数据?", false);
  // Declining the question means the process panel never shows.
  EXPECT_TRUE(RunImport().empty());
  program.prompter.Verify();
  EXPECT_EQ(TableNames(db()).size(), kRows.size());

  // Busy: the command does not start at all (no dialog).
  test::Find<QFrame>(*main, "_ProcessPanel")->show();
  test::Find<QAction>(*main, "NImportLogistics")->trigger();
  test::Find<QFrame>(*main, "_ProcessPanel")->hide();
  EXPECT_EQ(TableNames(db()).size(), kRows.size());
}

TEST_F(CourierCommands, GbkSpreadsheetFileShowsChineseNamesAndExportsThem) {
  // The fixture holds six rows in GBK. The list must show their names decoded.
  program.prompter.ExpectOpenFile(
      QString::fromStdString((test::FixturesDir() / "couriers/couriers_gbk.csv").string()));
  program.prompter.ExpectAsk("提示", Icon::Question, "请确认是否要从文件导入数据?", true);
  program.prompter.ExpectInform("提示", Icon::Information, "导入数据,请确认. 共 6 项");
  RunImport();
  program.prompter.Verify();

  auto* form = main->findChild<TfrmLogistics*>();
  form->show();
  auto* list = form->findChild<QTableView*>("RzListView");
  ASSERT_EQ(list->model()->rowCount(), 6);
  EXPECT_EQ(list->model()->index(0, 1).data().toString(), "顺丰速运");
  EXPECT_EQ(list->model()->index(3, 1).data().toString(), "邮政EMS特快专递");

  const auto out = program.folder() / "export.csv";
  program.prompter.ExpectSaveFile(QString::fromStdString(out.string()));
  program.prompter.ExpectInform("提示", Icon::Information, "完成数据导出,请确认.");
  form->ExportCSV("快递_");
  form->hide();
  // The export writes GBK again and is compared after converting back. Rows follow the file's
  // order, with both OTHER rows kept.
  EXPECT_EQ(GbkToUtf8(ReadFileBytes(out)),
            "编码,快递公司名称\r\nSF,顺丰速运\r\nZTO,中通快递\r\nYUNDA,韵达快递\r\n"
            "EMS,邮政EMS特快专递\r\nOTHER,京东物流\r\nOTHER,德邦快递\r\n");
}

}  // namespace
}  // namespace dovecart
