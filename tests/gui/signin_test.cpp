// The account pickers and the browser sign-in of the main window: the pickers against a real data
// store, the sign-in with the real browser against the simulated marketplace on loopback.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <memory>

#include "accounts/AccountStore.h"
#include "app/MainWindow.h"
#include "common/Gbk.h"
#include "common/Login.h"
#include "crypto/Keys.h"
#include "lists/ListsController.h"
#include "store/Database.h"
#include "store/Settings.h"
#include "support/MarketplaceTest.h"
#include "support/SimulatedMarketplace.h"
#include "support/TestProgram.h"
#include "support/Widgets.h"
#include "ui/BusyPanel.h"
#include "ui/Http.h"
#include "ui/StatusWidgets.h"
#include "web/Browser.h"
#include "web/SignIn.h"

namespace dovecart {
namespace {

using test::TestProgram;
using Icon = Prompter::Icon;
const QString kTip = QStringLiteral("提示");

// Accounts of the simulator (tools/marketsim/README.md).
constexpr const char* kBuyer = "江南采购01";
constexpr const char* kBuyerPassword = "jn@2024buy";
constexpr const char* kSeller = "鹿鸣小铺";
constexpr const char* kSellerPassword = "luming#shop1";

// ---- pickers ------------------------------------------------------------------------------

class Pickers : public testing::Test {
 protected:
  TfrmMain& Open() {
    TfrmMain& w = prog.OpenWindow();
    EXPECT_TRUE(prog.WaitForSetup());
    return w;
  }
  TLOGIN& Login() { return test::Of<SignIn>(*prog.window())->Login(); }
  TestProgram prog;
};

TEST_F(Pickers, FillFromTheAccountsAndChooseTheLastUsed) {
  test::StoreAccount(prog, 0, "buyer-one", "pw");
  test::StoreAccount(prog, 0, "鹿鸣小铺:小美", "pw");
  test::StoreAccount(prog, 1, ":leading", "pw");
  test::StoreAccount(prog, 1, "shop", "pw");
  prog.SetPara(para::kLastBuyer, "鹿鸣小铺:小美");
  prog.SetPara(para::kLastSeller, "no longer there");
  TfrmMain& w = Open();

  EXPECT_EQ(test::Find<QComboBox>(w, "_Users_SRC")->count(), 2);
  EXPECT_EQ(test::Find<QComboBox>(w, "_Users_SRC")->currentText(), "鹿鸣小铺:小美");
  EXPECT_EQ(test::Find<QComboBox>(w, "_Users_OBJ")->count(), 2);
  EXPECT_EQ(test::Find<QComboBox>(w, "_Users_OBJ")->currentIndex(),
            0);  // the stored name is gone: the first
  EXPECT_EQ(Login().User_SRC, "鹿鸣小铺:小美");
  EXPECT_EQ(Login().Nick_SRC, "鹿鸣小铺");
  EXPECT_EQ(Login().User_OBJ, ":leading");
  EXPECT_EQ(Login().Nick_OBJ, "");
  // The stored passwords stay enciphered beside the names.
  SignIn& s = *test::Of<SignIn>(w);
  ASSERT_EQ(s.Users_SRC_Value.size(), 2u);
  EXPECT_EQ(DecipherAccountPassword(prog.context().store.keys, "", s.Users_SRC_Value[1]), "pw");
  EXPECT_NE(s.Users_SRC_Value[1], "pw");
  // Filling them did not count as the user's choice.
  EXPECT_EQ(prog.Para(para::kLastSeller), "no longer there");
}

TEST_F(Pickers, ChoosingAnAccountIsRemembered) {
  test::StoreAccount(prog, 0, "first", "pw");
  test::StoreAccount(prog, 0, "second:sub", "pw");
  test::StoreAccount(prog, 1, "shop", "pw");
  TfrmMain& w = Open();
  QSignalSpy reloaded(test::Of<ListsController>(w), &ListsController::Reloaded);

  test::Find<QComboBox>(w, "_Users_SRC")->setCurrentIndex(1);
  emit test::Find<QComboBox>(w, "_Users_SRC")->activated(1);
  EXPECT_EQ(prog.Para(para::kLastBuyer), "second:sub");
  EXPECT_EQ(Login().User_SRC, "second:sub");
  EXPECT_EQ(Login().Nick_SRC, "second");
  emit test::Find<QComboBox>(w, "_Users_OBJ")->activated(0);
  EXPECT_EQ(prog.Para(para::kLastSeller), "shop");
  EXPECT_EQ(Login().Nick_OBJ, "shop");
  ASSERT_EQ(reloaded.count(), 2);  // each side's list under its new nick
  EXPECT_EQ(reloaded[0][0].toInt(), 0);
  EXPECT_EQ(reloaded[1][0].toInt(), 1);
  EXPECT_EQ(test::Find<QToolButton>(w, "_LoginSource")->text(),
            "登录");  // choosing signs nobody in or out
}

TEST_F(Pickers, NoAccountToSignIn) {
  TfrmMain& w = Open();
  EXPECT_EQ(test::Find<QComboBox>(w, "_Users_SRC")->count(), 0);
  EXPECT_EQ(Login().User_SRC, "");
  EXPECT_EQ(Login().Nick_SRC, "");
  prog.prompter.ExpectInform(kTip, Icon::Warning, "请选择要登录的账号.");
  QTest::mouseClick(test::Find<QToolButton>(w, "_LoginSource"), Qt::LeftButton);
  prog.prompter.ExpectInform(kTip, Icon::Warning, "请选择要登录的账号.");
  QTest::mouseClick(test::Find<QToolButton>(w, "_LoginObject"), Qt::LeftButton);
  prog.prompter.Verify();
  EXPECT_TRUE(test::Find<QFrame>(w, "_ProcessPanel")->isHidden());
  EXPECT_EQ(w.focusWidget(), test::Find<QComboBox>(w, "_Users_OBJ"));
}

TEST_F(Pickers, SignedInSidesFollowTheTable) {
  test::StoreAccount(prog, 0, "buyer", "pw");
  test::StoreAccount(prog, 1, "seller", "pw");
  TfrmMain& w = Open();
  SignIn& s = *test::Of<SignIn>(w);

  QLabel* notice = test::Find<QLabel>(w, "_SignInStatus");
  s.MarkSignedIn(Side::Sold);
  EXPECT_TRUE(notice->isHidden());  // nobody was signed out
  EXPECT_TRUE(test::Find<QToolButton>(w, "_GetOrders_Object")->isEnabled());
  EXPECT_TRUE(test::Find<QToolButton>(w, "_Send")->isEnabled());
  EXPECT_FALSE(test::Find<QComboBox>(w, "_Users_OBJ")->isEnabled());
  EXPECT_EQ(test::Find<QToolButton>(w, "_LoginObject")->text(), "注销登录");

  s.MarkSignedIn(Side::Bought);  // one session for all browsers: the seller is signed out
  EXPECT_TRUE(test::Find<QToolButton>(w, "_GetOrders_Source")->isEnabled());
  EXPECT_FALSE(test::Find<QComboBox>(w, "_Users_SRC")->isEnabled());
  EXPECT_EQ(test::Find<QToolButton>(w, "_LoginSource")->text(), "注销登录");
  EXPECT_FALSE(test::Find<QToolButton>(w, "_GetOrders_Object")->isEnabled());
  EXPECT_FALSE(test::Find<QToolButton>(w, "_Send")->isEnabled());
  EXPECT_TRUE(test::Find<QComboBox>(w, "_Users_OBJ")->isEnabled());
  EXPECT_EQ(test::Find<QToolButton>(w, "_LoginObject")->text(), "登录");
  // The status line says so, not only the greyed buttons.
  EXPECT_FALSE(notice->isHidden());
  EXPECT_EQ(notice->text(),
            "已登录买家账号,卖家账号 seller 随之退出登录(同一时间只能登录一个淘宝账号).");

  // Signing out asks; No keeps the side signed in, Yes only resets the controls.
  prog.prompter.ExpectAsk(kTip, Icon::Question, "是否要注销登录? (buyer)", false);
  QTest::mouseClick(test::Find<QToolButton>(w, "_LoginSource"), Qt::LeftButton);
  EXPECT_EQ(test::Find<QToolButton>(w, "_LoginSource")->text(), "注销登录");
  EXPECT_TRUE(test::Find<QToolButton>(w, "_GetOrders_Source")->isEnabled());
  prog.prompter.ExpectAsk(kTip, Icon::Question, "是否要注销登录? (buyer)", true);
  QTest::mouseClick(test::Find<QToolButton>(w, "_LoginSource"), Qt::LeftButton);
  EXPECT_EQ(test::Find<QToolButton>(w, "_LoginSource")->text(), "登录");
  EXPECT_FALSE(test::Find<QToolButton>(w, "_GetOrders_Source")->isEnabled());
  EXPECT_TRUE(test::Find<QComboBox>(w, "_Users_SRC")->isEnabled());
  EXPECT_TRUE(test::Find<QFrame>(w, "_ProcessPanel")->isHidden());
  EXPECT_FALSE(notice->isHidden());  // still true: the seller is signed out
  // A sign-in that signs nobody out takes the notice away.
  s.MarkSignedIn(Side::Sold);
  EXPECT_TRUE(notice->isHidden());
  s.ReLogin_Object();

  // In the API way the shipping button is not the web sign-in's to take away.
  s.SetApiWay(true);
  test::Find<QToolButton>(w, "_Send")->setEnabled(true);
  s.MarkSignedIn(Side::Bought);
  EXPECT_TRUE(test::Find<QToolButton>(w, "_Send")->isEnabled());
}

TEST_F(Pickers, AccountCommandRefillsThePickers) {
  TfrmMain& w = Open();
  ASSERT_TRUE(test::Find<QAction>(w, "NAccountAdmin")->isEnabled());
  auto* admin = w.findChild<QDialog*>("frmAccountAdmin");
  ASSERT_NE(admin, nullptr);
  QSignalSpy reloaded(test::Of<ListsController>(w), &ListsController::Reloaded);
  QTimer::singleShot(0, admin, [&] {
    test::StoreAccount(prog, 0, "added while open", "pw");
    admin->close();
  });
  test::Find<QAction>(w, "NAccountAdmin")->trigger();
  ASSERT_EQ(reloaded.count(), 2);
  EXPECT_EQ(reloaded[0][0].toInt(), 0);
  EXPECT_EQ(reloaded[1][0].toInt(), 1);
  EXPECT_EQ(test::Find<QComboBox>(w, "_Users_SRC")->count(), 1);
  EXPECT_EQ(Login().User_SRC, "added while open");

  // Not while another operation runs.
  test::Find<QFrame>(w, "_ProcessPanel")->show();
  bool shown = false;
  QTimer::singleShot(0, admin, [&] {
    shown = admin->isVisible();
    admin->close();
  });
  test::Find<QAction>(w, "NAccountAdmin")->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(shown);
  test::Find<QFrame>(w, "_ProcessPanel")->hide();
}

// ---- sign-in against the simulated marketplace --------------------------------------------

class WebSignIn : public test::MarketplaceTest {
 protected:
  static bool WaitFor(const std::function<bool()>& done, int ms = 30000) {
    return QTest::qWaitFor(done, ms);
  }

