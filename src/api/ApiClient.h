#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <string>
#include <string_view>
#include <vector>

#include "api/OpenPlatform.h"
#include "common/Side.h"

namespace dovecart {

class Workbench;

// The API settings record: one for the run, on the user-interface thread only.
struct TTBAPP {
  std::string AppSecret;     // signs the next calls; chosen when the credentials are loaded
  std::string ProxyUrl;      // the service proxy, built at start-up
  std::string ServiceHost;   // host of the maker's service
  std::string LastResponse;  // the latest call's answer; emptied before each call
};

// The open-platform way of working: the seller's credentials, the signed proxy post, the
// download of paid sold orders page by page and the quota panel. One object per window
// (objectName "ApiClient"). The way itself (setting 60) is read once when the window is made.
class ApiClient : public QObject, public OpenPlatform {
  Q_OBJECT
 public:
  explicit ApiClient(Workbench& workbench);

  // Connects "下载买家已付款订单", the quota panel and the page timer; adds the start-up steps.
  void Attach();
  bool ApiWay() const { return apiWay_; }

  // --- transport --------------------------------------------------------------------------
  bool LoadSellerApiCredentials() override;
  // Posts the signed lines (plus codeid and qxversion) as a form; gives the answer, or the
  // synthetic error answer for every failure. Each call opens a connection of its own.
  std::string PostHttps(const std::string& address, std::vector<std::string> lines);
  // The same post, telling how far it got when it failed.
  ApiCallResult Post(const std::string& address, std::vector<std::string> lines);
  std::string CallApi(const std::string& method, std::vector<std::string> methodLines) override;
  ApiCallResult Call(const std::string& method, std::vector<std::string> methodLines) override;
  void ReportApiError(const QString& prefix, std::string_view answer) override;
  void GetFlow() override;
  std::vector<std::string> Secrets() const override { return secrets_; }

  // --- download of paid sold orders ------------------------------------------------------
  void downtradesClick();
  void taobao_trades_sold_get();
  void ProcessXML_Trades();
  void TimerTradesTimer();

  TTBAPP TBApp;
  QTimer TimerTrades;  // _TimerTrades: the next page, 1000 ms after a full one

 signals:
  // A download has finished: the side's list is to be reloaded.
  void Downloaded(Side side);

 private:
  void SetUpApiWay();
  // A memo line with every known secret masked; `always` adds it while the memo is hidden too.
  void Debug(const std::string& text, bool always = false);
  void RememberSecret(const std::string& secret);

  Workbench& w_;
  bool apiWay_ = false;
  std::vector<std::string> secrets_;  // every secret loaded in this run

  // Download state.
  bool allStatuses_ = false;
  int pageNo_ = 1;
  int pageCount_ = 0;
  int total_ = 0;
  std::string totalResults_;
  std::string firstDay_, lastDay_;
};

ApiClient* InstallApi(Workbench& workbench);

}  // namespace dovecart
