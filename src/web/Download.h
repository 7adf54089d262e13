#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/Side.h"
#include "web/DownloadCore.h"

namespace dovecart {

class Browser;
class Workbench;
struct TLOGIN;

// The steps of a download that a timing sink is told about.
enum class DownloadStep {
  ListLoad,   // a list page: from the request until its document is complete
  ListRead,   // a list page: its links and its markup read, the paging decided
  PageLoad,   // a detail page: from the request until its document is complete
  Pause,      // the pause after a detail page before its markup is read
  Serialise,  // a detail page's markup taken from the browser
  Parse,      // a detail page read into its order
  Store,      // the duplicate check and the insert
};

// Where the time of a download goes (the download benchmark installs one). Without a sink the
// download reads no clock.
class DownloadTiming {
 public:
  virtual ~DownloadTiming() = default;
  virtual void Spent(DownloadStep step, std::chrono::steady_clock::duration time) = 0;
};

// The order download of the main window ("下载订单(买)" and "下载订单(卖)"): the list stage reads
// the order-list pages in the list browser and queues the detail addresses; the detail stage
// fetches one detail page per tick of TimerBizOrder in the detail browser and stores its order.
// One object per window, a child of it (objectName "OrderDownload").
class OrderDownload : public QObject {
  Q_OBJECT
 public:
  explicit OrderDownload(Workbench& workbench);
  ~OrderDownload() override;

  // Makes the two browsers, connects the download buttons and the cancel button.
  void Attach();
  // The automatic sign-in that a lost session asked for has succeeded: the detail stage goes on
  // with the same address.
  void ResumeAfterSignIn();

  // The download start of either button; `side` is the button's tag.
  void GetOrders_SourceClick(Side side);
  // The list stage: reads list pages until the last one, a page that cannot be read, or cancel.
  // False when a page did not load completely.
  bool PostWebPage(Side side);
  // Reads the list page that `browser` shows: queues its detail addresses and decides the paging.
  bool GetList_BizOrderId(Browser* browser, Side side);
  // One step of the detail stage: fetches the head of the queue and hands it on.
  void TimerBizOrderTimer();
  // Reads one detail page, stores its order and decides the next step. `browserErrorPage`: the
  // detail browser showed its own error page for a failed navigation (never decided from text).
  void ProcessHtml_Source(const std::string& markup, bool browserErrorPage = false);

  Browser* WebBrowserSource = nullptr;  // the order-list pages
  Browser* WebBrowserGet = nullptr;     // the detail pages
  QTimer TimerBizOrder;                 // _TimerBizOrder: 100 ms, one step per tick

  CrawlState Crawl;
  std::vector<std::string> BizOrderUrls;  // the head is the page being fetched
  std::vector<std::string> StatusTexts;
  int RetryBudget = 999;
  // Automatic sign-ins allowed for one order; a page that still shows no order number after
  // them ends the download (a failing page or another account's order, not a lost session).
  static constexpr int kSignInsPerOrder = 2;
  // Fetches again of one address whose receiver line reads as still loading; then the download
  // ends (the words may be the buyer's own).
  static constexpr int kLoadingRetries = 10;
  // The pause after each detail page before its markup is read (its scripts settle meanwhile).
  int PagePauseMs = 1000;
  // The most list pages one download asks for (kMaxListRequests; a test may lower it).
  int MaxListRequests = kMaxListRequests;
  // Told the time of each step while set; not owned.
  DownloadTiming* Timing = nullptr;

 signals:
  // A download has finished: its side's list is to be reloaded.
  void Downloaded(Side side);
  // A detail page showed the session lost: the browsers' session has been ended and the
  // download waits (ReLoginFlag) for an automatic sign-in.
  void SessionLost();

 private:
  void HideProcessPanel();
  void SetCaption(const QString& text);
  bool Cancelled() const;
  // The head of the queue is done with: the next address starts with fresh retry counts.
  void NextAddress();
  // Ends the detail stage with an error box (and the memo line, when given).
  void EndWithError(const QString& message, const QString& memoLine = {});
  // A list page that is no list page, or a list that never ends: the failure message, and the
  // window is free again.
  void ListStageFailed(const QString& memoLine);

  Workbench& w_;
  TLOGIN& login_;
  std::string lastStatement_;      // the duplicate check or the insert in hand, for "ERR:"
  bool listFailureShown_ = false;  // a list page's failure has had its own message
  int listRequests_ = 0;           // list pages asked for by the download in hand
  int signInsForHead_ = 0;         // automatic sign-ins for the head of the queue
  int loadingForHead_ = 0;         // still-loading fetches again of the head of the queue
};

// Makes the order download of a new main window and attaches it.
OrderDownload* InstallDownload(Workbench& workbench);

}  // namespace dovecart