  // The sign-in panel is in front when nothing of its parent stacks above it but the process
  // panel.
  static bool LoginPanelInFront(TfrmMain& w) {
    const QObjectList& siblings =
        test::Find<QFrame>(w, "_PanelWebBrowserLogin")->parentWidget()->children();
    for (auto it = siblings.rbegin(); it != siblings.rend(); ++it) {
      if (*it == test::Find<QFrame>(w, "_PanelWebBrowserLogin")) return true;
      if (*it != test::Find<QFrame>(w, "_ProcessPanel") && (*it)->isWidgetType()) return false;
    }
    return false;
  }

  // Every file below the program folder, every text of every table and the memo: none holds
  // the password, in UTF-8 or in GBK.
  void ExpectPasswordNowhere(TfrmMain& w, const std::string& password) {
    const std::string gbk = Utf8ToGbk(password);
    EXPECT_FALSE(test::Find<QPlainTextEdit>(w, "_Debug")
                     ->toPlainText()
                     .contains(QString::fromStdString(password)));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(prog.folder())) {
      if (!entry.is_regular_file()) continue;
      const std::string bytes = test::ReadFileBytes(entry.path());
      EXPECT_EQ(bytes.find(password), std::string::npos) << entry.path();
      EXPECT_EQ(bytes.find(gbk), std::string::npos) << entry.path();
    }
    Database& db = prog.context().db();
    for (const DbRow& table : db.Query("select name from sqlite_master where type='table'")) {
      for (const DbRow& row : db.Query("select * from \"" + table.text("name") + "\"")) {
        for (std::size_t i = 0; i < row.size(); ++i) {
          EXPECT_EQ(row.text(i).find(password), std::string::npos) << table.text("name");
        }
      }
    }
  }
};

TEST_F(WebSignIn, BuyerThenSellerSignIn) {
  test::StoreAccount(prog, 0, kBuyer, kBuyerPassword);
  test::StoreAccount(prog, 1, kSeller, kSellerPassword);
  TfrmMain& w = Open();
  test::ToggleDebugView(w);  // page sources go to the memo: the password must not
  test::Find<QCheckBox>(w, "_DebugDetail")->setChecked(true);

  QTest::mouseClick(test::Find<QToolButton>(w, "_LoginSource"), Qt::LeftButton);
  EXPECT_FALSE(test::Find<QFrame>(w, "_ProcessPanel")->isHidden());
  EXPECT_EQ(test::Find<QLabel>(w, "_lblCaption")->text(),
            QString("正在登录中,请稍等...(淘宝账号:%1)").arg(kBuyer));
  ASSERT_TRUE(
      WaitFor([&] { return test::Find<QToolButton>(w, "_LoginSource")->text() == "注销登录"; }));
  EXPECT_TRUE(test::Find<QToolButton>(w, "_GetOrders_Source")->isEnabled());
  EXPECT_FALSE(test::Find<QComboBox>(w, "_Users_SRC")->isEnabled());
  EXPECT_TRUE(test::Find<QFrame>(w, "_ProcessPanel")->isHidden());
  EXPECT_EQ(test::Find<QLabel>(w, "_lblCaption")->text(), QString("登录成功.(%1)").arg(kBuyer));
  EXPECT_EQ(market_->SignIns(kBuyer), std::vector<bool>{true});
  EXPECT_TRUE(test::Of<SignIn>(w)->WebBrowserLogin->Url().toString().endsWith("/my_taobao.htm"));
  EXPECT_TRUE(test::Find<QPlainTextEdit>(w, "_Debug")
                  ->toPlainText()
                  .contains("*URL:" + market_->base() + "/my_taobao.htm"));

  QTest::mouseClick(test::Find<QToolButton>(w, "_LoginObject"), Qt::LeftButton);
  ASSERT_TRUE(
      WaitFor([&] { return test::Find<QToolButton>(w, "_LoginObject")->text() == "注销登录"; }));
  EXPECT_TRUE(test::Find<QToolButton>(w, "_GetOrders_Object")->isEnabled());
  EXPECT_TRUE(test::Find<QToolButton>(w, "_Send")->isEnabled());
  EXPECT_EQ(test::Find<QToolButton>(w, "_LoginSource")->text(), "登录");  // the buyer is signed out
  EXPECT_FALSE(test::Find<QToolButton>(w, "_GetOrders_Source")->isEnabled());
  EXPECT_TRUE(test::Find<QComboBox>(w, "_Users_SRC")->isEnabled());
  EXPECT_EQ(test::Find<QLabel>(w, "_SignInStatus")->text(),
            QString("已登录卖家账号,买家账号 %1 随之退出登录(同一时间只能登录一个淘宝账号).")
                .arg(kBuyer));
  EXPECT_EQ(market_->SignIns(kSeller), std::vector<bool>{true});

  ExpectPasswordNowhere(w, kBuyerPassword);
  ExpectPasswordNowhere(w, kSellerPassword);
}

// A slow marketplace: while the sign-in waits for a page, the panel says which page and how long
// it has waited, under the caption, which keeps its text; the window stays live meanwhile.
TEST_F(WebSignIn, ASlowPageShowsWhatIsWaitedFor) {
  test::StoreAccount(prog, 0, kBuyer, kBuyerPassword);
  TfrmMain& w = Open();
  market_->Control("faults?delay_ms=2500");
  QLabel* note = test::Find<QLabel>(w, "ProcessWaitNote");
  QLabel* caption = test::Find<QLabel>(w, "_lblCaption");
  QStringList notes;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (note->isVisible() && (notes.isEmpty() || notes.back() != note->text())) {
      notes << note->text();
      // The sign-in's own captions, the wait beside them.
      EXPECT_TRUE(caption->text() == QString("正在登录中,请稍等...(淘宝账号:%1)").arg(kBuyer) ||
                  caption->text() == QString("正在验证中...(%1)").arg(kBuyer))
          << caption->text().toStdString();
    }
  });
  watch.start(50);
  QTest::mouseClick(test::Find<QToolButton>(w, "_LoginSource"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor(
      [&] { return test::Find<QToolButton>(w, "_LoginSource")->text() == "注销登录"; }, 90000));
  watch.stop();
  market_->Control("faults?delay_ms=0");
  ASSERT_FALSE(notes.isEmpty());
  EXPECT_TRUE(notes.front().startsWith("正在等待页面: 127.0.0.1/")) << notes.front().toStdString();
  // The seconds count on while one page is waited for.
  EXPECT_FALSE(notes.filter(QRegularExpression("\\(已等待 2 秒\\)$")).isEmpty())
      << notes.join(" | ").toStdString();
  EXPECT_TRUE(note->isHidden());
}

