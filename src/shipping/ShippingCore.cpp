#include "shipping/ShippingCore.h"

#include <QUrl>

#include "common/TradeStatus.h"
#include "lists/ListRow.h"

namespace dovecart {

bool StaysCheckedForShipping(std::string_view statusText, std::string_view trackingId,
                             std::string_view logisticsType) {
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

QString ShippingDoneText(int shipped, int notShipped) {
  QString text = QStringLiteral("完成批量发货，请确认.");
  if (notShipped > 0) {
    text += QStringLiteral("\r\n已发货 %1 单，未发货 %2 单，未发货的原因见 工具 → 发货记录.")
                .arg(shipped)
                .arg(notShipped);
  }
  return text;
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

Statement SaveSendStatusStatement(const std::string& orderId, const std::string& logisticsType,
                                  const std::string& company, const std::string& trackingId) {
  return Statement{
      "update TB_Order_Object set trade_status=1\r\n"
      ",logistics_type=?\r\n"
      ",logistics_company=?\r\n"
      ",logistics_id=?\r\n"
      "where bizOrderId=?",
      {logisticsType, company, trackingId, orderId}};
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
  page.replace(';', ',');
  return page;
}

bool IsOtherCourierButton(const QString& outerHtml) {
  return outerHtml == kOtherCourierButton;
}

bool IsFallbackSubmitButton(const QString& outerHtml) {
  return outerHtml.toUpper() == kFallbackSubmitButton.toUpper();
}

bool LinkTextMatches(const QString& linkText, const QString& wanted) {
  return linkText.trimmed().toUpper() == wanted.trimmed().toUpper();
}

}  // namespace dovecart
