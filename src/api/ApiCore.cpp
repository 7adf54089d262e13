/*
 * Builds the pieces of the open-platform calls and reads their answers, without doing any network
 * work itself. ApiCommonLines plus one method-line builder (TradesSoldGetLines or
 * LogisticsSendLines) make a call's "name=value" lines; ApiSigning signs them and FormBody joins
 * them for the post. A download answer is cut by SplitTrades, each piece read by ReadTrade and
 * stored through InsertTradeStatement. ReadShipAnswer classifies a shipping call first by how far
 * the post got, then by the error code, then by is_success. The remaining functions only compose
 * the texts shown in boxes, captions and the memo.
 */
#include "api/ApiCore.h"

#include <algorithm>
#include <cctype>

#include "api/ApiSigning.h"
#include "common/Text.h"
#include "common/TradeStatus.h"
#include "store/Database.h"

namespace dovecart {

namespace {

// Line break used inside the message texts, so the boxes show CR LF breaks.
const QString kCrLf = QStringLiteral("\r\n");

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// "yyyy-mm-dd hh:nn:ss", the only form a stored deal time may take.
bool IsDateTimeText(std::string_view t) {
  // Only the shape is checked: dashes at 4 and 7, a space at 10, colons at 13 and 16, digits
  // everywhere else, and exactly 19 characters, so a trailing fraction or time zone fails.
  if (t.size() != 19) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    const bool ok = (i == 4 || i == 7)     ? c == '-'
                    : i == 10              ? c == ' '
                    : (i == 13 || i == 16) ? c == ':'
                                           : std::isdigit(static_cast<unsigned char>(c)) != 0;
    if (!ok) return false;
  }
  return true;
}

DbValue MoneyValue(const std::string& text) {
  const std::string t = Trim(text);
  if (t.empty()) return std::monostate{};  // the column keeps its default
  // The text is checked before std::stod, which on its own would read a leading number and ignore
  // trailing junk. A bad amount therefore becomes a DbError quoting the untrimmed text.
  if (!IsDecimalText(t)) {
    throw DbError(DbError::Kind::Statement, "'" + text + "' is not a valid floating point value");
  }
  return std::stod(t);
}

}  // namespace

// The order of these lines does not matter, because SignApiParams sorts all lines before signing.
std::vector<std::string> ApiCommonLines(const std::string& method, const std::string& session,
                                        const std::string& timestamp, const std::string& appKey) {
  return {"method=" + method, "session=" + session, "timestamp=" + timestamp,
          "format=xml",       "app_key=" + appKey,  "v=2.0",
          "sign_method=md5"};
}

std::vector<std::string> TradesSoldGetLines(int pageNo, bool allStatuses,
                                            const std::string& firstDay,
                                            const std::string& lastDay) {
  // Every page asks for kTradesPageSize (100) trades, and pageNo picks which block of 100.
  std::vector<std::string> lines{"page_no=" + std::to_string(pageNo),
                                 "page_size=" + std::to_string(kTradesPageSize)};
  // Without allStatuses, only trades waiting for the seller to ship are asked for.
  if (!allStatuses) lines.push_back("status=WAIT_SELLER_SEND_GOODS");
  lines.push_back(
      "fields=status,tid,created,total_fee,post_fee,receiver_address,receiver_name,"
      "receiver_mobile,receiver_phone,buyer_nick,seller_nick");
  // Whole days: from the first day's 00:00:00 to the last day's 23:59:59 inclusive.
  lines.push_back("start_created=" + firstDay + " 00:00:00");
  lines.push_back("end_created=" + lastDay + " 23:59:59");
  return lines;
}

std::vector<std::string> LogisticsSendLines(const std::string& tid, const std::string& outSid,
                                            const std::string& logisticsType,
                                            const std::string& companyCode) {
  // Exact text match on the logistics type: for it only the tid and the dummy method are sent, and
  // the tracking number and courier are dropped.
  if (logisticsType == "虚拟物品") {
    return {"tid=" + tid, "method=taobao.logistics.dummy.send"};
  }
  return {"tid=" + tid, "out_sid=" + outSid, "company_code=" + companyCode,
          "method=taobao.logistics.offline.send"};
}

std::string FormBody(const std::vector<std::string>& lines) {
  std::string body;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // "&" goes only between lines. For example, {"a=1","b=2"} gives "a=1&b=2".
    if (i > 0) body += '&';
    body += lines[i];
  }
  return Trim(body);
}