TEST_F(WebSignIn, OtherLandingPages) {
  test::StoreAccount(prog, 0, kBuyer, kBuyerPassword);
  TfrmMain& w = Open();

  market_->Control("faults?landing=portal");
  QTest::mouseClick(test::Find<QToolButton>(w, "_LoginSource"), Qt::LeftButton);
  ASSERT_TRUE(
      WaitFor([&] { return test::Find<QToolButton>(w, "_LoginSource")->text() == "注销登录"; }));
  test::Of<SignIn>(w)->ReLogin_Source();

  market_->Control("faults?landing=ie6");
  prog.prompter.ExpectInform(kTip, Icon::Warning,
                             "检测到本机环境浏览器为IE6,淘宝已不支持，请升级至IE8以上版本。");
  QTest::mouseClick(test::Find<QToolButton>(w, "_LoginSource"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return prog.prompter.AllShown(); }));
  EXPECT_EQ(test::Find<QToolButton>(w, "_LoginSource")->text(), "登录");
  EXPECT_FALSE(LoginPanelInFront(w));
  w.Busy().Cancel();
}

// A refused password is submitted once: the sign-in page coming back after our submit hands the
// sign-in over to the user, and the memo says why (without the password).
TEST_F(WebSignIn, RefusedPasswordIsNotSubmittedAgain) {
  test::StoreAccount(prog, 0, kBuyer, "not the password");
  TfrmMain& w = Open();
  QTest::mouseClick(test::Find<QToolButton>(w, "_LoginSource"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return test::Find<QFrame>(w, "_ProcessPanel")->isHidden(); }));
  EXPECT_TRUE(LoginPanelInFront(w));
  // Time for a further submit to show up, had there been one.
  QTest::qWait(2000);
  EXPECT_EQ(market_->SignIns(kBuyer), std::vector<bool>{false});
  EXPECT_EQ(test::Find<QToolButton>(w, "_LoginSource")->text(), "登录");
  const QString memo = test::Find<QPlainTextEdit>(w, "_Debug")->toPlainText();
  EXPECT_TRUE(memo.contains(QStringLiteral("ERR:自动登录失败，淘宝拒绝了账号的密码")))
      << memo.toStdString();
  ExpectPasswordNowhere(w, "not the password");

  // A fresh sign-in with the right password goes through.
  Database& db = prog.context().db();
  db.Execute("delete from _Account");
  test::StoreAccount(prog, 0, kBuyer, kBuyerPassword);
  test::Of<SignIn>(w)->GetUserList();
  QTest::mouseClick(test::Find<QToolButton>(w, "_LoginSource"), Qt::LeftButton);
  ASSERT_TRUE(
      WaitFor([&] { return test::Find<QToolButton>(w, "_LoginSource")->text() == "注销登录"; }));
  EXPECT_EQ(market_->SignIns(kBuyer), (std::vector<bool>{false, true}));
}

