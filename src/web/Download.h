#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "web/DownloadCore.h"

namespace dovecart {

class Browser;
class TfrmMain;
struct TLOGIN;

// The order download of the main window ("下载订单(买)" and "下载订单(卖)"): the list stage reads
// the order-list pages in the list browser and queues the detail addresses; the detail stage
// fetches one detail page per tick of TimerBizOrder in the detail browser and stores its order.
// One object per window, a child of it (objectName "OrderDownload"), found with Of().
class OrderDownload : public QObject {
  Q_OBJECT
 public:
  // Reloads a side's list (0 bought, 1 sold) once a download has finished.
  using ReloadList = std::function<void(int side)>;

  OrderDownload(TfrmMain& window, TLOGIN& login, ReloadList reloadList);
  ~OrderDownload() override;
  static OrderDownload* Of(TfrmMain& window);

  // Makes the two browsers, connects the download buttons, the cancel button and the sign-in's
  // resume hook.
  void Attach();

  // The download start of either button; `side` is the button's tag.
  void GetOrders_SourceClick(int side);
  // The list stage: reads list pages until the last one, a page that cannot be read, or cancel.
  // False when a page did not load completely.
  bool PostWebPage(int side);
  // Reads the list page that `browser` shows: queues its detail addresses and decides the paging.
  bool GetList_BizOrderId(Browser* browser, int side);
  // One step of the detail stage: fetches the head of the queue and hands it on.
  void TimerBizOrderTimer();
  // Reads one detail page, stores its order and decides the next step.
  void ProcessHtml_Source(const std::string& markup);

  Browser* WebBrowserSource = nullptr;  // the order-list pages
  Browser* WebBrowserGet = nullptr;     // the detail pages
  QTimer TimerBizOrder;                 // _TimerBizOrder: 100 ms, one step per tick

  CrawlState Crawl;
  std::vector<std::string> BizOrderUrls;  // the head is the page being fetched
  std::vector<std::string> StatusTexts;
  int RetryBudget = 999;
  // The pause after each detail page before its markup is read (its scripts settle meanwhile).
  int PagePauseMs = 1000;

 private:
  void HideProcessPanel();
  void SetCaption(const QString& text);
  bool Cancelled() const;

  TfrmMain& w_;
  TLOGIN& login_;
  ReloadList reloadList_;
  std::string lastStatement_;  // the duplicate check or the insert in hand, for "ERR:"
};

// Attaches the order download to a new main window (called by the window's feature installation).
OrderDownload& InstallDownload(TfrmMain& window, TLOGIN& login, OrderDownload::ReloadList reload);

}  // namespace dovecart
