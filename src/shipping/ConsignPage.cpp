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

QString Q(const DbValue& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return QString::fromStdString(*s);
  if (const auto* i = std::get_if<std::int64_t>(&value)) return QString::number(*i);
  return {};
}

}  // namespace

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

bool ConsignPage::Fail(const QString& line) {
  Log(line);
  note_.message = line;
  return false;
}

bool ConsignPage::PageWait() {
  return WebBrowserSend->WaitUntilComplete([this] { return w_.CancelRequested(); });
}

void ConsignPage::WebBrowserSendDocumentComplete() {
  if (!WebBrowserSend->HasDocument()) return;
  WebBrowserSend->RunScript(kConfirmReplacementScript);
}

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
  note_ = ShipNote{};

  const QString url = ConsignPageUrl(QString::fromStdString(w_.endpoints().logistics), orderId);
  LogVisible(QStringLiteral("Request URL:") + url);
  ShipStepClock load(Timing, ShipStep::PageLoad);
  WebBrowserSend->Navigate(QUrl(url));
  PageWait();
  load.Stop();
  LogVisible(QStringLiteral("Finisehd Request URL:") + url);
  if (WebBrowserSend->GetReadyState() != Browser::Complete || WebBrowserSend->Busy()) {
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

  if (logisticsType ==
      QString::fromUtf8(kVirtualGoods.data(), static_cast<int>(kVirtualGoods.size()))) {
    submitId = QStringLiteral("logis:noLogis");
  } else {
    if (w_.WantsPageSource()) {
      ShipStepClock script(Timing, ShipStep::Script);
      LogVisible(WebBrowserSend->BodyOuterHtml());
    }
    Log(QStringLiteral("SYS:开始点击:自己联系物流"));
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
    if (!rows.empty()) {
      submitId = Q(rows[0][1]).trimmed();
      companyId = Q(rows[0][0]).trimmed();
    }
    ShipStepClock fillScript(Timing, ShipStep::Script);
    if (!submitId.isEmpty()) {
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
      note_.message = QStringLiteral("ERR:SEND:[2] 物流公司:") + company;
    } else {
      input.SetValue(trackingId);
    }
  }

  ShipStepClock submitScript(Timing, ShipStep::Script);
  if (submitId == QStringLiteral("OTHER")) {
    for (const WebMarkedElement& button :
         WebBrowserSend->ElementsByTagNameWithMarkup(QStringLiteral("button"))) {
      if (IsOtherCourierButton(button.outerHtml)) button.element.Click();
    }
  } else if (!submitId.isEmpty() && !failed) {
    const WebElement submit = WebBrowserSend->ElementById(submitId);
    if (!submit.IsNull()) {
      Log(QStringLiteral("SYS:点击提交 buttonid=") + submitId);
      submit.Click();
    } else {
      Log(QStringLiteral("failure:[1]"));
      failed = true;
      QString lastMarkup;
      for (const WebMarkedElement& button :
           WebBrowserSend->ElementsByTagNameWithMarkup(QStringLiteral("button"))) {
        lastMarkup = button.outerHtml;
        if (IsFallbackSubmitButton(lastMarkup)) {
          Log(QStringLiteral("SYS:未找到确定按钮,点击提交(扫描提交)"));
          button.element.Click();
          failed = false;
        }
      }
      if (failed) {
        Log(QStringLiteral("ERR:SEND:[3]"));
        Log(lastMarkup);
        note_.message = QStringLiteral("ERR:SEND:[3]");
      }
    }
  }
  submitScript.Stop();

  Log(QStringLiteral("SYS:提交前检测，等待结果 buttonid=") + submitId);
  if (submitId.isEmpty() || failed) {
    Log(QStringLiteral("SYS:失败，原因,提交后，未响应 buttonid=") + submitId);
    if (note_.message.isEmpty()) note_.message = QStringLiteral("ERR:SEND:[2]");
    return false;
  }
  Log(QStringLiteral("SYS:提交后，等待结果 buttonid=") + submitId);
  ShipStepClock resultLoad(Timing, ShipStep::PageLoad);
  PageWait();
  resultLoad.Stop();
  Log(QStringLiteral("SYS:完成后，等待反馈"));
  if (!WebBrowserSend->HasDocument()) return Fail(QStringLiteral("ERR:SEND:[4]"));
  ShipStepClock pause(Timing, ShipStep::ResultPause);
  WaitWithMessages(ResultPauseMs);
  pause.Stop();
  ShipStepClock resultScript(Timing, ShipStep::Script);
  const QString body = WebBrowserSend->BodyOuterHtml();
  resultScript.Stop();
  if (w_.WantsPageSource()) LogVisible(QStringLiteral("检查提交后是否正确发货:") + body);
  if (body.contains(kConsignSuccessText)) {
    note_.message = kConsignSuccessText;
    ShipStepClock store(Timing, ShipStep::Store);
    SaveSendStatus(orderId, logisticsType, company, trackingId);
    return true;
  }
  // The marketplace answered without shipping: what its page says is the journal's message.
  note_.refused = true;
  note_.message = QStringLiteral("failure:[2] ") + PageTextSummary(body);
  Log(QStringLiteral("failure:[2]"));
  return false;
}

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