// A look-up that fails (here: no answer in time) is told from an absent field: the user takes
// over in the panel and the memo says why; nothing is submitted.
TEST_F(WebSignIn, FailedLookUpHandsOverWithTheReason) {
  test::StoreAccount(prog, 0, kBuyer, kBuyerPassword);
  TfrmMain& w = Open();
  test::Of<SignIn>(w)->WebBrowserLogin->SetScriptTimeout(1);
  QTest::mouseClick(test::Find<QToolButton>(w, "_LoginSource"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return test::Find<QFrame>(w, "_ProcessPanel")->isHidden(); }));
  EXPECT_TRUE(LoginPanelInFront(w));
  const QString memo = test::Find<QPlainTextEdit>(w, "_Debug")->toPlainText();
  EXPECT_TRUE(memo.contains("*ERR自动登录:the page gave no answer")) << memo.toStdString();
  EXPECT_TRUE(market_->SignIns(kBuyer).empty());
}

TEST_F(WebSignIn, PictureCodeHandsOverToTheUser) {
  test::StoreAccount(prog, 0, kBuyer, kBuyerPassword);
  TfrmMain& w = Open();
  market_->Control("faults?captcha=1");
  QTest::mouseClick(test::Find<QToolButton>(w, "_LoginSource"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return test::Find<QFrame>(w, "_ProcessPanel")->isHidden(); }));
  EXPECT_TRUE(LoginPanelInFront(w));
  EXPECT_TRUE(market_->SignIns(kBuyer).empty());  // nothing was submitted

  // The user signs in by hand and closes the panel.
  QTest::mouseClick(test::Of<SignIn>(w)->ForceCloseLink, Qt::LeftButton);
  EXPECT_FALSE(LoginPanelInFront(w));
  EXPECT_EQ(test::Find<QToolButton>(w, "_LoginSource")->text(), "注销登录");
  EXPECT_TRUE(test::Find<QToolButton>(w, "_GetOrders_Source")->isEnabled());
  EXPECT_EQ(test::Find<QLabel>(w, "_lblCaption")->text(), QString("登录成功.(%1)").arg(kBuyer));
  EXPECT_TRUE(test::Find<QFrame>(w, "_ProcessPanel")->isHidden());
}

