/*
 * Ships one order through its consign page in the hidden browser and records the outcome in
 * report_. PostWebSend loads the page and fills the ident-code inputs. It then picks the submit
 * button and tracking-number input, from the courier-codes row for the company or, for virtual
 * goods, the no-logistics button, and clicks. ReadSubmission then waits for the navigation that
 * click started and reads the result page. Fail marks an order that did not go out; Unknown marks
 * a click that may have been submitted without a readable answer. ShipStepClock scopes time each
 * page wait, pause, store query and script step into Timing.
 */
#include "shipping/ConsignPage.h"

#include <QLayout>
#include <QUrl>

#include "lists/ListRow.h"
#include "shipping/ShipJournal.h"
#include "shipping/ShippingCore.h"
#include "store/Database.h"
#include "ui/BusyPanel.h"
#include "ui/Prompter.h"
#include "ui/UiHelpers.h"
#include "ui/Workbench.h"
#include "web/Browser.h"

namespace dovecart {

namespace {

// Renders a database cell as text: strings as they are, integers in decimal, any other kind as an
// empty string, which the callers' isEmpty checks then treat as no code.
QString Q(const DbValue& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return QString::fromStdString(*s);
  if (const auto* i = std::get_if<std::int64_t>(&value)) return QString::number(*i);
  return {};
}

}  // namespace

// The workbench's window is the QObject parent; the browser goes into the send slot's panel and is
// added to its layout only when the panel has one.
ConsignPage::ConsignPage(Workbench& workbench) : QObject(workbench.Window()), w_(workbench) {
  setObjectName("ConsignPage");
  QWidget* panel = w_.BrowserPanel(BrowserSlot::Send);
  WebBrowserSend = new Browser(panel);
  // Long page waits show on the process panel.
  connect(WebBrowserSend, &Browser::pageWait, &w_.Busy(), &BusyPanel::NotePageWait);
  WebBrowserSend->setObjectName("_WebBrowserSend");
  if (panel->layout() != nullptr) panel->layout()->addWidget(WebBrowserSend);
  WebBrowserSend->show();
  connect(WebBrowserSend, &Browser::documentComplete, this,
          [this] { WebBrowserSendDocumentComplete(); });
  // A page's own boxes were answered without a window; the memo keeps their texts.
  connect(WebBrowserSend, &Browser::pageDialog, this,
          [this](const QString& kind, const QString& text) {
            Log(QStringLiteral("SYS:页面%1:").arg(kind) + text);
          });
}

void ConsignPage::Log(const QString& line) const {
  w_.AddDebugLine(line, true);
}

void ConsignPage::LogVisible(const QString& line) const {
  w_.AddDebugLine(line, false);
}

// Always returns false so a caller can write return Fail(...); Refused means the order surely did
// not go out.
bool ConsignPage::Fail(const QString& line) {
  Log(line);
  report_.verdict = ShipVerdict::Refused;
  report_.message = line;
  return false;
}

// Unlike Fail, this writes nothing to the log and leaves answered and cancelled as they were.
bool ConsignPage::Unknown(const QString& message) {
  report_.verdict = ShipVerdict::Uncertain;
  report_.message = message;
  return false;
}

bool ConsignPage::PageWait() {
  return WebBrowserSend->WaitUntilComplete([this] { return w_.CancelRequested(); });
}

// Runs kConfirmReplacementScript on every document that finishes loading; loads without a document
// are skipped.
void ConsignPage::WebBrowserSendDocumentComplete() {
  if (!WebBrowserSend->HasDocument()) return;
  WebBrowserSend->RunScript(kConfirmReplacementScript);
}

// Clicks the first link whose text matches and then pauses LinkPauseMs so the page can react. It
// returns false when there are no links, none matches, or the click fails. The script clock is
// stopped before the pause, so the pause counts only as LinkPause.
bool ConsignPage::oClickLinks(const QString& text) {
  ShipStepClock script(Timing, ShipStep::Script);
  const QList<WebLink> links = WebBrowserSend->Links();
  if (links.isEmpty()) return false;
  for (const WebLink& link : links) {
    LogVisible(QStringLiteral("SYS:LINK:") + link.innerText);
    if (LinkTextMatches(link.innerText, text)) {
      if (!link.element.Click()) {
        Log(QStringLiteral("SYS:点[") + text + QStringLiteral("]失败."));
        return false;
      }
      script.Stop();
      ShipStepClock pause(Timing, ShipStep::LinkPause);
      WaitWithMessages(LinkPauseMs);
      return true;
    }
  }
  return false;
}

// Returns -1 when the id names nothing or a non-SELECT element; otherwise the index
// FindOptionByValue gives is both selected and returned as it is.
int ConsignPage::SelectOptionByValue(const QString& id, const QString& value) {
  const WebElement select = WebBrowserSend->ElementById(id);
  if (select.IsNull() || select.TagName() != QStringLiteral("SELECT")) return -1;
  const int index = FindOptionByValue(select, value);
  select.SetSelectedIndex(index);
  return index;
}

bool ConsignPage::PostWebSend(const QString& orderId, const QString& company,
                              const QString& trackingId, const QString& logisticsType,
                              const QString& identCode) {
  QString submitId;
  QString inputId;
  QString companyId;
  bool failed = false;
  // Reset on each call so no verdict or message from an earlier order carries over into this one.
  report_ = ShipReport{};

  const QString url = ConsignPageUrl(QString::fromStdString(w_.endpoints().logistics), orderId);
  LogVisible(QStringLiteral("Request URL:") + url);
  ShipStepClock load(Timing, ShipStep::PageLoad);
  WebBrowserSend->Navigate(QUrl(url));
  PageWait();
  load.Stop();
  LogVisible(QStringLiteral("Finisehd Request URL:") + url);
  // A page still loading or busy after the wait is refused. cancelled records whether a cancel
  // ended the wait, and the code in the message is the ready state's number.
  if (WebBrowserSend->GetReadyState() != Browser::Complete || WebBrowserSend->Busy()) {
    report_.cancelled = w_.CancelRequested();
    return Fail(
        QStringLiteral("IE异常(CODE:%1)").arg(static_cast<int>(WebBrowserSend->GetReadyState())));
  }
  if (!WebBrowserSend->HasDocument()) return Fail(QStringLiteral("ERR:SEND:[1]"));

  ShipStepClock identScript(Timing, ShipStep::Script);
  if (!identCode.isEmpty()) {
    const QString code = IdentCodeForPage(identCode);
    // The markup of every input comes in one call; only the inputs to fill are called again.
    for (const WebMarkedElement& input :
         WebBrowserSend->ElementsByTagNameWithMarkup(QStringLiteral("input"))) {
      if (input.outerHtml.toLower().contains(QStringLiteral("identcode"))) {
        input.element.SetValue(code);
      }
    }
  }
  identScript.Stop();

  // Virtual goods need no courier: the no-logistics button is the submit, and no tracking input is
  // filled.
  if (logisticsType ==
      QString::fromUtf8(kVirtualGoods.data(), static_cast<int>(kVirtualGoods.size()))) {
    submitId = QStringLiteral("logis:noLogis");
  } else {
    if (w_.WantsPageSource()) {
      ShipStepClock script(Timing, ShipStep::Script);
      LogVisible(WebBrowserSend->BodyOuterHtml());
    }
    Log(QStringLiteral("SYS:开始点击:自己联系物流"));
    // Both link clicks are only logged; a missing link does not stop the run, because whether the
    // tracking input exists decides below.
    Log(oClickLinks(QStringLiteral("自己联系物流")) ? QStringLiteral("SYS:成功-点击自己联系物流")
                                                    : QStringLiteral("SYS:失败-点击自己联系物流"));
    Log(oClickLinks(QStringLiteral("其他物流公司")) ? QStringLiteral("SYS:成功-点击其他物流公司.")
                                                    : QStringLiteral("SYS:失败-点击其他物流公司"));
    Log(QStringLiteral("SYS:等待填单"));

    ShipStepClock lookupClock(Timing, ShipStep::Store);
    const Statement lookup = CourierCodesStatement(S(company));
    const auto rows = w_.db().Query(lookup.sql, lookup.params);
    lookupClock.Stop();
    Log(QStringLiteral("物流公司名:") + company);
    // Only the first row is used: column 1 is the submit button id and column 0 the company id.
    // With no row, submitId stays empty and the order ends as ERR:SEND:[2].
    if (!rows.empty()) {
      submitId = Q(rows[0][1]).trimmed();
      companyId = Q(rows[0][0]).trimmed();
    }
    ShipStepClock fillScript(Timing, ShipStep::Script);
    if (!submitId.isEmpty()) {
      // "OTHER" picks the company in the selector and takes the number in logis:other. Any other
      // code names its own input, so a submit id of 12 gives offlineMailNo12.
      if (submitId == QStringLiteral("OTHER")) {
        SelectOptionByValue(QStringLiteral("logis:LeSelector"), companyId);
        inputId = QStringLiteral("logis:other");
      } else {
        inputId = QStringLiteral("offlineMailNo") + submitId;
      }
    }
    Log(QStringLiteral("cInputId:") + inputId);
    const WebElement input =
        inputId.isEmpty() ? WebElement() : WebBrowserSend->ElementById(inputId);
    if (input.IsNull()) {
      failed = true;
      Log(QStringLiteral("ERR:SEND:[2]"));
      report_.message = QStringLiteral("ERR:SEND:[2] 物流公司:") + company;
    } else {
      input.SetValue(trackingId);
    }
  }

  ShipStepClock submitScript(Timing, ShipStep::Script);
  // Whatever a click starts from here on may be a submission.
  const quint64 navigationsBefore = WebBrowserSend->NavigationCount();
  bool clicked = false;
  // Every button passing IsOtherCourierButton is clicked, even when failed is set. clicked stays
  // true once any click succeeds.
  if (submitId == QStringLiteral("OTHER")) {
    for (const WebMarkedElement& button :
         WebBrowserSend->ElementsByTagNameWithMarkup(QStringLiteral("button"))) {
      if (IsOtherCourierButton(button.outerHtml)) clicked = button.element.Click() || clicked;
    }
  } else if (!submitId.isEmpty() && !failed) {
    const WebElement submit = WebBrowserSend->ElementById(submitId);
    if (!submit.IsNull()) {
      Log(QStringLiteral("SYS:点击提交 buttonid=") + submitId);
      clicked = submit.Click();
    } else {
      // When the submit id names no element, each button passing IsFallbackSubmitButton is clicked
      // and clears failed. With none, the last button's markup is logged for the diagnosis.
      Log(QStringLiteral("failure:[1]"));
      failed = true;
      QString lastMarkup;
      for (const WebMarkedElement& button :
           WebBrowserSend->ElementsByTagNameWithMarkup(QStringLiteral("button"))) {
        lastMarkup = button.outerHtml;
        if (IsFallbackSubmitButton(lastMarkup)) {
          Log(QStringLiteral("SYS:未找到确定按钮,点击提交(扫描提交)"));
          clicked = button.element.Click() || clicked;
          failed = false;
        }
      }
      if (failed) {
        Log(QStringLiteral("ERR:SEND:[3]"));
        Log(lastMarkup);
        report_.message = QStringLiteral("ERR:SEND:[3]");
      }
    }
  }
  submitScript.Stop();

  Log(QStringLiteral("SYS:提交前检测，等待结果 buttonid=") + submitId);
  // With nothing to submit or a known failure, the order is refused, unless a click took, which
  // makes it unknown; the message defaults to ERR:SEND:[2].
  if (submitId.isEmpty() || failed) {
    Log(QStringLiteral("SYS:失败，原因,提交后，未响应 buttonid=") + submitId);
    if (report_.message.isEmpty()) report_.message = QStringLiteral("ERR:SEND:[2]");
    // The other-courier buttons are clicked even without a number to go with them: what they
    // started may have reached the marketplace.
    if (clicked) {
      return Unknown(report_.message + QStringLiteral(" (已点击确认按钮,淘宝可能已收到提交)"));
    }
    report_.verdict = ShipVerdict::Refused;
    return false;
  }
  return ReadSubmission(navigationsBefore, submitId);
}

// Waits up to SubmitStartMs for a navigation past navigationsBefore and then for its page. A
// cancel seen after both waits outranks every other outcome. With the default 30000 ms, the
// no-submission message reads 30 seconds.
bool ConsignPage::ReadSubmission(quint64 navigationsBefore, const QString& submitId) {
  Log(QStringLiteral("SYS:提交后，等待结果 buttonid=") + submitId);
  ShipStepClock resultLoad(Timing, ShipStep::PageLoad);
  const auto cancelled = [this] { return w_.CancelRequested(); };
  // The submission the click started, however late the page starts it, then its page.
  const bool navigated =
      WebBrowserSend->WaitForNavigation(navigationsBefore, SubmitStartMs, cancelled);
  if (navigated) PageWait();
  resultLoad.Stop();
  Log(QStringLiteral("SYS:完成后，等待反馈"));
  if (w_.CancelRequested()) {
    report_.cancelled = true;
    return Unknown(QStringLiteral("等待发货结果时已取消"));
  }
  if (!navigated) {
    return Unknown(QStringLiteral("点击提交后 %1 秒内页面没有提交,无法确认是否已发货")
                       .arg(SubmitStartMs / 1000));
  }
  if (!WebBrowserSend->HasDocument()) {
    Log(QStringLiteral("ERR:SEND:[4]"));
    return Unknown(QStringLiteral("ERR:SEND:[4]"));
  }
  // The pause gives the result page's own scripts time to write their answer before the body is
  // read.
  ShipStepClock pause(Timing, ShipStep::ResultPause);
  WaitWithMessages(ResultPauseMs);
  pause.Stop();
  ShipStepClock resultScript(Timing, ShipStep::Script);
  const QString body = WebBrowserSend->BodyOuterHtml();
  resultScript.Stop();
  if (w_.WantsPageSource()) LogVisible(QStringLiteral("检查提交后是否正确发货:") + body);
  // An error page after a submission is unknown, not refused, since the marketplace may still have
  // received it.
  if (WebBrowserSend->ShowsErrorPage()) {
    Log(QStringLiteral("failure:[2]"));
    return Unknown(QStringLiteral("提交后网络错误,无法显示结果页: ") + PageTextSummary(body));
  }
  // Only Shipped returns true. Refused sets answered because the marketplace replied, and its
  // message is capped at 3000 characters of page text. Unknown falls through to the uncertain
  // verdict below.
  const ConsignResult result = ReadConsignResult(body);
  switch (result.kind) {
    case ConsignResult::Shipped:
      report_.verdict = ShipVerdict::Shipped;
      report_.message = result.reason;
      return true;
    case ConsignResult::Refused:
      // The marketplace's sentence first; the whole page text after it for the journal's detail.
      Log(QStringLiteral("failure:[2]"));
      report_.verdict = ShipVerdict::Refused;
      report_.answered = true;
      report_.message = QStringLiteral("failure:[2] ") + result.reason + QStringLiteral("\r\n") +
                        PageTextSummary(body, 3000);
      return false;
    case ConsignResult::Unknown:
      break;
  }
  Log(QStringLiteral("failure:[2]"));
  return Unknown(QStringLiteral("failure:[2] 结果页未显示发货结果: ") + result.reason);
}

// A database error is shown to the user and the rendered statement logged, but it is not rethrown,
// so the caller cannot tell that the save failed.
void ConsignPage::SaveSendStatus(const QString& orderId, const QString& logisticsType,
                                 const QString& company, const QString& trackingId) {
  const Statement s =
      SaveSendStatusStatement(S(orderId), S(logisticsType), S(company), S(trackingId));
  try {
    w_.db().Execute(s.sql, s.params);
  } catch (const std::exception& e) {
    w_.prompter().error(w_.Window(), QStringLiteral("提示"), QString::fromUtf8(e.what()));
    Log(QStringLiteral("ERR:") + QString::fromStdString(s.Rendered()));
  }
}

}  // namespace dovecart
