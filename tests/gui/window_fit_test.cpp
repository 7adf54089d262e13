// The main window on a screen of 1024 × 690, walked through its states with the real browser
// against the simulated marketplace: in none of them does it need more room than the screen,
// and every control of the toolbars, the filter rows and the status line is inside the window,
// whole and clear of the others.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "shipping/ConsignPage.h"
#include "store/Config.h"
#include "store/Settings.h"
#include "support/MarketplaceTest.h"
#include "support/OrderDb.h"
#include "support/TestProgram.h"
#include "support/Widgets.h"
#include "ui/BusyPanel.h"
#include "ui/SidePanel.h"

namespace dovecart {
namespace {

using Icon = Prompter::Icon;
const QString kTip = QStringLiteral("提示");
const QSize kScreen(1024, 690);

// The rows whose controls must all be reachable.
const char* const kRows[] = {"_SourceToolbar",    "PanelSourceFilter",  "_ObjectToolbar",
                             "PanelObjectFilter", "_PanelObject_Total", "_StatusBar"};

bool IsControl(const QWidget* w) {
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
         qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         (qobject_cast<const QLabel*>(w) && !qobject_cast<const QLabel*>(w)->text().isEmpty());
}

QString NameOf(const QWidget* w) {
  if (!w->objectName().isEmpty()) return w->objectName();
  if (const auto* label = qobject_cast<const QLabel*>(w)) return label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
  return w->metaObject()->className();
}

class WindowFit : public test::MarketplaceTest {
 protected:
  void SetUp() override {
    if (!QFontDatabase::families().join('\n').contains("CJK")) {
      GTEST_SKIP() << "no CJK font installed (scripts/install-deps --look installs one)";
    }
    MarketplaceTest::SetUp();
  }

  // The window takes the screen's size in this state, and every control that shows is whole,
  // inside the window and its row, and overlaps no other control of the row.
  void ExpectFits(TfrmMain& w, const std::string& state) {
    SCOPED_TRACE(state);
    // The whole frame, its borders included, on the screen.
    const QSize frame = w.frameGeometry().size() - w.size();
    const QSize inside = kScreen - frame;
    w.resize(inside);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.size() == inside; }, 5000))
        << w.width() << "x" << w.height() << ", at least " << w.minimumSizeHint().width() << "x"
        << w.minimumSizeHint().height();
    QTest::qWait(50);  // the layouts settle at the new size
    EXPECT_LE(w.frameGeometry().width(), kScreen.width());
    EXPECT_LE(w.frameGeometry().height(), kScreen.height());
    EXPECT_LE(w.minimumSizeHint().width(), inside.width());
    EXPECT_LE(w.minimumSizeHint().height(), inside.height());

    for (const char* rowName : kRows) {
      QWidget* row = test::Find<QWidget>(w, rowName);
      if (row == nullptr || !row->isVisibleTo(&w)) continue;
      const QRect rowRect(row->mapTo(&w, QPoint(0, 0)), row->size());
      EXPECT_TRUE(w.rect().contains(rowRect)) << rowName;
      std::vector<std::pair<QWidget*, QRect>> shown;
      for (QWidget* c : row->findChildren<QWidget*>()) {
        if (!IsControl(c) || !c->isVisibleTo(&w)) continue;
        bool inControl = false;  // the edit of a date box is part of that box
        for (QWidget* p = c->parentWidget(); p && p != row; p = p->parentWidget()) {
          if (IsControl(p)) inControl = true;
        }
        if (inControl) continue;
        const QRect r(c->mapTo(&w, QPoint(0, 0)), c->size());
        const QString name = NameOf(c);
        EXPECT_TRUE(rowRect.contains(r)) << rowName << ": " << name.toStdString() << " at " << r.x()
                                         << "," << r.y() << " " << r.width() << "x" << r.height();
        // Whole: as wide as it asks to be, or at least as its minimum where it may give way.
        const bool givesWay = qobject_cast<QLabel*>(c) && !qobject_cast<QAbstractButton*>(c) &&
                              std::string(rowName) == "_StatusBar";
        const int needed = givesWay ? 1 : c->minimumSizeHint().width();
        EXPECT_GE(r.width(), needed) << rowName << ": " << name.toStdString();
        EXPECT_GT(r.height(), 0) << rowName << ": " << name.toStdString();
        for (const auto& [other, otherRect] : shown) {
          EXPECT_FALSE(r.intersects(otherRect))
              << rowName << ": " << name.toStdString() << " over " << NameOf(other).toStdString();
        }
        shown.emplace_back(c, r);
      }
    }
    BusyPanel& busy = w.Busy();
    if (busy.IsShown()) {
      const QRect r(busy.Panel()->mapTo(&w, QPoint(0, 0)), busy.Panel()->size());
      EXPECT_TRUE(w.rect().contains(r)) << "process panel at " << r.x() << "," << r.y();
    }
  }

  void WalkLinkModes(TfrmMain& w, const std::string& way) {
    QComboBox* mode = test::Find<QComboBox>(w, "_Uniqid");
    for (int m = 0; m < mode->count(); ++m) {
      // Chosen as the user chooses: the sold list reloads in that mode.
      mode->setCurrentIndex(m);
      emit mode->activated(m);
      EXPECT_TRUE(QTest::qWaitFor([&] { return !w.Busy().IsShown(); }, 30000));
      ExpectFits(w, way + ", link mode " + std::to_string(m));
    }
    QTest::mouseClick(test::Find<QCheckBox>(w, "_Join"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.Busy().IsShown(); }, 30000));
    ExpectFits(w, way + ", only linked rows");
  }

  void SignIn(TfrmMain& w, const char* button) {
    QToolButton* login = test::Find<QToolButton>(w, button);
    QTest::mouseClick(login, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return login->text() == "注销登录"; }, 90000)) << button;
  }
};

