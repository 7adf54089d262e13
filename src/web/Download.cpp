/*
 * Downloads one side's orders in two stages. On a side's download click, the filter is checked and
 * confirmed, then PostWebPage loads every list page in the source browser and queues detail
 * addresses in BizOrderUrls. Only after that is the account's stored range deleted and the
 * single-shot timer started. Each tick loads the queue head in the detail browser, pauses,
 * serialises the body and lets ProcessHtml_Source act on the parse outcome: retry the same
 * address, ask for a fresh sign-in, store and pop the head, or end with a message. Per-address
 * counters and the download-wide RetryBudget bound the retries, and the cancel flag stops both
 * stages.
 */
#include "web/Download.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <array>
#include <exception>

#include "common/Login.h"
#include "common/TradeStatus.h"
#include "ui/BusyPanel.h"
#include "ui/Prompter.h"
#include "ui/SidePanel.h"
#include "ui/UiHelpers.h"
#include "ui/Workbench.h"
#include "web/Browser.h"

namespace dovecart {
namespace {

const QString kCaption = QStringLiteral("提示");

// The separator drawn around a list page's source in the debug log.
const QString kRule = QString(73, QLatin1Char('-'));

// Times one step for the timing sink, when there is one.
class StepClock {
 public:
  // Measures from construction until Stop or destruction, whichever comes first. Stop clears the
  // sink, so each step is reported once. Without a sink the clock is never read.
  StepClock(DownloadTiming* sink, DownloadStep step) : sink_(sink), step_(step) {
    if (sink_) start_ = std::chrono::steady_clock::now();
  }
  ~StepClock() { Stop(); }
  void Stop() {
    if (!sink_) return;
    sink_->Spent(step_, std::chrono::steady_clock::now() - start_);
    sink_ = nullptr;
  }