std::string RequestUrlLine(const std::string& address, const std::vector<std::string>& lines) {
  std::string out = "Request URL:" + address + "?";
  // Each line, the last one included, is followed by CR LF rather than "&", so the echo shows one
  // parameter per row.
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

std::string ProxyUrlOf(const std::string& serviceBase) {
  return serviceBase + "/openapi/getdata.aspx";
}

std::string QuotaUrlOf(const std::string& serviceBase, const std::string& sellerNick) {
  // The nick goes through EncodeCodeId so that non-ASCII bytes and the listed symbols reach the
  // query as %XX.
  return serviceBase + "/DovecartHub/getflow.asp?codeid=" + EncodeCodeId(sellerNick);
}

SellerApiCredentials ReadSellerApiCredentials(Database& db, const std::string& userObj) {
  SellerApiCredentials c;
  const std::vector<DbRow> rows =
      db.Query("select * from _account where ntype=1\nand username=?", {userObj});
  if (rows.empty()) return c;
  c.session = Trim(rows.front().text("session"));
  c.refreshToken = Trim(rows.front().text("refresh_token"));
  c.appKey = Trim(rows.front().text("appkey"));
  return c;
}

std::string ChooseAppSecret(const std::string& appKey, const std::string& appKeyB,
                            const std::string& secretA, const std::string& secretB) {
  // Exact comparison: any other key, an empty one included, gets pair A's secret.
  return appKey == appKeyB ? secretB : secretA;
}

QString MissingCredentialsText(const std::string& userObj) {
  return Q(userObj) + QStringLiteral(" 的淘宝店铺授权未配置，请至[账号管理]配置.");
}

ApiErrorReport ReportOfErrorAnswer(const QString& prefix, std::string_view answer) {
  const QString summary = Q(ApiErrorSummary(answer));
  // A summary mentioning "more seconds" marks the call-frequency limit. It is reported as a
  // warning with a blank line, while every other error gets the "错误原因" label.
  if (summary.contains(QStringLiteral("more seconds"))) {
    return {true, prefix + kCrLf + kCrLf + summary};
  }
  return {false, prefix + kCrLf + QStringLiteral("错误原因: ") + summary};
}

std::vector<std::string> SplitTrades(std::string_view answer) {
  // The text after the last "</trade>" becomes a piece too; ReadTrade drops it when it carries no
  // tid.
  return SplitText(answer, "</trade>", 99999);
}

std::optional<ApiTrade> ReadTrade(std::string_view piece) {
  // Each tag is looked up only inside this piece, so fields of neighbouring trades cannot be
  // picked up.
  auto field = [piece](const char* name) {
    const std::string tag(name);
    return TextBetween(piece, "<" + tag + ">", "</" + tag + ">");
  };
  ApiTrade t;
  t.tid = field("tid");
  // A piece without a tid, such as the answer's tail, yields no trade.
  if (Trim(t.tid).empty()) return std::nullopt;
  t.created = field("created");
  t.sellerNick = field("seller_nick");
  t.status = field("status");
  t.address = field("receiver_address");
  t.receiverName = field("receiver_name");
  t.mobile = field("receiver_mobile");
  t.phone = field("receiver_phone");
  t.buyerNick = field("buyer_nick");
  t.totalFee = field("total_fee");
  t.postFee = field("post_fee");
  return t;
}

std::string TotalResultsOf(std::string_view answer) {
  return TextBetween(answer, "<total_results>", "</total_results>");
}

Statement DeleteSoldOrdersStatement(const std::string& sellerNick) {
  return Statement{"delete from TB_Order_Object where seller_nick=?", {sellerNick}};
}

Statement InsertTradeStatement(const ApiTrade& t) {
  // The time is checked here so that a malformed value throws with the value named, before any
  // statement is run.
  if (!IsDateTimeText(t.created)) {
    throw DbError(DbError::Kind::Statement, "'" + t.created + "' is not a valid date and time");
  }
  // The doctype is fixed at 1, the status text is turned into its integer through
  // Str_To_TradeStatus, and both amounts pass through MoneyValue, which may throw.
  return Statement{
      "Insert Into TB_Order_Object (\n"
      "dealtime,doctype,seller_nick,trade_status,bizOrderId\n"
      ",addr,receiver_name\n"
      ",receiver_mobile,receiver_phone,nick\n"
      ",real_price,post_fee)\n"
      "select \n?\n,1\n,?\n,?\n,?\n,?\n,?\n,?\n,?\n,?\n,?\n,?",
      {t.created, t.sellerNick, std::int64_t{Str_To_TradeStatus(t.status)}, t.tid, t.address,
       t.receiverName, t.mobile, t.phone, t.buyerNick, MoneyValue(t.totalFee),
       MoneyValue(t.postFee)}};
}

QString DownloadQuestion(bool allStatuses, const QString& account, const QString& firstDay,
                         const QString& lastDay) {
  // Only the first sentence depends on allStatuses; the account and date range follow in both
  // cases.
  const QString head = allStatuses
                           ? QStringLiteral("勾选了所有订单状态，你是否下载账号的所有状态订单?")
                           : QStringLiteral("是否要下载买家已付款订单?");
  return head + QStringLiteral("   (淘宝账号:") + account + ")" + kCrLf + kCrLf +
         QStringLiteral("筛选条件:") + kCrLf + QStringLiteral("成交时间:") + firstDay +
         QStringLiteral(" 至 ") + lastDay;
}

QString DownloadCaption(int total, const std::string& totalResults) {
  return QStringLiteral("正在下载订单中...(") + QString::number(total) + "/" + Q(totalResults) +
         ")";
}

QString ApiShippingCaption(int done, int total, const QString& orderId,
                           const QString& logisticsType, const QString& company,
                           const QString& trackingId) {
  return QStringLiteral("正在发货中...") + QString::number(done) + "/" + QString::number(total) +
         QStringLiteral(" (订单号:") + orderId + ")" + kCrLf + logisticsType +
         QStringLiteral("，物流公司:") + company + QStringLiteral("，运单号：") + trackingId;
}

QString ApiShipDebugLine(const QString& logisticsType, const QString& code,
                         const QString& company) {
  return QStringLiteral("发货方式:") + logisticsType + QStringLiteral(",物流代码") + code +
         QStringLiteral(" ,物流公司名") + company;
}

namespace {

// Error codes with which the platform refuses a call before or instead of carrying it out: call
// limits, permissions, the caller's key, signature, session, method, format and version, and the
// call's arguments.
bool PlatformRefusedCode(int code) {
  // Code 15 is not in this list; ReadShipAnswer decides it by its sub_code.
  return code == 7 || code == 9 || (code >= 11 && code <= 13) || (code >= 21 && code <= 34) ||
         (code >= 40 && code <= 47);
}

}  // namespace

ShipAnswerReading ReadShipAnswer(const ApiCallResult& call) {
  ShipAnswerReading r;
  const std::string& answer = call.answer;
  // The transport's problem, when there is one, is appended in parentheses to the message.
  const std::string way = call.problem.empty() ? std::string() : " (" + call.problem + ")";
  // A post that never left is Refused, but answered stays false because the platform itself said
  // nothing.
  if (call.delivery == ApiDelivery::NotSent) {
    r.kind = ShipAnswerReading::Refused;
    r.message = ApiErrorSummary(answer) + way + " 请求未送达淘宝";
    return r;
  }
  // A post that may have arrived stays Unknown, since the order may already have shipped.
  if (call.delivery == ApiDelivery::MaybeSent) {
    r.message = ApiErrorSummary(answer) + way + " 请求可能已送达淘宝";
    return r;
  }
  // An error answer stays Unknown unless its code proves the platform refused.
  if (IsApiErrorAnswer(answer)) {
    r.message = ApiErrorSummary(answer);
    const std::string code = Trim(TextBetween(answer, "<code>", "</code>"));
    const std::string subCode = Trim(TextBetween(answer, "<sub_code>", "</sub_code>"));
    // The proxy did not forward the call, so it is Refused without the platform having answered.
    if (code == kHubNotForwarded) {
      r.kind = ShipAnswerReading::Refused;
      return r;
    }
    // Only all-digit codes of up to 6 characters are parsed, so std::stoi can neither throw nor
    // overflow. For example, "27" is in 21–34 and counts as refused; "15" with sub_code "isp.x"
    // stays Unknown.
    if (!code.empty() && code.size() <= 6 &&
        std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      const int n = std::stoi(code);
      // Code 15 is the method's own answer: isv.* refuses the call, isp.* is the platform's
      // own trouble, which may come after it shipped.
      if (PlatformRefusedCode(n) || (n == 15 && subCode.starts_with("isv."))) {
        r.kind = ShipAnswerReading::Refused;
        r.answered = true;
      }
    }
    return r;
  }
  // Without an error element, is_success decides. Any value other than "true" or "false", absence
  // included, stays Unknown with the whole answer kept.
  const std::string success = Trim(TextBetween(answer, "<is_success>", "</is_success>"));
  if (success == "true") {
    r.kind = ShipAnswerReading::Shipped;
    r.message = answer;
  } else if (success == "false") {
    r.kind = ShipAnswerReading::Refused;
    r.answered = true;
    r.message = "淘宝返回发货未成功(is_success=false) " + answer;
  } else {
    r.message = "淘宝的应答中没有发货结果 " + answer;
  }
  return r;
}

QString QuotaCaption(const std::string& answer) {
  // With no "<script", find gives npos and substr keeps the whole answer. For example,
  // "12345<script…" shows "12345".
  const std::size_t script = answer.find("<script");
  const std::string text = answer.substr(0, script);
  // An empty answer, or one beginning with "<script", shows a dash instead of a number.
  if (text.empty()) return QStringLiteral("当月淘宝API剩余流量: - ");
  return QStringLiteral("当月淘宝API剩余流量:") + Q(text);
}

QString QuotaFailedCaption() {
  return QStringLiteral("当月淘宝API余流量: - ");
}

}  // namespace dovecart
