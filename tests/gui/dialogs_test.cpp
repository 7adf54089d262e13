// The settings dialog and the about box, offscreen, over a real database.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "app/MainWindow.h"
#include "dialogs/AboutBox.h"
#include "dialogs/ConfigDialog.h"
#include "store/Settings.h"
#include "store/Version.h"
#include "support/TestProgram.h"
#include "support/Widgets.h"

namespace dovecart {
namespace {

using test::TestProgram;
using Icon = Prompter::Icon;

// Runs `whileOpen` once the dialog is showing modally, then waits for Execute() to return.
void WithModal(QDialog& dialog, const std::function<void()>& open,
               const std::function<void()>& whileOpen) {
  bool ran = false;
  QTimer::singleShot(0, &dialog, [&] {
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isVisible(); }, 2000));
    whileOpen();
    ran = true;
  });
  open();
  EXPECT_TRUE(ran);
}

TEST(Config, SavesBothKeysAndConfirmsEachTime) {
  TestProgram program;
  program.SetPara(para::kBoughtDays, "7");
  program.SetPara(para::kSoldDays, "12");
  TfrmMain& w = program.OpenWindow();
  TfrmConfig& dialog = *test::Find<TfrmConfig>(w, "frmConfig");
  program.prompter.ExpectInform("提示", Icon::Information, "成功保存配置，请确认.");
  program.prompter.ExpectInform("提示", Icon::Information, "成功保存配置，请确认.");

  WithModal(
      dialog, [&] { test::Find<QAction>(w, "NConfig")->trigger(); },
      [&] {
        EXPECT_EQ(dialog.windowTitle(), "配置");
        EXPECT_EQ(dialog.Day_SRC->value(), 7);
        EXPECT_EQ(dialog.Day_Obj->value(), 12);
        dialog.Day_SRC->setValue(0);
        dialog.Day_Obj->setValue(45);  // 30 is the most the edit takes
        QTest::mouseClick(dialog.OkButton, Qt::LeftButton);
        EXPECT_EQ(program.Para(para::kBoughtDays), "0");
        EXPECT_EQ(program.Para(para::kSoldDays), "30");
        // Typing is allowed, and a typed value counts without Enter.
        dialog.Day_SRC->selectAll();
        QTest::keyClicks(dialog.Day_SRC, "25");
        QTest::mouseClick(dialog.OkButton, Qt::LeftButton);
        EXPECT_EQ(program.Para(para::kBoughtDays), "25");
        EXPECT_TRUE(dialog.isVisible());  // saving does not close it
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_TRUE(dialog.isVisible());  // nor does Escape
        QTest::mouseClick(dialog.CancelButton, Qt::LeftButton);
      });
  EXPECT_FALSE(dialog.isVisible());
}

TEST(Config, KeyThatIsNotAWholeNumberKeepsTheDialogClosed) {
  TestProgram program;
  program.SetPara(para::kSoldDays, "1o");
  // Shown by the window at start and again when the dialog is asked for.
  program.prompter.ExpectInform("Quorvex淘宝批量发货助手", Icon::Critical,
                                "'1o' is not a valid integer value");
  TfrmMain& w = program.OpenWindow();
  ASSERT_TRUE(program.WaitForSetup());
  program.prompter.ExpectInform("Quorvex淘宝批量发货助手", Icon::Critical,
                                "'1o' is not a valid integer value");
  test::Find<QAction>(w, "NConfig")->trigger();  // returns at once: no modal dialog
  EXPECT_FALSE(test::Find<TfrmConfig>(w, "frmConfig")->isVisible());
}

TEST(About, ShowsTheFourPartVersionAndClosesOnAClick) {
  const QString version = QString::fromStdString(GetVersionText());
  TfrmAbout about(version);
  about.show();
  EXPECT_TRUE(QRegularExpression("^版本：\\d+\\.\\d+\\.\\d+\\.\\d+$")
                  .match(about.Version->text())
                  .hasMatch())
      << about.Version->text().toStdString();
  EXPECT_EQ(about.size(), QSize(469, 309));
  QTest::mouseClick(about.Version, Qt::LeftButton);
  EXPECT_FALSE(about.isVisible());

  about.show();
  QTest::keyClick(&about, Qt::Key_Escape);  // Escape does not close it
  EXPECT_TRUE(about.isVisible());
  QTest::keyClick(&about, Qt::Key_W, Qt::ControlModifier);
  EXPECT_FALSE(about.isVisible());
}

}  // namespace
}  // namespace dovecart
