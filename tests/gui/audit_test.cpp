// Window behaviour that must hold against hostile or failing conditions: a sub-account's delete
// of all its rows, and the provider repair's real outcome. Widgets are found by object name only.

#include <gtest/gtest.h>

#include <QAction>
#include <QDate>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "accounts/TfrmAccountAdmin.h"
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "lists/ListStatements.h"
#include "store/Settings.h"
#include "support/OrderDb.h"
#include "support/TestProgram.h"

namespace dovecart {
namespace {

using Icon = Prompter::Icon;

// A program whose chosen seller is a sub-account ("shop:clerk"), as the simulator's seeded
// accounts have one; the sold list shows the shop's rows, filtered by the nick before the ":".
class SubAccountWindow : public ::testing::Test {
 protected:
  // The constructor stores the sub-account with an empty password and makes it the last seller, so
  // the window each test opens starts with it chosen.
  SubAccountWindow() {
    db().Execute("insert into _Account(ntype,UserName,Password,remark) values (1,?,'','')",
                 {std::string(kSubAccount)});
    program.SetPara(para::kLastSeller, kSubAccount);
  }
  // Verify runs in the destructor, after the test body, so the expected boxes are still checked
  // when an ASSERT ends a test early.
  ~SubAccountWindow() override { program.prompter.Verify(); }
  Database& db() { return program.context().db(); }
  // Counts the stored orders of one exact seller nick, read from the result's "count(*)" column.
  std::int64_t Count(const std::string& nick) {
    return db()
        .Query("select count(*) from TB_Order_Object where seller_nick=?", {nick})[0]
        .integer("count(*)");
  }

  static constexpr const char* kSubAccount = "鹿鸣小铺:小美";
  test::TestProgram program;
};

// Three rows of "鹿鸣小铺" and one of "别家小铺": the sub-account "鹿鸣小铺:小美" sees only the 3, and
// delete-all must remove just those, leaving Count at 0 and 1.
TEST_F(SubAccountWindow, DeleteAllDeletesTheRowsTheListShows) {
  const std::string today = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
  for (const char* id : {"S1", "S2", "S3"}) {
    test::InsertOrder(
        db(), Side::Sold,
        {.sellerNick = "鹿鸣小铺", .bizOrderId = id, .dealtime = today + " 09:00:00"});
  }
  test::InsertOrder(
      db(), Side::Sold,
      {.sellerNick = "别家小铺", .bizOrderId = "X1", .dealtime = today + " 09:00:00"});
  TfrmMain& w = program.OpenWindow();
  ASSERT_TRUE(program.WaitForSetup());
  auto* list = w.findChild<QTableView*>("_RzListViewObject");
  ASSERT_NE(list, nullptr);
  // The list must show exactly the shop's 3 rows before the delete, or the later counts prove
  // nothing.
  ASSERT_EQ(list->model()->rowCount(), 3);

  auto* deleteAll = w.findChild<QAction*>("PopupObjectDeleteAll");
  ASSERT_NE(deleteAll, nullptr);
  program.prompter.ExpectAsk("提示", Icon::Question, "是否要删除[已卖出的宝贝]列表中的所有项?",
                             true);
  program.prompter.ExpectInform("提示", Icon::Information, "完成删除所有项,请确认.");
  deleteAll->trigger();
  EXPECT_EQ(list->model()->rowCount(), 0);
  EXPECT_EQ(Count("鹿鸣小铺"), 0);
  EXPECT_EQ(Count("别家小铺"), 1);
}

TEST(ProviderRepair, AFailedRegistrationIsReportedNotCalledASuccess) {
  test::TempDir dir;
  test::WriteFileBytes(dir.path() / "sqlceoledb30.dll", "not a library");
  // The same directory serves both passes: the first removes the file, so no library exists; the
  // rewrite at the loop's end puts the non-library back for the second pass.
  for (const bool present : {false, true}) {
    SCOPED_TRACE(present ? "a file that is no library" : "no library");
    if (!present) std::filesystem::remove(dir.path() / "sqlceoledb30.dll");
    test::ScriptedPrompter prompter;
    prompter.ExpectInform("提示", Icon::Critical);
    InstallProviderLibrary(prompter, nullptr, QString::fromStdString(dir.str()) + "/");
    prompter.Verify();
    // Exactly one box per pass, and it must carry some text other than the success message.
    ASSERT_EQ(prompter.boxes().size(), 1u);
    EXPECT_FALSE(prompter.boxes()[0].text.contains("成功安装"));
    EXPECT_FALSE(prompter.boxes()[0].text.isEmpty());
    if (!present) test::WriteFileBytes(dir.path() / "sqlceoledb30.dll", "not a library");
  }
}

TEST(AccountEditor, ThePasswordFieldIsEmptiedWhenTheDialogEnds) {
  test::TestProgram program;
  AccountDialogContext ctx{program.context().db(), program.context().store.keys, program.prompter};
  TfrmAccountModi editor(ctx);
  auto* name = editor.findChild<QLineEdit*>("_UserName");
  auto* password = editor.findChild<QLineEdit*>("_Password");
  auto* ok = editor.findChild<QPushButton*>("_OK");
  ASSERT_TRUE(name && password && ok);
  // One editor is used twice: saved as "acct", then cancelled by reject with "other"; each time
  // the password field must end empty and without undo history.
  for (const bool save : {true, false}) {
    SCOPED_TRACE(save ? "saved" : "cancelled");
    name->setText(save ? "acct" : "other");
    editor.show();
    password->setText("s3cret-plain");
    if (save) {
      ok->click();
    } else {
      editor.reject();
    }
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(password->text(), "");
    EXPECT_FALSE(password->isUndoAvailable());
  }
  // Only the saved pass reaches _Account, so exactly one row has the name 'acct'.
  EXPECT_EQ(program.context().db().Query("select * from _Account where UserName='acct'").size(),
            1u);
  program.prompter.Verify();
}

TEST(RegisterDll, FailuresAreSilent) {
  test::TempDir dir;
  // The file starts with "MZ" but holds nothing more; with the missing path and the empty one,
  // each call must return without throwing.
  test::WriteFileBytes(dir.path() / "not-a-library.dll", "MZ nothing here");
  EXPECT_NO_THROW(RegisterDll((dir.path() / "missing.dll").string()));
  EXPECT_NO_THROW(RegisterDll((dir.path() / "not-a-library.dll").string()));
  EXPECT_NO_THROW(RegisterDll(""));
}

}  // namespace
}  // namespace dovecart
