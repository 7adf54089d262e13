// What the marketplace sees of a download: its requests, one after another, in the order the
// download makes them. The simulator's request log of a whole download (list pages, then each
// queued detail page once, in queue order) must be exactly that sequence, with nothing between.

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "common/Endpoints.h"
#include "store/Settings.h"
#include "support/MarketplaceTest.h"
#include "support/SimulatedMarketplace.h"
#include "support/TestProgram.h"
#include "support/Widgets.h"
#include "web/Browser.h"
#include "web/Download.h"
#include "web/DownloadCore.h"

namespace dovecart {
namespace {

using Icon = Prompter::Icon;
const QString kTip = QStringLiteral("提示");

struct Request {
  std::string method, path, query;
  bool operator==(const Request&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Request& r) {
  return out << r.method << ' ' << r.path << (r.query.empty() ? "" : "?") << r.query;
}

class DownloadOrder : public test::MarketplaceTest {
 protected:
  static void SetUpTestSuite() {
    StartMarketplace({"--seed", "7", "--days", "60", "--today", "2024-06-30"});
  }

  // Every request the simulator has served so far.
  static std::vector<Request> Log() {
    std::vector<Request> log;
    for (const QJsonValue& v : market_->State()["served"].toArray()) {
      log.push_back({v["method"].toString().toStdString(), v["path"].toString().toStdString(),
                     v["query"].toString().toStdString()});
    }
    return log;
  }

  static Request Detail(const std::string& url) {
    const QUrl u(QString::fromStdString(url));
    return {"GET", u.path().toStdString(), u.query(QUrl::FullyEncoded).toStdString()};
  }
};

// A buyer and a seller download, each over several list pages. The detail pages come in the
// order their addresses were queued, each once, and only after the last list page.
TEST_F(DownloadOrder, RequestsFollowOneAnotherInTheDownloadsOrder) {
  struct Case {
    test::SimAccount account;
    QDate first, last;
    const char* listPath;
    const char* loginButton;
    const char* downloadButton;
  };
  const Case cases[] = {
      {test::kSimBuyer, QDate(2024, 6, 10), QDate(2024, 6, 30),
       "/trade/itemlist/listBoughtItems.htm", "_LoginSource", "_GetOrders_Source"},
      {test::kSimSeller, QDate(2024, 6, 10), QDate(2024, 6, 30),
       "/trade/itemlist/list_sold_items.htm", "_LoginObject", "_GetOrders_Object"},
  };
  AddAccount(test::kSimBuyer);
  AddAccount(test::kSimSeller);
  prog.SetPara(para::kLastBuyer, test::kSimBuyer.name);
  prog.SetPara(para::kLastSeller, test::kSimSeller.name);
  TfrmMain& w = Open();
  OrderDownload* download = test::Of<OrderDownload>(w);
  download->PagePauseMs = 20;
  // The tips text is asked for once, a moment after the window shows: not during a download.
  ASSERT_TRUE(QTest::qWaitFor(
      [] {
        for (const Request& r : Log()) {
          if (r.path.ends_with("/DOROVU.asp")) return true;
        }
        return false;
      },
      10000));

  for (const Case& c : cases) {
    const Side side = SideFromIndex(c.account.ntype);
    SCOPED_TRACE(c.account.name);
    QToolButton* login = test::Find<QToolButton>(w, c.loginButton);
    QTest::mouseClick(login, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return login->text() == "注销登录"; }, 90000));
    test::DealTimeStart(w, side)->setDate(c.first);
    test::DealTimeEnd(w, side)->setDate(c.last);
    for (int code = 1; code <= 5; ++code) test::StatusBox(w, side, code)->setChecked(true);

    // The queue as the detail stage starts on it (its head goes only once stored).
    std::vector<std::string> queue;
    QObject::connect(
        download->WebBrowserGet, &Browser::documentComplete, &w,
        [&] { queue = download->BizOrderUrls; }, Qt::SingleShotConnection);
    const std::size_t before = Log().size();
    prog.prompter.ExpectAsk(kTip, Icon::Question, {}, true);
    prog.prompter.ExpectInform(kTip, Icon::Information, "下载完成，请确认.");
    QTest::mouseClick(test::Find<QToolButton>(w, c.downloadButton), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return prog.prompter.AllShown() && test::Find<QFrame>(w, "_ProcessPanel")->isHidden() &&
                 !download->TimerBizOrder.isActive();
        },
        180000));
    prog.prompter.Verify();
    ASSERT_GT(queue.size(), 15u);

    const std::string first = c.first.toString("yyyy-MM-dd").toStdString();
    const std::string last = c.last.toString("yyyy-MM-dd").toStdString();
    std::vector<Request> expected;
    const int pages = download->Crawl.PagesRead + 1;
    ASSERT_GE(pages, 2);
    for (int page = 0; page < pages; ++page) {
      if (side == Side::Bought) {
        const QUrl url(
            QString::fromStdString(BoughtListUrl(Endpoints{}, first, last, "ALL", page)));
        expected.push_back({"GET", c.listPath, url.query(QUrl::FullyEncoded).toStdString()});
      } else {
        expected.push_back({"POST", c.listPath, ""});
      }
    }
    for (const std::string& url : queue) expected.push_back(Detail(url));

    const std::vector<Request> log = Log();
    ASSERT_GE(log.size(), before);
    EXPECT_EQ(std::vector<Request>(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()),
              expected);
  }
}

}  // namespace
}  // namespace dovecart
