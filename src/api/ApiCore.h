#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/OpenPlatform.h"
#include "store/Statement.h"

#include "common/Text.h"

namespace dovecart {

class Database;

// The pure pieces of the open-platform way: the calls' lines, the trades of an answer, the
// statements, the texts shown to the user and the masking of secrets in the memo.

// --- calls ------------------------------------------------------------------------------------

// The common lines of every call: method, session, timestamp ("yyyy-mm-dd hh:mm:ss"), format,
// app_key, v, sign_method.
std::vector<std::string> ApiCommonLines(const std::string& method, const std::string& session,
                                        const std::string& timestamp, const std::string& appKey);

// The method lines of one page of taobao.trades.sold.get; dates "yyyy-mm-dd". Without
// allStatuses only the paid trades waiting for shipment are asked for.
std::vector<std::string> TradesSoldGetLines(int pageNo, bool allStatuses,
                                            const std::string& firstDay,
                                            const std::string& lastDay);
inline constexpr int kTradesPageSize = 100;

// The method lines of shipping one order: dummy.send for virtual goods ("虚拟物品"), otherwise
// offline.send with the tracking number and courier code.
std::vector<std::string> LogisticsSendLines(const std::string& tid, const std::string& outSid,
                                            const std::string& logisticsType,
                                            const std::string& companyCode);

// The body of the proxy's form post: the lines joined by "&", blanks and line breaks at the
// very start and end of the whole removed. Values are sent as they are.
std::string FormBody(const std::vector<std::string>& lines);

// "Request URL:" + address + "?" + every line followed by CR LF.
std::string RequestUrlLine(const std::string& address, const std::vector<std::string>& lines);

// The service proxy and the quota page on the maker's service host (its base address).
std::string ProxyUrlOf(const std::string& serviceBase);
std::string QuotaUrlOf(const std::string& serviceBase, const std::string& sellerNick);

// --- credentials ------------------------------------------------------------------------------

struct SellerApiCredentials {
  std::string session, refreshToken, appKey;  // trimmed; empty when the account has no row
  bool complete() const { return !session.empty() && !refreshToken.empty() && !appKey.empty(); }
};
// The seller account's row (ntype 1, that user name), first row counts.
SellerApiCredentials ReadSellerApiCredentials(Database& db, const std::string& userObj);
// Pair B's secret when the key is exactly pair B's key, otherwise pair A's.
std::string ChooseAppSecret(const std::string& appKey, const std::string& appKeyB,
                            const std::string& secretA, const std::string& secretB);
// " 的淘宝店铺授权未配置，请至[账号管理]配置." after the account name.
QString MissingCredentialsText(const std::string& userObj);

// --- error reporting --------------------------------------------------------------------------

struct ApiErrorReport {
  bool warning = false;  // the call-frequency limit ("more seconds"): a warning, else an error
  QString text;
};
ApiErrorReport ReportOfErrorAnswer(const QString& prefix, std::string_view answer);

// --- download ---------------------------------------------------------------------------------

// One trade of a taobao.trades.sold.get answer, texts as they stand between their tags.
struct ApiTrade {
  std::string tid, created, sellerNick, status;
  std::string address, receiverName, mobile, phone, buyerNick;
  std::string totalFee, postFee;
};
// The pieces of an answer cut at every "</trade>" (the tail after the last trade included).
std::vector<std::string> SplitTrades(std::string_view answer);
// The trade of a piece; nothing when its tid, trimmed, is empty.
std::optional<ApiTrade> ReadTrade(std::string_view piece);
std::string TotalResultsOf(std::string_view answer);

// Deletes the stored sold orders that carry the shop's nick.
Statement DeleteSoldOrdersStatement(const std::string& sellerNick);
// Stores one trade in TB_Order_Object, its money in the amount and postage columns. A created
// time or an amount the database could not read throws DbError naming the value.
Statement InsertTradeStatement(const ApiTrade& trade);

// The question before a download (CR LF line breaks).
QString DownloadQuestion(bool allStatuses, const QString& account, const QString& firstDay,
                         const QString& lastDay);
// "正在下载订单中...(" + total + "/" + total results + ")"
QString DownloadCaption(int total, const std::string& totalResults);

// --- shipping ---------------------------------------------------------------------------------

// "正在发货中..." + done + "/" + total + " (订单号:" + number + ")" + CR LF + the method, courier
// and tracking number with their full-width separators.
QString ApiShippingCaption(int done, int total, const QString& orderId,
                           const QString& logisticsType, const QString& company,
                           const QString& trackingId);
// "发货方式:" + method + ",物流代码" + code + " ,物流公司名" + company
QString ApiShipDebugLine(const QString& logisticsType, const QString& code, const QString& company);
// What a shipping call's answer says the platform did. Shipped: an answer that reports success.
// Refused: the platform said no (an error about the call's own business or the caller's
// credentials, an answer with is_success false), or the call never reached it (the proxy did
// not forward it, the post failed before it left). Unknown: everything else once the call may
// have reached the platform.
struct ShipAnswerReading {
  enum Kind { Shipped, Refused, Unknown } kind = Unknown;
  bool answered = false;  // Refused: the platform itself answered no
  std::string message;    // for the journal
};
ShipAnswerReading ReadShipAnswer(const ApiCallResult& call);

// The error codes of the maker's service: the call was not forwarded (safe to send again), or it
// was and no answer of the platform's came back.
inline constexpr std::string_view kHubNotForwarded = "hub.not-forwarded";
inline constexpr std::string_view kHubNoAnswer = "hub.no-answer";

// --- quota ------------------------------------------------------------------------------------

// The quota panel's caption of an answer (the text before any "<script"), and of a failure.
QString QuotaCaption(const std::string& answer);
QString QuotaFailedCaption();

}  // namespace dovecart