TEST_F(WebSignIn, DroppedConnection) {
  test::StoreAccount(prog, 0, kBuyer, kBuyerPassword);
  TfrmMain& w = prog.OpenWindow();
  QSignalSpy tips(&w, &TfrmMain::TipsDone);
  ASSERT_TRUE(prog.WaitForSetup());
  // The start's tips request must be over, or it may take the one dropped connection meant for
  // the sign-in page.
  ASSERT_TRUE(tips.count() > 0 || tips.wait(10000));
  market_->Control("faults?drop=1");
  prog.prompter.ExpectInform(kTip, Icon::Critical, "无法正常访问互联网,请检查网络是否正常.");
  QTest::mouseClick(test::Find<QToolButton>(w, "_LoginSource"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return prog.prompter.AllShown(); }));
  EXPECT_TRUE(test::Find<QFrame>(w, "_ProcessPanel")->isHidden());
  EXPECT_EQ(test::Find<QToolButton>(w, "_LoginSource")->text(), "登录");
  EXPECT_FALSE(test::Find<QToolButton>(w, "_GetOrders_Source")->isEnabled());
}

TEST_F(WebSignIn, PanelLinksAndDragging) {
  test::StoreAccount(prog, 0, kBuyer, kBuyerPassword);
  TfrmMain& w = Open();
  SignIn& s = *test::Of<SignIn>(w);
  QFrame* panel = test::Find<QFrame>(w, "_PanelWebBrowserLogin");
  EXPECT_EQ(panel->size(), QSize(447, 357));
  EXPECT_EQ(s.WebBrowserLogin->geometry(), QRect(10, 33, 427, 278));

  s.CentreLoginPanel();
  s.LoginPanelToFront();
  const QPoint start = panel->pos();
  QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(5, 5));
  QMouseEvent move(QEvent::MouseMove, QPointF(45, 25), panel->mapToGlobal(QPointF(45, 25)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(panel, &move);
  QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(45, 25));
  EXPECT_EQ(panel->pos(), start + QPoint(40, 20));

  s.Login().ReLoginFlag = 1;
  QTest::mouseClick(s.CloseLink, Qt::LeftButton);
  EXPECT_EQ(s.Login().ReLoginFlag, 0);
  EXPECT_FALSE(LoginPanelInFront(w));
}

}  // namespace
}  // namespace dovecart
