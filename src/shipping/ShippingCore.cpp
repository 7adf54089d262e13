/*
 * Holds the shipping helpers that need no run state. It decides which sold rows stay checked for
 * shipping and builds the texts of the confirm, caption, done and failure boxes. It builds the
 * statement that records a shipment on the order table and the courier look-up. It reads a consign
 * page's result, builds the consign URL and matches ident codes, buttons and links.
 * SaveSendStatusStatement reuses RecordShipmentStatement with the current time as ship time.
 */
#include "shipping/ShippingCore.h"

#include <QDateTime>
#include <QUrl>

#include "common/TradeStatus.h"
#include "lists/ListRow.h"
#include "shipping/ShipJournal.h"

namespace dovecart {

bool StaysCheckedForShipping(std::string_view statusText, std::string_view trackingId,
                             std::string_view logisticsType) {
  // Without a tracking id only virtual goods can ship. Otherwise the row stays checked only when
  // its status text maps to paid.
  if (trackingId.empty() && logisticsType != kVirtualGoods) return false;
  return Str_To_TradeStatus(statusText) == kStatusPaid;
}

QString ShippingConfirmText(int total) {
  return QStringLiteral("是否开始执行批量发货?  (订单数:%1)").arg(total);
}

QString ShippingCaption(const QString& orderId, const QString& logisticsType,
                        const QString& company, const QString& trackingId) {
  return QStringLiteral("正在发货中...(订单号:") + orderId + QStringLiteral(")\r\n") +
         logisticsType + QStringLiteral("，物流公司:") + company + QStringLiteral("，运单号：") +
         trackingId;
}

QString ShippingDoneText(int shipped, int notShipped,
                         const std::vector<std::string>& unknownOrders) {
  QString text = QStringLiteral("完成批量发货，请确认.");
  const int unknown = static_cast<int>(unknownOrders.size());
  // With nothing unshipped or unknown the box is the single first line.
  if (notShipped == 0 && unknown == 0) return text;
  text += QStringLiteral("\r\n") + ShipCountsText(shipped, notShipped, unknown, false);
  // With 5 shipped, 2 not and none unknown, the box is the heading, the counts and a pointer to
  // the journal tool. Unknown orders instead get a warning and one line each.
  if (unknown == 0) return text + QStringLiteral("，未发货的原因见 工具 → 发货记录.");
  text += QStringLiteral("，原因见 工具 → 发货记录.\r\n");
  text += QStringLiteral(
      "以下订单结果未知(淘宝可能已发货),不会再次发货,请在 工具 → 发货记录 中向淘宝核对:");
  std::vector<QString> lines;
  for (const std::string& order : unknownOrders)
    lines.push_back(QStringLiteral("订单号:") + QString::fromStdString(order));
  return text + QStringLiteral("\r\n") + OrderLines(lines).join(QStringLiteral("\r\n"));
}

QString ShippingFailureText(const QString& orderId) {
  return QStringLiteral("发货失败.订单号:") + orderId +
         QStringLiteral(
             "\r\n\r\n原因可能如下:\r\n"
             "1.该订单非买家已付款，等待卖家发货状态。\r\n"
             "2.网络不稳定造成，请检查一下网络是否正常。\r\n"
             "3.本机IE无法正常访问淘宝,请尝试使用IE访问淘宝。\r\n"
             "4.登录时间过长，淘宝会话超时,请重新登录。");
}

Statement RecordShipmentStatement(const std::string& orderId, int tradeStatus,
                                  const std::string& logisticsType, const std::string& company,
                                  const std::string& trackingId, const std::string& shipTime) {
  // Parameters bind in placeholder order, with the order id last for the where clause; the status
  // is widened to int64.
  return Statement{
      "update TB_Order_Object set trade_status=?\r\n"
      ",logistics_type=?\r\n"
      ",logistics_company=?\r\n"
      ",logistics_id=?\r\n"
      ",consign_time=?\r\n"
      "where bizOrderId=?",
      {std::int64_t{tradeStatus}, logisticsType, company, trackingId, shipTime, orderId}};
}

Statement SaveSendStatusStatement(const std::string& orderId, const std::string& logisticsType,
                                  const std::string& company, const std::string& trackingId) {
  return RecordShipmentStatement(orderId, kStatusSent, logisticsType, company, trackingId,
                                 NowText());
}

std::string NowText() {
  // Local time to the second; the same text becomes consign_time.
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

ConsignResult ReadConsignResult(const QString& bodyMarkup) {
  ConsignResult result;
  // Success is checked first, so a page holding both texts counts as shipped.
  if (bodyMarkup.contains(kConsignSuccessText)) {
    result.kind = ConsignResult::Shipped;
    result.reason = kConsignSuccessText;
    return result;
  }
  const qsizetype refused = bodyMarkup.indexOf(kConsignRefusedText);
  if (refused >= 0) {
    // The sentence after the heading, wherever the page put it; navigation before it is not the
    // reason.
    result.kind = ConsignResult::Refused;
    QString after = PageTextSummary(bodyMarkup.mid(refused + kConsignRefusedText.size()));
    const qsizetype stop = after.indexOf(QStringLiteral("。"));
    // A summary after the heading reading "X。Y" keeps "X。", so the reason becomes the heading, a
    // space, then "X。".
    if (stop >= 0) after.truncate(stop + 1);
    result.reason =
        kConsignRefusedText + (after.isEmpty() ? QString() : QStringLiteral(" ") + after);
    return result;
  }
  // Neither text found: the kind keeps its default and the reason is the whole page summary.
  result.reason = PageTextSummary(bodyMarkup);
  return result;
}

Statement CourierCodesStatement(const std::string& company) {
  return Statement{"select Company_ID,ButtonID from TB_Logistics where company_name=?", {company}};
}

QString ConsignPageUrl(const QString& logisticsBase, const QString& orderId) {
  QString base = logisticsBase;
  while (base.endsWith('/')) base.chop(1);
  return base + QStringLiteral("/user/consign.htm?trade_id=") +
         QString::fromLatin1(QUrl::toPercentEncoding(orderId));
}

QString IdentCodeForPage(const QString& code) {
  QString page = code;
  // "a;b" becomes "a,b".
  page.replace(';', ',');
  return page;
}

bool IsOtherCourierButton(const QString& outerHtml) {
  // An exact match, whereas the fallback submit test below ignores case.
  return outerHtml == kOtherCourierButton;
}

bool IsFallbackSubmitButton(const QString& outerHtml) {
  return outerHtml.toUpper() == kFallbackSubmitButton.toUpper();
}

bool LinkTextMatches(const QString& linkText, const QString& wanted) {
  // Both sides are trimmed and upper-cased, so " ab " matches "AB".
  return linkText.trimmed().toUpper() == wanted.trimmed().toUpper();
}

}  // namespace dovecart