TEST_F(WindowFit, WebWayInEveryState) {
  AddAccount(test::kSimBuyer);
  AddAccount(test::kSimSeller);
  prog.SetPara(para::kLastBuyer, test::kSimBuyer.name);
  prog.SetPara(para::kLastSeller, test::kSimSeller.name);
  TfrmMain& w = Open();
  ExpectFits(w, "after start");
  WalkLinkModes(w, "web way");

  test::ToggleDebugView(w);
  ExpectFits(w, "debug view");
  test::ToggleDebugView(w);
  QAction* hideBought = w.findChild<QAction*>("NShowHideBuy");
  hideBought->trigger();
  ExpectFits(w, "bought side hidden");
  hideBought->trigger();

  SignIn(w, "_LoginSource");
  ExpectFits(w, "buyer signed in");
  SignIn(w, "_LoginObject");
  EXPECT_FALSE(test::Find<QLabel>(w, "_SignInStatus")->isHidden());
  ExpectFits(w, "seller signed in, the buyer signed out");
  w.SetStatusNotice(
      QStringLiteral("发货记录中有 3 个订单的发货结果未知,请在发货记录中向淘宝核对这些订单."));
  ExpectFits(w, "both notices on the status line");

  w.Busy().Show(Side::Bought, QStringLiteral("正在读取数据中，请稍候...(12345/67890)"));
  ExpectFits(w, "process panel over the bought side");
  w.Busy().Hide();

  // A run of one order, looked at while the process panel reports it.
  const std::vector<QString> paid = PaidOrders("鹿鸣小铺");
  ASSERT_FALSE(paid.empty());
  test::OrderSpec order;
  order.sellerNick = "鹿鸣小铺";
  order.nick = "买家";
  order.bizOrderId = paid[0].toStdString();
  order.dealtime = QDate::currentDate().toString("yyyy-MM-dd").toStdString() + " 09:00:00";
  order.logisticsType = "快递";
  order.logisticsCompany = "中通快递";
  order.logisticsId = "731234567890";
  test::InsertOrder(prog.context().db(), Side::Sold, order);
  QComboBox* mode = test::Find<QComboBox>(w, "_Uniqid");
  mode->setCurrentIndex(0);
  emit mode->activated(0);  // the list reloads with the order
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Busy().IsShown(); }, 30000));
  w.findChild<ConsignPage*>("ConsignPage")->ResultPauseMs = 1500;
  prog.prompter.ExpectAsk(kTip, Icon::Question, {}, true);
  prog.prompter.ExpectInform(kTip, Icon::Information);
  QTest::mouseClick(test::Find<QToolButton>(w, "_Send"), Qt::LeftButton);
  QLabel* caption = test::Find<QLabel>(w, "_lblCaption");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return w.Busy().IsShown() && caption->text().startsWith("正在发货中"); }, 60000));
  ExpectFits(w, "a shipping run");
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return prog.prompter.AllShown() && !w.Busy().IsShown(); }, 120000));
  prog.prompter.Verify();
}

TEST_F(WindowFit, ApiWayInEveryState) {
  prog.SetPara(KeyOf(Setting::ApiWay), "1");
  AddAccount(test::kSimSeller);
  prog.SetPara(para::kLastSeller, test::kSimSeller.name);
  TfrmMain& w = Open();
  EXPECT_FALSE(test::Find<QWidget>(w, "_downtrades")->isHidden());
  EXPECT_FALSE(test::Find<QWidget>(w, "_PanelFlow")->isHidden());
  ExpectFits(w, "after start");
  WalkLinkModes(w, "API way");
  test::ToggleDebugView(w);
  ExpectFits(w, "debug view");
}

}  // namespace
}  // namespace dovecart
