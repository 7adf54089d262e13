#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "store/Statement.h"

namespace dovecart {

// The texts and rules of a shipping run that need no window.

// Whether a checked row stays in the run: paid and waiting (status code 2), and either a tracking
// number or virtual goods, which ship without one.
bool StaysCheckedForShipping(std::string_view statusText, std::string_view trackingId,
                             std::string_view logisticsType);

// "是否开始执行批量发货?  (订单数:N)"
QString ShippingConfirmText(int total);

// The progress caption of the order in hand: two lines (CR LF), full-width separators.
QString ShippingCaption(const QString& orderId, const QString& logisticsType,
                        const QString& company, const QString& trackingId);

// The box at the end of a run: "完成批量发货，请确认.", and when orders of the run did not go out
// or their outcome is unknown, a second line (CR LF) with the counts and where the reasons are
// kept, so that a run with skipped orders never reads as a clean one; orders whose outcome is
// unknown are named after it.
QString ShippingDoneText(int shipped, int notShipped,
                         const std::vector<std::string>& unknownOrders = {});

// The seven lines (CR LF) of the box that stops a run at a failed order.
QString ShippingFailureText(const QString& orderId);

// Records a shipment, either way: every stored sold row of the order takes the trade status (1,
// or what the marketplace shows when settling found it further on), the method, courier and
// tracking number, and the ship time ("yyyy-mm-dd hh:nn:ss"). The values are bound; Rendered()
// gives the text the memo shows, one line a column.
Statement RecordShipmentStatement(const std::string& orderId, int tradeStatus,
                                  const std::string& logisticsType, const std::string& company,
                                  const std::string& trackingId, const std::string& shipTime);
// A shipment made now through the consign page.
Statement SaveSendStatusStatement(const std::string& orderId, const std::string& logisticsType,
                                  const std::string& company, const std::string& trackingId);
// The local time as the database keeps it: "yyyy-mm-dd hh:nn:ss".
std::string NowText();

// The courier's consign-page codes by company name (first row counts).
Statement CourierCodesStatement(const std::string& company);

// The consign page of an order on the logistics host; the order number is percent-encoded.
QString ConsignPageUrl(const QString& logisticsBase, const QString& orderId);

// The identification code as the page's inputs take it: ";" separates its parts on the list,
// "," on the page.
QString IdentCodeForPage(const QString& code);

// The confirm button of the other-courier choice, compared exactly with the element's IE-form
// markup.
inline const QString kOtherCourierButton =
    QStringLiteral("<BUTTON class=\"confirm logis:otherConfirm small-btn\">确认</BUTTON>");
// The submit button some pages carry instead of the courier's own element; compared ignoring
// letter case.
inline const QString kFallbackSubmitButton =
    QStringLiteral("<BUTTON class=\"confirm small-btn\" onclick=onsubmitForm()>确定</BUTTON>");

bool IsOtherCourierButton(const QString& outerHtml);
bool IsFallbackSubmitButton(const QString& outerHtml);

// The marketplace's answer to a consign form that shipped the order.
inline const QString kConsignSuccessText = QStringLiteral("恭喜您，操作成功");
// The heading of its answer to a consign form it refused; the reason follows it.
inline const QString kConsignRefusedText = QStringLiteral("发货失败");

// What the page after a consign form's submission says.
struct ConsignResult {
  enum Kind { Shipped, Refused, Unknown } kind = Unknown;
  QString reason;  // a refusal's sentence, or what the page says instead of a result
};
// Reads the body markup of the page the submission led to: the success text, a refusal with its
// sentence, or anything else (a busy page, an error page, a page of the marketplace's own that
// says nothing of the order), which says nothing either way.
ConsignResult ReadConsignResult(const QString& bodyMarkup);

// Replaces the page's confirmation question, so that submitting never waits for an answer.
inline const QString kConfirmReplacementScript =
    QStringLiteral("window.confirm=function(){document.orderForm.submit();}");

// Link texts match trimmed and ignoring letter case.
bool LinkTextMatches(const QString& linkText, const QString& wanted);

}  // namespace dovecart