 private:
  DownloadTiming* sink_;
  DownloadStep step_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

// Each tick handles one address and restarts the timer itself, so control returns to the event
// loop between addresses. A single shot keeps two ticks from overlapping.
OrderDownload::OrderDownload(Workbench& workbench)
    : QObject(workbench.Window()), w_(workbench), login_(workbench.Login()) {
  setObjectName("OrderDownload");
  TimerBizOrder.setObjectName("_TimerBizOrder");
  TimerBizOrder.setInterval(100);
  TimerBizOrder.setSingleShot(true);
  // 100 ms exactly: a coarse timer may fire a few milliseconds early or late.
  TimerBizOrder.setTimerType(Qt::PreciseTimer);
}

OrderDownload::~OrderDownload() = default;

// Must run once after construction, as InstallDownload does; it creates both browsers and wires
// the timer, the download buttons and the cancel button.
void OrderDownload::Attach() {
  QWidget* listPanel = w_.BrowserPanel(BrowserSlot::Source);
  WebBrowserSource = new Browser(listPanel);
  // Long page waits show on the process panel.
  connect(WebBrowserSource, &Browser::pageWait, &w_.Busy(), &BusyPanel::NotePageWait);
  WebBrowserSource->setObjectName("_WebBrowserSource");
  listPanel->layout()->addWidget(WebBrowserSource);
  WebBrowserSource->show();

  QWidget* detailPanel = w_.BrowserPanel(BrowserSlot::Get);
  WebBrowserGet = new Browser(detailPanel);
  // Long page waits show on the process panel.
  connect(WebBrowserGet, &Browser::pageWait, &w_.Busy(), &BusyPanel::NotePageWait);
  WebBrowserGet->setObjectName("_WebBrowserGet");
  WebBrowserGet->setFixedSize(988, 401);
  detailPanel->layout()->addWidget(WebBrowserGet);
  WebBrowserGet->show();

  // The timer and the click handlers run inside w_.Guarded.
  connect(&TimerBizOrder, &QTimer::timeout, this,
          [this] { w_.Guarded([this] { TimerBizOrderTimer(); }); });
  for (Side side : kBothSides) {
    connect(w_.Panel(side).Button(SideButton::Download), &QToolButton::clicked, this,
            [this, side] { w_.Guarded([this, side] { GetOrders_SourceClick(side); }); });
  }
  // A cancelled download does not resume after a later sign-in.
  connect(&w_.Busy(), &BusyPanel::CancelClicked, this, [this] {
    login_.ReLoginFlag = 0;
    TimerBizOrder.stop();
  });
}

// The head is popped only after it is stored, so this resumes on the address whose session was
// lost.
void OrderDownload::ResumeAfterSignIn() {
  TimerBizOrder.start();
}

bool OrderDownload::Cancelled() const {
  return w_.CancelRequested();
}

void OrderDownload::HideProcessPanel() {
  w_.Busy().Hide();
}

void OrderDownload::SetCaption(const QString& text) {
  w_.Busy().SetCaption(text);
}

// Pops the head and resets the per-address counters. RetryBudget is not reset, so it spans the
// whole download.
void OrderDownload::NextAddress() {
  if (!BizOrderUrls.empty()) BizOrderUrls.erase(BizOrderUrls.begin());
  signInsForHead_ = 0;
  loadingForHead_ = 0;
}

void OrderDownload::EndWithError(const QString& message, const QString& memoLine) {
  w_.prompter().error(w_.Window(), kCaption, message);
  HideProcessPanel();
  if (!memoLine.isEmpty()) w_.AddDebugLine(memoLine);
}

// --- download start ------------------------------------------------------------------------

void OrderDownload::GetOrders_SourceClick(Side side) {
  if (w_.IsBusy()) return;
  // The browser-error retry budget for the whole download.
  RetryBudget = 999;
  signInsForHead_ = 0;
  loadingForHead_ = 0;
  w_.ClearCancel();
  login_.ReLoginFlag = 0;
  login_.LoginSide = side;

  Prompter& prompter = w_.prompter();
  SidePanel& panel = w_.Panel(side);
  const SideFilter filter = panel.Filter();
  // An empty date text warns and puts the focus on its edit.
  for (const auto& [text, edit] : {std::pair{filter.dateFrom, panel.DealTimeStart()},
                                   std::pair{filter.dateTo, panel.DealTimeEnd()}}) {
    if (text.isEmpty()) {
      prompter.warn(w_.Window(), kCaption, QStringLiteral("请输入成交日期."));
      edit->setFocus();
      return;
    }
  }
  // All five status boxes are unchecked.
  if (filter.status == std::array<bool, 5>{}) {
    prompter.warn(w_.Window(), kCaption, QStringLiteral("请选择要下载单据的交易状态."));
    panel.StatusBox(1)->setFocus();
    return;
  }
  // The status texts that TakeListLink checks every list link against.
  StatusTexts = StatusTextsFor(filter.status);

  const std::string firstDay = S(filter.dateFrom);
  const std::string lastDay = S(filter.dateTo);
  if (!prompter.ask(w_.Window(), kCaption,
                    Q(DownloadQuestion(S(panel.Accounts()->currentText()), firstDay, lastDay,
                                       StatusTexts)))) {
    return;
  }

  // The crawl and queue start fresh, so a cancelled earlier download leaves nothing behind.
  Crawl = CrawlState{};
  BizOrderUrls.clear();
  // Every list page must have been read before anything stored is deleted: a page that failed
  // ends the download with its message, and the range stays as it was.
  if (!PostWebPage(side)) {
    // When the list stage has already shown its own message, no second warning follows.
    if (!listFailureShown_) {
      prompter.warn(w_.Window(), kCaption, QStringLiteral("下载失败，请检查是否正常登录淘宝"));
    }
    return;
  }
  if (Cancelled()) return;
  if (BizOrderUrls.empty()) {
    prompter.warn(w_.Window(), kCaption, QStringLiteral("很抱歉，没有找到相关的订单信息"));
    HideProcessPanel();
    return;
  }
  // Only the downloaded account's orders of the range make way for the fresh ones; the orders
  // of the side's other accounts stay.
  DeleteDownloadedRange(w_.db(), side, side == Side::Sold ? login_.Nick_OBJ : login_.Nick_SRC,
                        firstDay, lastDay);
  // The total is fixed here; the caption derives the current number from what is still queued.
  Crawl.OrderTotal = static_cast<int>(BizOrderUrls.size());
  TimerBizOrder.start();
}

// --- list stage ----------------------------------------------------------------------------

bool OrderDownload::PostWebPage(Side side) {
  w_.Busy().Show(side, QStringLiteral("正在获取订单数..."));
  bool result = true;
  listFailureShown_ = false;

  const SideFilter filter = w_.Panel(side).Filter();
  const std::string firstDay = S(filter.dateFrom);
  const std::string lastDay = S(filter.dateTo);
  const std::string auctionStatus = AuctionStatusKey(filter.status);

  // However the pages read, the marketplace is never asked for the list without end.
  listRequests_ = 0;
  while (!Cancelled()) {
    if (++listRequests_ > MaxListRequests) {
      ListStageFailed(
          QStringLiteral("*NextPage-ERROR:已请求 %1 个订单列表页仍未读到最后一页,下载停止.")
              .arg(MaxListRequests));
      result = false;
      break;
    }
    StepClock load(Timing, DownloadStep::ListLoad);
    if (side == Side::Sold) {
      const std::string url = SoldListUrl(w_.endpoints());
      const std::string form = SoldListForm(firstDay, lastDay, auctionStatus, Crawl.PageNo);
      w_.AddDebugLine("Request URL:" + url);
      w_.AddDebugLine("Form Data:" + form);
      WebBrowserSource->NavigatePost(QUrl(Q(url)), QByteArray::fromStdString(form),
                                     "application/x-www-form-urlencoded");
    } else {
      const std::string url =
          BoughtListUrl(w_.endpoints(), firstDay, lastDay, auctionStatus, Crawl.PageNo);
      w_.AddDebugLine("Request URL:" + url);
      WebBrowserSource->Navigate(QUrl(Q(url)));
    }
    WebBrowserSource->WaitUntilComplete([this] { return Cancelled(); });
    // Stopped explicitly so that reading the page is timed separately as ListRead.
    load.Stop();
    if (Cancelled()) break;
    // An incomplete load fails without a message of its own, so the caller shows the generic
    // warning.
    if (WebBrowserSource->GetReadyState() != Browser::Complete) {
      result = false;
      break;
    }
    StepClock read(Timing, DownloadStep::ListRead);
    if (!GetList_BizOrderId(WebBrowserSource, side)) {
      result = false;
      break;
    }
    if (Crawl.LastPage) break;
    SetCaption(QStringLiteral("正在获取订单数...第 %1 页 (已获取: %2)")
                   .arg(Crawl.PageNo)
                   .arg(BizOrderUrls.size()));
  }
  return result;
}

bool OrderDownload::GetList_BizOrderId(Browser* browser, Side side) {
  // Kept before ReadListPaging is given Crawl, so the repeat check and its message use the number
  // this page was requested with.
  const int asked = Crawl.PageNo;  // the page number this page was asked with
  // A missing document also marks the last page, which stops the list loop.
  if (!browser->HasDocument()) {
    w_.AddDebugLine(QStringLiteral("*NextPage-ERROR"));
    Crawl.LastPage = true;
    return false;
  }
  std::vector<std::string> orders;  // the page's detail addresses, whatever their status
  // TakeListLink decides each link and may queue it in BizOrderUrls. Every non-ignored href goes
  // into orders so that a repeated page can be recognised.
  for (const WebLink& link : browser->Links()) {
    if (Cancelled()) break;
    const QString text = TrimmedText(link.innerText);
    const std::string href = S(link.href);
    const ListLink verdict = TakeListLink(w_.endpoints(), href, S(text), StatusTexts, BizOrderUrls);
    if (verdict == ListLink::Ignored) continue;
    orders.push_back(href);
    if (verdict != ListLink::DetailsLink) w_.AddDebugLine(text);
  }
  // A cancel returns success; PostWebPage's loop then ends on the cancel flag.
  if (Cancelled()) return true;

  const QString markup = browser->BodyOuterHtml();
  if (w_.WantsPageSource()) {
    w_.AddDebugLine("1." + kRule);
    w_.AddDebugLine(markup);
    w_.AddDebugLine("2." + kRule);
  }
  std::string nextPage;
  // The browser's own error page is known from its load state; page text may hold any words.
  const ListPage verdict = browser->ShowsErrorPage()
                               ? ListPage::CannotDisplay
                               : ReadListPaging(S(markup), side, Crawl, &nextPage, !orders.empty());
  switch (verdict) {
    case ListPage::CannotDisplay:
      w_.prompter().error(w_.Window(), kCaption,
                          QStringLiteral("[ 1 ] 无法使用IE正常访问淘宝网,请检查网络或IE是否正常."));
      HideProcessPanel();
      w_.AddDebugLine(markup);
      listFailureShown_ = true;
      return false;
    case ListPage::SessionTimeout:
      w_.prompter().error(w_.Window(), kCaption, QStringLiteral("[ 2 ] 淘宝会话超时，请重新登录."));
      HideProcessPanel();
      w_.AddDebugLine(markup);
      listFailureShown_ = true;
      return false;
    case ListPage::NotAList:
      // An error page in place of the list (a server error, a maintenance page): nothing
      // stored is touched and the list is not asked again.
      w_.AddDebugLine(
          QStringLiteral("*NextPage-ERROR:第 %1 次请求的页面不是订单列表(可能是出错页或维护页),"
                         "下载停止,已存的订单未删除.")
              .arg(listRequests_));
      ListStageFailed(markup);
      return false;
    case ListPage::Read:
      break;
  }
  if (side == Side::Sold) w_.AddDebugLine("*NextPage:" + nextPage);
  // A list that answers the same page whatever is asked ends there: its orders are all queued.
  if (RepeatsPreviousPage(Crawl, side, asked, std::move(orders)) && !Crawl.LastPage) {
    Crawl.LastPage = true;
    w_.AddDebugLine(QStringLiteral("*NextPage:第 %1 页的订单与上一页相同,不再往下翻页.")
                        .arg(AskedListPage(side, asked)));
  }
  return true;
}

// Marks the failure as shown, so GetOrders_SourceClick does not warn a second time.
void OrderDownload::ListStageFailed(const QString& memoLine) {
  w_.prompter().warn(w_.Window(), kCaption, QStringLiteral("下载失败，请检查是否正常登录淘宝"));
  HideProcessPanel();
  w_.AddDebugLine(memoLine);
  listFailureShown_ = true;
}

// --- detail stage --------------------------------------------------------------------------

void OrderDownload::TimerBizOrderTimer() {
  TimerBizOrder.stop();
  // An empty queue leaves the timer stopped, which ends the detail stage.
  if (BizOrderUrls.empty()) return;
  // A cancel pressed during the last page's pause ends the download here, before the process
  // panel would come back.
  if (Cancelled()) return;
  const int queued = static_cast<int>(BizOrderUrls.size());
  // The number shown is total minus queued plus one. Example: with 10 orders and 3 still queued,
  // it shows 8/10.
  SetCaption(QStringLiteral("正在下载订单...(%1/%2)")
                 .arg(Crawl.OrderTotal - queued + 1)
                 .arg(Crawl.OrderTotal));
  w_.Busy().Show();

  const std::string head = BizOrderUrls.front();
  w_.AddDebugLine("Get:" + head);
  StepClock load(Timing, DownloadStep::PageLoad);
  WebBrowserGet->Navigate(QUrl(Q(head)));
  WebBrowserGet->WaitUntilComplete([this] { return Cancelled(); });
  load.Stop();
  // A cancel or an incomplete load returns without a message and without restarting the timer, so
  // the download halts on the current head.
  if (Cancelled() || WebBrowserGet->GetReadyState() != Browser::Complete) return;
  if (!WebBrowserGet->HasDocument()) {
    w_.prompter().warn(w_.Window(), kCaption,
                       QStringLiteral("[ 2 ] 下载失败，请检查网络或IE环境是否正常."));
    HideProcessPanel();
    return;
  }
  {
    StepClock pause(Timing, DownloadStep::Pause);
    // The pause keeps processing messages, so the cancel button still works during it.
    WaitWithMessages(PagePauseMs);
  }
  StepClock serialise(Timing, DownloadStep::Serialise);
  const QString markup = WebBrowserGet->BodyOuterHtml();
  if (w_.WantsPageSource()) {
    w_.AddDebugLine("_WebBrowserGet:" + markup);
  }
  const std::string page = S(markup);
  serialise.Stop();
  // The error-page flag comes from the browser's state, not from the markup.
  ProcessHtml_Source(page, WebBrowserGet->ShowsErrorPage());
}

void OrderDownload::ProcessHtml_Source(const std::string& markup, bool browserErrorPage) {
  // Any std::exception ends the download: it is shown, the last statement goes to the log, and the
  // timer is not restarted.
  try {
    const Side side = login_.LoginSide;
    DetailResult r;
    if (browserErrorPage) {
      r.outcome = DetailOutcome::CannotDisplay;
    } else {
      StepClock parse(Timing, DownloadStep::Parse);
      r = ParseOrderDetail(markup, side, S(w_.Panel(Side::Bought).Accounts()->currentText()),
                           S(w_.Panel(Side::Sold).Accounts()->currentText()));
    }
    if (r.outcome == DetailOutcome::CannotDisplay) {
      // Each browser error page spends one unit of the budget shared by all addresses. The
      // download ends once the budget reaches zero or the queue is empty.
      --RetryBudget;
      w_.AddDebugLine(QStringLiteral("*HTTP ERR TRY"));
      if (RetryBudget != 0 && !BizOrderUrls.empty()) {
        TimerBizOrder.start();
      } else {
        EndWithError(QStringLiteral("[2]无法使用IE正常访问淘宝网,请检查网络或IE是否正常."),
                     Q(markup));
      }
      return;
    }

    if (w_.IsDebugMode()) {
      w_.AddDebugLine(DetailMemoLine(r.page));
      if (w_.WantsPageSource()) w_.AddDebugLine(markup);
    }

    if (r.outcome == DetailOutcome::SessionLost) {
      // A page that still has no order number after fresh sign-ins is no lost session (an error
      // page, another account's order): signing in again and again would only submit the
      // password without end.
      if (signInsForHead_ >= kSignInsPerOrder) {
        login_.ReLoginFlag = 0;
        EndWithError(QStringLiteral("[ 3 ] 自动重新登录失败，请手动登录后重新下载."),
                     QStringLiteral("ERR:自动重新登录后仍无法读取订单:") +
                         (BizOrderUrls.empty() ? QString() : Q(BizOrderUrls.front())));
        return;
      }
      ++signInsForHead_;
      // Sign in again; the sign-in restarts the timer on the same address.
      login_.ReLoginFlag = 1;
      Browser::EndBrowserSession();
      emit SessionLost();
      return;
    }
    if (r.outcome == DetailOutcome::StillLoading) {
      w_.AddDebugLine("ERR:" + r.page.addr);
      // A receiver line still loading retries the same head up to kLoadingRetries times before the
      // download ends.
      if (loadingForHead_ >= kLoadingRetries) {
        EndWithError(QStringLiteral("[ 4 ] 订单收货地址一直显示正在加载，请稍后重新下载."));
        return;
      }
      ++loadingForHead_;
      TimerBizOrder.start();
      return;
    }

    {
      StepClock store(Timing, DownloadStep::Store);
      // lastStatement_ keeps the statement being run, so the catch block can log it.
      StoreOrderDetail(w_.db(), side, r, lastStatement_);
    }
    // The head is popped only after a successful store, so a failure during storing leaves it
    // queued.
    NextAddress();
    if (BizOrderUrls.empty()) {
      w_.prompter().info(w_.Window(), kCaption, QStringLiteral("下载完成，请确认."));
      HideProcessPanel();
      emit Downloaded(login_.LoginSide);
    } else {
      TimerBizOrder.start();
    }
  } catch (const std::exception& e) {
    w_.prompter().error(w_.Window(), kCaption, QString::fromUtf8(e.what()));
    w_.AddDebugLine("ERR:" + lastStatement_, true);
    HideProcessPanel();
  }
}

// The workbench window parents the download, so Qt deletes it along with the window.
OrderDownload* InstallDownload(Workbench& workbench) {
  auto* download = new OrderDownload(workbench);
  download->Attach();
  return download;
}

}  // namespace dovecart
