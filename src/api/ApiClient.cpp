#include "api/ApiClient.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QToolButton>
#include <algorithm>
#include <optional>

#include "api/ApiCore.h"
#include "api/ApiSigning.h"
#include "common/Endpoints.h"
#include "common/Side.h"
#include "store/Config.h"
#include "store/Database.h"
#include "ui/BusyPanel.h"
#include "ui/Http.h"
#include "ui/Prompter.h"
#include "ui/SidePanel.h"
#include "ui/StatusWidgets.h"
#include "ui/Workbench.h"

namespace dovecart {

namespace {

const QString kCaption = QStringLiteral("提示");
constexpr int kProxyReadTimeoutMs = 3500;
// An answer that keeps arriving may take longer than the read time-out, but not without end.
constexpr int kProxyRequestCeilingMs = 60000;
// The quota page's read time-out: no byte for this long ends the request, as for the proxy.
constexpr int kQuotaReadTimeoutMs = 3000;
// The quota is one short text: an answer that keeps trickling is given up after this.
constexpr int kQuotaRequestCeilingMs = 15000;
constexpr qint64 kQuotaMaxBytes = 64 * 1024;

std::string Now() {
  return QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss").toStdString();
}

}  // namespace

ApiClient::ApiClient(Workbench& workbench) : QObject(workbench.Window()), w_(workbench) {
  setObjectName("ApiClient");
  apiWay_ = GetText(w_.db(), Setting::ApiWay) == "1";
  TimerTrades.setObjectName("_TimerTrades");
  TimerTrades.setInterval(1000);
  TimerTrades.setSingleShot(true);
}

void ApiClient::Attach() {
  SidePanel& sold = w_.Panel(Side::Sold);
  connect(sold.Button(SideButton::DownloadPaid), &QToolButton::clicked, this,
          [this] { w_.Guarded([this] { downtradesClick(); }); });
  connect(sold.QuotaPanel(), &ClickLabel::clicked, this,
          [this] { w_.Guarded([this] { GetFlow(); }); });
  sold.QuotaPanel()->setCursor(Qt::PointingHandCursor);
  connect(&TimerTrades, &QTimer::timeout, this,
          [this] { w_.Guarded([this] { TimerTradesTimer(); }); });
  w_.AddSetupStep(SetupStep::ApiWay, [this] {
    if (apiWay_) SetUpApiWay();
  });
  // In both ways: the proxy's address on the maker's service host, with the scheme its setting
  // holds (HTTPS unless pointed elsewhere).
  w_.AddSetupStep(SetupStep::ServiceAddresses, [this] {
    TBApp.ServiceHost = HostOf(w_.endpoints().service);
    TBApp.ProxyUrl = ProxyUrlOf(w_.endpoints().service);
  });
}

void ApiClient::SetUpApiWay() {
  SidePanel& sold = w_.Panel(Side::Sold);
  sold.Button(SideButton::Login)->hide();
  sold.Button(SideButton::Download)->hide();
  sold.Button(SideButton::Send)->setEnabled(true);
  sold.SetTabCaption(QStringLiteral("淘宝API发货模式:已卖出的宝贝"));
  sold.QuotaPanel()->show();
  QToolButton* paid = sold.Button(SideButton::DownloadPaid);
  paid->setEnabled(true);
  paid->show();
  GetFlow();
}

void ApiClient::RememberSecret(const std::string& secret) {
  if (secret.empty()) return;
  for (const std::string& known : secrets_) {
    if (known == secret) return;
  }
  secrets_.push_back(secret);
}

void ApiClient::Debug(const std::string& text, bool always) {
  if (!always && !w_.IsDebugMode()) return;
  w_.AddDebugLine(MaskSecrets(text, secrets_), always);
}

bool ApiClient::LoadSellerApiCredentials() {
  TLOGIN& login = w_.Login();
  const SellerApiCredentials c = ReadSellerApiCredentials(w_.db(), login.User_OBJ);
  login.Session_OBJ = c.session;
  login.RefreshToken_OBJ = c.refreshToken;
  login.AppKey_OBJ = c.appKey;
  const std::string secretA = GetText(w_.db(), Setting::AppSecretA);
  const std::string secretB = GetText(w_.db(), Setting::AppSecretB);
  TBApp.AppSecret = ChooseAppSecret(c.appKey, GetText(w_.db(), Setting::AppKeyB), secretA, secretB);
  for (const std::string& s : {c.session, c.refreshToken, secretA, secretB}) RememberSecret(s);
  if (!c.complete()) {
    w_.prompter().warn(w_.Window(), kCaption, MissingCredentialsText(login.User_OBJ));
    return false;
  }
  return true;
}

std::string ApiClient::PostHttps(const std::string& address, std::vector<std::string> lines) {
  return Post(address, std::move(lines)).answer;
}

ApiCallResult ApiClient::Post(const std::string& address, std::vector<std::string> lines) {
  lines.push_back("codeid=" + EncodeCodeId(w_.Login().Nick_OBJ));
  lines.push_back("qxversion=" + w_.Context().versionText);
  Debug(RequestUrlLine(address, lines));
  HttpRequest request;
  request.url = QString::fromStdString(address);
  request.body = QByteArray::fromStdString(FormBody(lines));
  request.contentType = "application/x-www-form-urlencoded";
  // A connection of its own for every call: nothing of one call rides on the next.
  request.headers = {{"Connection", "close"}};
  request.idleTimeoutMs = kProxyReadTimeoutMs;
  request.readTimeoutMs = kProxyRequestCeilingMs;
  const HttpResponse response = w_.Context().http->Send("POST", request);
  std::string answer = response.body.toStdString();
  // Anything but the platform's own XML (a proxy's maintenance page, a cut answer) is a failed
  // call: counting it as done would mark an order shipped that the platform never saw.
  if (response.ok() && IsPlatformAnswer(answer)) return {answer, ApiDelivery::Answered, {}};
  if (response.error == HttpError::Status || response.ok()) Debug(answer, true);
  ApiCallResult result{std::string(kSyntheticErrorAnswer), ApiDelivery::MaybeSent,
                       response.errorText.toStdString()};
  if (response.error == HttpError::InvalidRequest) {
    result.delivery = ApiDelivery::NotSent;
  } else if (response.error == HttpError::Status) {
    // The proxy refused the request itself, or said in its answer that it did not forward it.
    const bool refusedByProxy = response.status >= 400 && response.status < 500;
    const bool notForwarded =
        answer.find("<code>" + std::string(kHubNotForwarded) + "</code>") != std::string::npos;
    if (refusedByProxy || notForwarded) result.delivery = ApiDelivery::NotSent;
  } else if (response.notConnected) {
    // It never left: refused, no such host, no secure connection.
    result.delivery = ApiDelivery::NotSent;
  }
  return result;
}

std::string ApiClient::CallApi(const std::string& method, std::vector<std::string> methodLines) {
  return Call(method, std::move(methodLines)).answer;
}

ApiCallResult ApiClient::Call(const std::string& method, std::vector<std::string> methodLines) {
  TBApp.LastResponse.clear();
  const TLOGIN& login = w_.Login();
  for (std::string& line : ApiCommonLines(method, login.Session_OBJ, Now(), login.AppKey_OBJ)) {
    // The method line is already among a shipping call's own lines.
    if (std::find(methodLines.begin(), methodLines.end(), line) == methodLines.end()) {
      methodLines.push_back(std::move(line));
    }
  }
  const std::vector<std::string> signedLines = SignApiParams(methodLines, TBApp.AppSecret);
  if (w_.IsDebugMode()) {
    std::string text;
    for (const std::string& line : signedLines) text += line + "\r\n";
    Debug(text);
  }
  ApiCallResult result = Post(TBApp.ProxyUrl, signedLines);
  TBApp.LastResponse = result.answer;
  Debug(TBApp.LastResponse);
  return result;
}

void ApiClient::ReportApiError(const QString& prefix, std::string_view answer) {
  const ApiErrorReport report = ReportOfErrorAnswer(prefix, answer);
  if (report.warning) {
    w_.prompter().warn(w_.Window(), kCaption, report.text);
  } else {
    w_.prompter().error(w_.Window(), kCaption, report.text);
  }
}

void ApiClient::GetFlow() {
  const std::string url = QuotaUrlOf(w_.endpoints().service, w_.Login().Nick_OBJ);
  Debug(url);
  ClickLabel* panel = w_.Panel(Side::Sold).QuotaPanel();
  HttpRequest request;
  request.url = QString::fromStdString(url);
  request.idleTimeoutMs = kQuotaReadTimeoutMs;
  request.readTimeoutMs = kQuotaRequestCeilingMs;
  request.maxBodyBytes = kQuotaMaxBytes;
  const HttpResponse response = w_.Context().http->Send("GET", request);
  panel->setText(response.ok() ? QuotaCaption(response.body.toStdString()) : QuotaFailedCaption());
}

// --- download -----------------------------------------------------------------------------

void ApiClient::downtradesClick() {
  // Like every other long command, it does not start while another operation runs.
  if (w_.IsBusy() || TimerTrades.isActive()) return;
  if (apiWay_ && !LoadSellerApiCredentials()) return;
  SidePanel& sold = w_.Panel(Side::Sold);
  const SideFilter filter = sold.Filter();
  allStatuses_ = std::all_of(filter.status.begin(), filter.status.end(), [](bool b) { return b; });
  firstDay_ = filter.dateFrom.toStdString();
  lastDay_ = filter.dateTo.toStdString();
  const QString question = DownloadQuestion(allStatuses_, sold.Accounts()->currentText(),
                                            filter.dateFrom, filter.dateTo);
  if (!w_.prompter().ask(w_.Window(), kCaption, question)) return;
  w_.ClearCancel();
  w_.Busy().Show(Side::Sold, QStringLiteral("正在下载订单中..."));
  pageNo_ = 1;
  taobao_trades_sold_get();
}

void ApiClient::taobao_trades_sold_get() {
  pageCount_ = 0;
  const std::string answer = CallApi(
      "taobao.trades.sold.get", TradesSoldGetLines(pageNo_, allStatuses_, firstDay_, lastDay_));
  if (!IsApiErrorAnswer(answer) || w_.Panel(Side::Sold).IgnoreErrorBox()->isChecked()) {
    ProcessXML_Trades();
    return;
  }
  ReportApiError(QStringLiteral("下载失败."), answer);
  w_.Busy().Hide();
}

void ApiClient::ProcessXML_Trades() {
  const std::string& answer = TBApp.LastResponse;
  std::string lastStatement;
  try {
    if (pageNo_ == 1) {
      total_ = 0;
      if (!IsApiErrorAnswer(answer)) {
        // The stored trades carry the shop's nick, also for a sub-account's download.
        const Statement del = DeleteSoldOrdersStatement(w_.Login().Nick_OBJ);
        lastStatement = del.Rendered();
        w_.db().Execute(del.sql, del.params);
      }
    }
    totalResults_ = TotalResultsOf(answer);
    for (const std::string& piece : SplitTrades(answer)) {
      const std::optional<ApiTrade> trade = ReadTrade(piece);
      if (!trade) continue;
      const Statement insert = InsertTradeStatement(*trade);
      lastStatement = insert.Rendered();
      Debug(lastStatement, true);
      w_.db().Execute(insert.sql, insert.params);
      ++pageCount_;
    }
    total_ += pageCount_;
    w_.Busy().SetCaption(DownloadCaption(total_, totalResults_));
    if (pageCount_ == kTradesPageSize) {
      ++pageNo_;
      TimerTrades.start();
      return;
    }
  } catch (const DbError& e) {
    // Reported, not swallowed: the panel would otherwise stay up with nothing going on.
    Debug(std::string(e.what()) + "\r\n" + lastStatement, true);
    w_.Busy().Hide();
    w_.prompter().error(w_.Window(), kCaption, QString::fromUtf8(e.what()));
    return;
  }
  w_.prompter().info(w_.Window(), kCaption, QStringLiteral("完成下载,请确认."));
  w_.Busy().Hide();
  w_.ClearCancel();
  emit Downloaded(Side::Sold);
  GetFlow();
}

void ApiClient::TimerTradesTimer() {
  TimerTrades.stop();
  if (w_.CancelRequested()) return;
  taobao_trades_sold_get();
}

ApiClient* InstallApi(Workbench& workbench) {
  auto* api = new ApiClient(workbench);
  api->Attach();
  return api;
}

}  // namespace dovecart
