/*
 * Keeps the shipment journal in TB_Ship_Journal and the decisions built on it. Free functions
 * build the statements and ShipJournal runs them, masking known secrets and credential-like fields
 * in each message it writes and cutting long ones. A row starts as attempting in Begin; Note,
 * Resolve and Settle change only rows still attempting, while Finish changes a row whatever its
 * outcome. DecideSettlement turns a MarketOrderView into the Settlement that Settle writes.
 * GuardShipment takes the maps from ShippedOrders and InterruptedOrders to hold back rows before a
 * run, and the text functions turn results into report, warning and export lines.
 */
#include "shipping/ShipJournal.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <set>

#include "common/Csv.h"
#include "common/Text.h"
#include "common/TradeStatus.h"
#include "lists/ListRow.h"

namespace dovecart {

namespace {

// Ties each outcome to the word stored in the table and to the label shown; the lookups scan
// kOutcomes in order and the first match wins.
struct OutcomeName {
  ShipOutcome outcome;
  std::string_view key;
  const char* label;
};
constexpr OutcomeName kOutcomes[] = {
    {ShipOutcome::Attempting, "attempting", "发货中(未完成)"},
    {ShipOutcome::Shipped, "shipped", "已发货"},
    {ShipOutcome::Refused, "refused", "被拒绝"},
    {ShipOutcome::Failed, "failed", "失败"},
    {ShipOutcome::Skipped, "skipped", "已跳过"},
    {ShipOutcome::Cancelled, "cancelled", "已取消"},
};

// A message keeps this many characters: a refusal's whole page text fits, a runaway page not.
constexpr int kMessageLimit = 4000;

// Fields whose values are credentials wherever they turn up in a message.
constexpr std::string_view kSecretFields[] = {
    "session",       "sessionkey", "session_key", "top_session", "access_token",
    "refresh_token", "app_secret", "appsecret",   "secret",      "sign",
};

bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// A value runs until an ampersand, a quote, a blank, '<', a comma, a semicolon, a line break, a
// tab or a closing brace, which covers the ends of query, JSON and XML values.
bool EndsValue(char c) {
  return std::string_view("&\"' <,;\r\n\t}").find(c) != std::string_view::npos;
}

// Masks the values of credential-like fields: name=value, "name":"value", <name>value.
std::string MaskFields(std::string text) {
  // Searches a lowercased copy so names match in any case, while the pieces copied out come from
  // the original text.
  std::string lower(text.size(), '\0');
  std::transform(text.begin(), text.end(), lower.begin(), Lower);
  std::string out;
  std::size_t copied = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t found = std::string::npos;
    std::size_t nameLength = 0;
    // The earliest match of any field name wins, and at the same position the longest, so
    // "session_key" is taken whole rather than as "session".
    for (std::string_view field : kSecretFields) {
      const std::size_t p = lower.find(field, at);
      if (p == std::string::npos) continue;
      if (p < found || (p == found && field.size() > nameLength)) {
        found = p;
        nameLength = field.size();
      }
    }
    if (found == std::string::npos) break;
    std::size_t after = found + nameLength;
    // The name must stand as a whole word: "sign" inside "signature" or "design" is skipped by
    // moving on one character.
    const bool wordStart = found == 0 || !IsWordChar(text[found - 1]);
    const bool wordEnd = after >= text.size() || !IsWordChar(text[after]);
    if (!wordStart || !wordEnd) {
      at = found + 1;
      continue;
    }
    std::size_t v = after;
    // Allows a closing quote after the name, then blanks, then '=', ':' or '>', which covers
    // name=value, "name": "value" and <name>value; a name without a separator is passed over.
    if (v < text.size() && text[v] == '"') ++v;
    while (v < text.size() && text[v] == ' ') ++v;
    if (v >= text.size() || (text[v] != '=' && text[v] != ':' && text[v] != '>')) {
      at = after;
      continue;
    }
    ++v;
    while (v < text.size() && text[v] == ' ') ++v;
    if (v < text.size() && text[v] == '"') ++v;
    // For example, "access_token=abc123&x=1" keeps "access_token=" as it is and hands "abc123" to
    // MaskSecret; an empty value is left alone.
    std::size_t end = v;
    while (end < text.size() && !EndsValue(text[end])) ++end;
    if (end > v) {
      out.append(text, copied, v - copied);
      out += MaskSecret(std::string_view(text).substr(v, end - v));
      copied = end;
    }
    // Scanning resumes past the value, which always lies beyond the name, so each value is masked
    // at most once and the loop always moves forward.
    at = std::max(end, after);
  }
  // Copies the rest after the last masked value; with no match the whole text comes back
  // unchanged.
  out.append(text, copied, std::string::npos);
  return out;
}

// Counts QString (UTF-16) units rather than bytes, so a Chinese message of 4000 characters stays
// whole; a longer one keeps its first 4000 units plus an ellipsis.
std::string Cut(std::string_view text) {
  const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  if (q.size() <= kMessageLimit) return std::string(text);
  return q.left(kMessageLimit).toStdString() + "…";
}

bool IsVirtual(const GuardRow& r) {
  return r.logisticsType == kVirtualGoods;
}

// What the order would ship with: the delivery method, the courier and the tracking number.
std::string ShippingKey(const GuardRow& r) {
  // The 0x1f separator keeps courier "AB" with number "1" apart from courier "A" with number "B1".
  return r.logisticsType + '\x1f' + r.company + '\x1f' + r.trackingId;
}

// A virtual-goods row without a number shows just the virtual-goods text; otherwise it shows the
// courier (or a no-courier placeholder) and the number.
std::string CandidateText(const GuardRow& r) {
  if (IsVirtual(r) && r.trackingId.empty()) return std::string(kVirtualGoods);
  std::string text = r.company.empty() ? std::string("(无物流公司)") : r.company;
  return text + " " + r.trackingId;
}

// Reads by column name, so it works on select * rows; the id is read as an integer and every other
// field as text.
JournalEntry EntryOf(const DbRow& row) {
  JournalEntry e;
  e.id = row.integer("uniqid");
  e.time = row.text("ship_time");
  e.finishTime = row.text("finish_time");
  e.way = row.text("way");
  e.sellerNick = row.text("seller_nick");
  e.orderId = row.text("bizOrderId");
  e.logisticsType = row.text("logistics_type");
  e.company = row.text("logistics_company");
  e.companyCode = row.text("company_code");
  e.trackingId = row.text("logistics_id");
  e.identCode = row.text("identcode");
  e.outcome = row.text("outcome");
  e.message = row.text("message");
  e.settledBy = row.text("settled_by");
  return e;
}

// Escapes %, _ and the backslash with a backslash to match the escape '\' clause, then wraps the
// keyword in % for a contains match: A_1 becomes %A\_1%.
std::string LikePattern(std::string_view keyword) {
  std::string p = "%";
  for (char c : keyword) {
    if (c == '%' || c == '_' || c == '\\') p += '\\';
    p += c;
  }
  return p + "%";
}

}  // namespace

// Any way but Api maps to "web".
std::string_view WayKey(ShipWay way) {
  return way == ShipWay::Api ? "api" : "web";
}

// An outcome missing from kOutcomes gives an empty key.
std::string_view OutcomeKey(ShipOutcome outcome) {
  for (const OutcomeName& o : kOutcomes) {
    if (o.outcome == outcome) return o.key;
  }
  return {};
}

// Unknown words give nullopt, which lets OutcomeLabel(key) show the stored word itself.
std::optional<ShipOutcome> OutcomeFromKey(std::string_view key) {
  for (const OutcomeName& o : kOutcomes) {
    if (o.key == key) return o.outcome;
  }
  return std::nullopt;
}

// Unknown keys are shown as stored.
QString WayLabel(std::string_view key) {
  if (key == "api") return QStringLiteral("API");
  if (key == "web") return QStringLiteral("网页");
  return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

QString OutcomeLabel(ShipOutcome outcome) {
  for (const OutcomeName& o : kOutcomes) {
    if (o.outcome == outcome) return QString::fromUtf8(o.label);
  }
  return {};
}

QString OutcomeLabel(std::string_view key) {
  if (const auto outcome = OutcomeFromKey(key)) return OutcomeLabel(*outcome);
  return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

// Known secrets are masked first, then field-based masking catches credential values not in the
// list.
std::string MaskJournalText(std::string_view text, const std::vector<std::string>& secrets) {
  return MaskFields(MaskSecrets(std::string(text), secrets));
}

// Script and style blocks are dropped with their contents, then every other tag becomes a blank.
// &amp; is read last, so "&amp;lt;" ends as "&lt;" and not as "<".
QString PageTextSummary(const QString& markup, int limit) {
  static const QRegularExpression hidden(
      QStringLiteral("<(script|style)\\b[^>]*>.*?</\\1\\s*>"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
  QString text = markup;
  text.remove(hidden);
  text.replace(tag, QStringLiteral(" "));
  text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
  text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
  text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
  text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
  text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  // simplified() trims and collapses whitespace runs, including the blanks left by tags, before
  // the cut to `limit` characters.
  text = text.simplified();
  if (text.size() > limit) text = text.left(limit) + QStringLiteral("…");
  return text;
}

// Finds where an open-platform answer starts, at an XML declaration or a tag ending in _response;
// any text before it is kept as written.
QString JournalMessageSummary(const QString& message, int limit) {
  static const QRegularExpression answerStart(QStringLiteral("<\\?xml\\b|<[a-z_]+_response>"));
  static const QRegularExpression leaf(QStringLiteral("<([a-z_]+)>([^<]*)</\\1>"));
  QString text = message;
  const QRegularExpressionMatch start = answerStart.match(message);
  if (start.hasMatch()) {
    const QString answer = message.mid(start.capturedStart());
    QStringList parts;
    // An error answer is shown as its msg and sub_msg, each only when non-empty. A success answer
    // shows name=value for each leaf element, so "<tid>1</tid><status>X</status>" gives "tid=1
    // status=X".
    if (answer.contains(QStringLiteral("<error_response>"))) {
      for (const char* name : {"msg", "sub_msg"}) {
        const QRegularExpression field(QStringLiteral("<%1>([^<]*)</%1>").arg(name));
        const QString value = field.match(answer).captured(1).trimmed();
        if (!value.isEmpty()) parts << value;
      }
    } else {
      for (auto it = leaf.globalMatch(answer); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        parts << m.captured(1) + QStringLiteral("=") + m.captured(2).trimmed();
      }
    }
    // When no part could be read, the message stays whole, answer included.
    if (!parts.isEmpty()) {
      text = message.left(start.capturedStart()) + parts.join(QStringLiteral(" "));
    }
  }
  text = text.simplified();
  if (text.size() > limit) text = text.left(limit) + QStringLiteral("…");
  return text;
}

// The row starts with the database's current time, the attempting outcome and an empty message;
// finish_time stays unset until the row is completed.
Statement JournalBeginStatement(const ShipAttempt& a) {
  return Statement{
      "insert into TB_Ship_Journal(ship_time,way,seller_nick,bizOrderId,logistics_type,"
      "logistics_company,company_code,logistics_id,identcode,outcome,message)\r\n"
      "select getdate(),?,?,?,?,?,?,?,?,?,''",
      {std::string(WayKey(a.way)), a.sellerNick, a.orderId, a.logisticsType, a.company,
       a.companyCode, a.trackingId, a.identCode, std::string(OutcomeKey(ShipOutcome::Attempting))}};
}

// Sets the outcome, message and finish time by id alone, whatever the row's current outcome.
Statement JournalFinishStatement(std::int64_t id, ShipOutcome outcome, std::string_view message) {
  return Statement{
      "update TB_Ship_Journal set outcome=?,message=?,finish_time=getdate()\r\n"
      "where uniqid=?",
      {std::string(OutcomeKey(outcome)), std::string(message), id}};
}

// The outcome condition leaves a row that is already completed untouched.
Statement JournalNoteStatement(std::int64_t id, std::string_view message) {
  return Statement{"update TB_Ship_Journal set message=? where uniqid=? and outcome=?",
                   {std::string(message), id, std::string(OutcomeKey(ShipOutcome::Attempting))}};
}

// Each filter part adds one condition with its parameters in the same order, and "where 1=1" lets
// every part start with "and". Days become whole-day bounds: from gets 00:00:00 and to gets
// 23:59:59.
Statement JournalQueryStatement(const JournalFilter& filter) {
  Statement s{"select * from TB_Ship_Journal\r\nwhere 1=1", {}};
  if (!filter.from.empty()) {
    s.sql += "\r\nand ship_time>=?";
    s.params.emplace_back(filter.from + " 00:00:00");
  }
  if (!filter.to.empty()) {
    s.sql += "\r\nand ship_time<=?";
    s.params.emplace_back(filter.to + " 23:59:59");
  }
  if (filter.outcome) {
    s.sql += "\r\nand outcome=?";
    s.params.emplace_back(std::string(OutcomeKey(*filter.outcome)));
  }
  if (!filter.keyword.empty()) {
    // The one keyword is bound twice, once for the order number and once for the tracking number.
    s.sql += "\r\nand (bizOrderId like ? escape '\\' or logistics_id like ? escape '\\')";
    s.params.emplace_back(LikePattern(filter.keyword));
    s.params.emplace_back(LikePattern(filter.keyword));
  }
  // uniqid breaks ties between rows with the same ship_time, newest first.
  s.sql += "\r\norder by ship_time desc,uniqid desc";
  return s;
}

// Only the ident code is masked here; the id from LastInsertId is what Finish, Note and Settle
// take later.
std::int64_t ShipJournal::Begin(const ShipAttempt& attempt) {
  ShipAttempt stored = attempt;
  stored.identCode = MaskJournalText(stored.identCode, secrets_);
  const Statement s = JournalBeginStatement(stored);
  db_.Execute(s.sql, s.params);
  return db_.LastInsertId();
}

void ShipJournal::Finish(std::int64_t id, ShipOutcome outcome, std::string_view message) {
  // Masks before cutting, so the cut never leaves part of a secret unmasked.
  const Statement s = JournalFinishStatement(id, outcome, Cut(MaskJournalText(message, secrets_)));
  db_.Execute(s.sql, s.params);
}

void ShipJournal::Note(std::int64_t id, std::string_view message) {
  const Statement s = JournalNoteStatement(id, Cut(MaskJournalText(message, secrets_)));
  db_.Execute(s.sql, s.params);
}

std::optional<JournalEntry> ShipJournal::Entry(std::int64_t id) {
  const auto rows = db_.Query("select * from TB_Ship_Journal where uniqid=?", {id});
  if (rows.empty()) return std::nullopt;
  return EntryOf(rows[0]);
}

// Appends the manual-check note after a blank to an existing message, or uses it alone when the
// message is null or empty, so the same text is bound for both branches. The result is true only
// when the row was still attempting.
bool ShipJournal::Resolve(std::int64_t id, ShipOutcome outcome) {
  return db_.Execute(
             "update TB_Ship_Journal set outcome=?,finish_time=getdate(),settled_by='manual',\r\n"
             "message=case when message is null or message='' then ? else message||' '||? end\r\n"
             "where uniqid=? and outcome=?",
             {std::string(OutcomeKey(outcome)), std::string("(已人工核对)"),
              std::string("(已人工核对)"), id, std::string(OutcomeKey(ShipOutcome::Attempting))}) >
         0;
}

// Without an outcome only the message changes and the row stays attempting. With an outcome,
// settled_by records the way the check was made.
bool ShipJournal::Settle(std::int64_t id, const Settlement& settlement, ShipWay way) {
  const std::string attempting(OutcomeKey(ShipOutcome::Attempting));
  const std::string message = Cut(MaskJournalText(settlement.message, secrets_));
  if (!settlement.outcome) {
    return db_.Execute("update TB_Ship_Journal set message=? where uniqid=? and outcome=?",
                       {message, id, attempting}) > 0;
  }
  std::string sql =
      "update TB_Ship_Journal set outcome=?,finish_time=getdate(),settled_by=?,message=?";
  DbParams params{std::string(OutcomeKey(*settlement.outcome)), std::string(WayKey(way)), message};
  // Only a shipped settlement overwrites the courier and number, using what the marketplace shows
  // or the entry's own values when it showed none.
  if (*settlement.outcome == ShipOutcome::Shipped) {
    sql += ",logistics_company=?,logistics_id=?";
    params.emplace_back(settlement.company);
    params.emplace_back(settlement.trackingId);
  }
  sql += "\r\nwhere uniqid=? and outcome=?";
  params.emplace_back(id);
  params.emplace_back(attempting);
  return db_.Execute(sql, params) > 0;
}

namespace {

// Numbers are compared trimmed and in upper case, so " zt123" equals "ZT123".
std::string NumberKey(std::string_view number) {
  std::string n = Trim(number);
  std::transform(n.begin(), n.end(), n.begin(), [](char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  });
  return n;
}

}  // namespace

Settlement DecideSettlement(const JournalEntry& entry, const MarketOrderView& view, ShipWay way) {
  Settlement s;
  // Every message starts with this head naming the way; SettleReportText later cuts the message at
  // its "): ".
  const std::string head = "向淘宝核对(" + WayLabel(WayKey(way)).toStdString() + "): ";
  // An unread view leaves the outcome empty, so the row stays attempting with the problem text.
  if (!view.read) {
    s.message = head + "未能核对," + view.problem;
    return s;
  }
  const std::string shown = TradeStatus_To_Str(view.tradeStatus);
  // Status 2 settles as Failed, meaning not shipped.
  if (view.tradeStatus == 2) {
    s.outcome = ShipOutcome::Failed;
    s.message = head + "淘宝显示" + shown + ",未发货";
    return s;
  }
  // A finished trade went out; a closed one did when the marketplace shows its shipment.
  const bool shownShipped = !Trim(view.trackingId).empty() || !Trim(view.company).empty();
  // Codes 1 and 5 count as shipped outright, and 4 only when a courier or number is shown; a 4
  // with neither stays open.
  const bool shipped =
      view.tradeStatus == 1 || view.tradeStatus == 5 || (view.tradeStatus == 4 && shownShipped);
  // Any other status, including -1 when none was read, leaves the row open with a request to check
  // by hand.
  if (!shipped) {
    s.message = head + "淘宝显示" + (view.tradeStatus < 0 ? std::string("状态未知") : shown) +
                ",无法判断是否已发货,请人工核对";
    return s;
  }
  s.outcome = ShipOutcome::Shipped;
  s.tradeStatus = view.tradeStatus;
  // An empty courier or number from the marketplace falls back to the entry's own, so Settle never
  // blanks them.
  s.company = view.company.empty() ? entry.company : view.company;
  s.trackingId = view.trackingId.empty() ? entry.trackingId : view.trackingId;
  s.message = head + (view.tradeStatus == 1 ? std::string("淘宝显示已发货")
                                            : "淘宝显示" + shown + ",已发货");
  // Virtual goods skip the number comparison.
  if (entry.logisticsType == kVirtualGoods) return s;
  if (view.trackingId.empty()) {
    s.message += ",但未显示运单号码";
  } else if (NumberKey(view.trackingId) != NumberKey(entry.trackingId)) {
    s.mismatch = true;
    s.message += ",运单号码 " + view.trackingId + " 与发货时的 " + entry.trackingId + " 不同";
  } else {
    s.message += ",运单号码一致";
  }
  return s;
}

// Sorts rows three ways: no outcome counts as open, Shipped as shipped, and any other outcome as
// not shipped.
QString SettleReportText(const std::vector<SettledRow>& rows) {
  int shipped = 0, notShipped = 0, open = 0;
  std::vector<QString> mismatches, stays;
  for (const SettledRow& r : rows) {
    const QString order = QStringLiteral("订单号:") + QString::fromStdString(r.entry.orderId);
    if (!r.settlement.outcome) {
      ++open;
      const std::string& m = r.settlement.message;
      // Open rows show the message after its head, that is everything after the first "): ", or
      // the whole message when it has none.
      const std::size_t colon = m.find("): ");
      stays.push_back(order + QStringLiteral("  ") +
                      QString::fromStdString(colon == std::string::npos ? m : m.substr(colon + 3)));
    } else if (*r.settlement.outcome == ShipOutcome::Shipped) {
      ++shipped;
      if (r.settlement.mismatch) {
        mismatches.push_back(
            order + QStringLiteral("  发货记录: ") +
            QString::fromStdString(r.entry.company + " " + r.entry.trackingId) +
            QStringLiteral("  淘宝: ") +
            QString::fromStdString(r.settlement.company + " " + r.settlement.trackingId));
      }
    } else {
      ++notShipped;
    }
  }
  QStringList lines;
  // withUnknown is true, so the open count is shown even when it is 0.
  lines << QStringLiteral("向淘宝核对完成: ") + ShipCountsText(shipped, notShipped, open, true) +
               QStringLiteral(".");
  if (!mismatches.empty()) {
    lines << QString()
          << QStringLiteral(
                 "以下订单淘宝显示的运单号码与发货记录不同,发货记录已改为淘宝的运单号码:");
    // Each list is capped by OrderLines at its default of 20 lines.
    lines << OrderLines(mismatches);
  }
  if (!stays.empty()) {
    lines << QString() << QStringLiteral("以下订单结果未知,请到淘宝人工核对:");
    lines << OrderLines(stays);
  }
  return lines.join(QStringLiteral("\r\n"));
}

// The unknown count appears when asked for or when above zero, so (3, 1, 0, false) gives only the
// first two counts.
QString ShipCountsText(int shipped, int notShipped, int unknown, bool withUnknown) {
  QString text = QStringLiteral("已发货 %1 单，未发货 %2 单").arg(shipped).arg(notShipped);
  if (withUnknown || unknown > 0) text += QStringLiteral("，结果未知 %1 单").arg(unknown);
  return text;
}

// With 25 lines and a limit of 20, the first 20 are kept and "…另有 5 单" follows.
QStringList OrderLines(const std::vector<QString>& lines, int limit) {
  QStringList out;
  const int count = static_cast<int>(lines.size());
  for (int i = 0; i < count && i < limit; ++i) out << lines[static_cast<std::size_t>(i)];
  if (count > limit) out << QStringLiteral("…另有 %1 单").arg(count - limit);
  return out;
}

// Reads through a cursor one row at a time, keeping the query's newest-first order.
std::vector<JournalEntry> ShipJournal::Find(const JournalFilter& filter) {
  const Statement s = JournalQueryStatement(filter);
  std::vector<JournalEntry> entries;
  DbCursor cursor = db_.Cursor(s.sql, s.params);
  while (auto row = cursor.next()) entries.push_back(EntryOf(*row));
  return entries;
}

// An empty result reads as 0; the count comes from the first column as a 64-bit integer.
int ShipJournal::CountAttempting() {
  const auto rows = db_.Query("select count(*) from TB_Ship_Journal where outcome=?",
                              {std::string(OutcomeKey(ShipOutcome::Attempting))});
  return rows.empty() ? 0 : static_cast<int>(std::get<std::int64_t>(rows[0][0]));
}

// Keeps the first ten characters of the earliest ship_time, which is the yyyy-mm-dd day.
std::string ShipJournal::FirstAttemptingDay() {
  const auto rows = db_.Query("select min(ship_time) from TB_Ship_Journal where outcome=?",
                              {std::string(OutcomeKey(ShipOutcome::Attempting))});
  if (rows.empty()) return {};
  return rows[0].text(0).substr(0, 10);
}

std::map<std::string, JournalShipment> ShipJournal::ShippedOrders(
    const std::vector<std::string>& orderIds) {
  return OrdersWithOutcome(orderIds, ShipOutcome::Shipped);
}

std::map<std::string, JournalShipment> ShipJournal::InterruptedOrders(
    const std::vector<std::string>& orderIds) {
  return OrdersWithOutcome(orderIds, ShipOutcome::Attempting);
}

// The set drops duplicate order numbers and sorts them; the ids are then bound in chunks of 400,
// so 950 ids run queries of 400, 400 and 150.
std::map<std::string, JournalShipment> ShipJournal::OrdersWithOutcome(
    const std::vector<std::string>& orderIds, ShipOutcome outcome) {
  std::map<std::string, JournalShipment> found;
  const std::set<std::string> unique(orderIds.begin(), orderIds.end());
  std::vector<std::string> ids(unique.begin(), unique.end());
  // Bound values in chunks well below the engine's limit on parameters.
  constexpr std::size_t kChunk = 400;
  for (std::size_t start = 0; start < ids.size(); start += kChunk) {
    const std::size_t end = std::min(ids.size(), start + kChunk);
    std::string sql =
        "select bizOrderId,logistics_type,logistics_company,logistics_id from TB_Ship_Journal\r\n"
        "where outcome=? and bizOrderId in (";
    DbParams params{std::string(OutcomeKey(outcome))};
    for (std::size_t i = start; i < end; ++i) {
      sql += i == start ? "?" : ",?";
      params.emplace_back(ids[i]);
    }
    sql += ")\r\norder by uniqid";
    // Later rows overwrite earlier ones: the latest of an order counts.
    for (const DbRow& row : db_.Query(sql, params)) {
      // The columns come as bizOrderId, logistics_type, company and id, so fields 2, 3 and 1 fill
      // company, number and type.
      found[row.text(0)] = JournalShipment{row.text(2), row.text(3), row.text(1)};
    }
  }
  return found;
}

// The captions follow the column order of JournalRowTexts, and the two must change together.
const std::vector<std::string>& JournalCaptions() {
  static const std::vector<std::string> captions = {
      "发货时间", "方式",     "卖家账号", "订单号(卖)", "发货方式", "物流公司",
      "公司编码", "运单号码", "识别码",   "结果",       "信息",     "完成时间"};
  return captions;
}

// Way and outcome appear as their labels, not as the stored words.
std::vector<std::string> JournalRowTexts(const JournalEntry& e) {
  return {e.time,          WayLabel(e.way).toStdString(),
          e.sellerNick,    e.orderId,
          e.logisticsType, e.company,
          e.companyCode,   e.trackingId,
          e.identCode,     OutcomeLabel(e.outcome).toStdString(),
          e.message,       e.finishTime};
}

// Writes the caption line first, then one line per entry, each through AppendCsvLine.
std::string JournalCsv(const std::vector<JournalEntry>& entries) {
  std::string out;
  const auto& captions = JournalCaptions();
  AppendCsvLine(out, std::vector<std::string_view>(captions.begin(), captions.end()));
  for (const JournalEntry& e : entries) {
    const std::vector<std::string> texts = JournalRowTexts(e);
    AppendCsvLine(out, std::vector<std::string_view>(texts.begin(), texts.end()));
  }
  return out;
}

// Groups rows by order, keeping the order in which each first appears, then decides per order:
// earlier shipped, then interrupted, then conflicting shipping data, each of which holds back
// every row of that order.
GuardDecision GuardShipment(const std::vector<GuardRow>& rows,
                            const std::map<std::string, JournalShipment>& shippedBefore,
                            const std::map<std::string, JournalShipment>& interruptedBefore) {
  GuardDecision d;
  // The rows of each order, in list order.
  std::map<std::string, std::vector<const GuardRow*>> byOrder;
  std::vector<std::string> orderSequence;
  for (const GuardRow& r : rows) {
    auto& group = byOrder[r.orderId];
    // An order joins orderSequence the first time its group is empty, which keeps list order in
    // the warnings.
    if (group.empty()) orderSequence.push_back(r.orderId);
    group.push_back(&r);
  }
  for (const std::string& orderId : orderSequence) {
    const auto& group = byOrder[orderId];
    // A shipped order wins over an interrupted one: when both apply, only the shipped warning
    // lists it.
    if (const auto earlier = shippedBefore.find(orderId); earlier != shippedBefore.end()) {
      for (const GuardRow* r : group) d.uncheck.push_back(r->row);
      d.shipped.emplace_back(orderId, earlier->second);
      continue;
    }
    if (const auto attempt = interruptedBefore.find(orderId); attempt != interruptedBefore.end()) {
      for (const GuardRow* r : group) d.uncheck.push_back(r->row);
      d.interrupted.emplace_back(orderId, attempt->second);
      continue;
    }
    // Each distinct ShippingKey adds one candidate, in list order. Two rows with the same courier
    // and number plus one with another number give two candidates and a conflict.
    std::vector<std::string> keys;
    GuardConflict conflict{orderId, {}};
    for (const GuardRow* r : group) {
      const std::string key = ShippingKey(*r);
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
        keys.push_back(key);
        conflict.candidates.push_back(CandidateText(*r));
      }
    }
    if (keys.size() > 1) {
      for (const GuardRow* r : group) d.uncheck.push_back(r->row);
      d.conflicts.push_back(std::move(conflict));
      continue;
    }
    // One way of shipping: the first row ships, the repeats stay behind.
    for (std::size_t i = 1; i < group.size(); ++i) d.uncheck.push_back(group[i]->row);
  }
  // Rows were gathered order by order, so they are sorted back into ascending row numbers.
  std::sort(d.uncheck.begin(), d.uncheck.end());
  return d;
}

namespace {

void AppendEarlierShipments(QStringList& lines,
                            const std::vector<std::pair<std::string, JournalShipment>>& orders) {
  for (const auto& [orderId, s] : orders) {
    // The row number -1 is not read; the GuardRow only lets CandidateText format the earlier
    // shipment.
    const GuardRow earlier{-1, orderId, s.logisticsType, s.company, s.trackingId};
    lines << QStringLiteral("订单号:") + QString::fromStdString(orderId) +
                 QStringLiteral("  运单: ") + QString::fromStdString(CandidateText(earlier));
  }
}

}  // namespace

// Sections appear as conflicts, then shipped, then interrupted, with an empty line between the
// sections present; with no warnings the text is empty.
QString GuardWarningText(const GuardDecision& decision) {
  QStringList lines;
  if (!decision.conflicts.empty()) {
    lines << QStringLiteral("以下订单关联了不同的物流公司或运单号码,未发货,已取消勾选:");
    for (const GuardConflict& c : decision.conflicts) {
      QStringList candidates;
      for (const std::string& text : c.candidates) candidates << QString::fromStdString(text);
      lines << QStringLiteral("订单号:") + QString::fromStdString(c.orderId) +
                   QStringLiteral("  运单: ") + candidates.join(QStringLiteral(" / "));
    }
  }
  if (!decision.shipped.empty()) {
    if (!lines.isEmpty()) lines << QString();
    lines << QStringLiteral("以下订单在发货记录中已发货,不再重复发货,已取消勾选:");
    AppendEarlierShipments(lines, decision.shipped);
  }
  if (!decision.interrupted.empty()) {
    if (!lines.isEmpty()) lines << QString();
    lines << QStringLiteral(
        "以下订单上次发货的结果未知,淘宝可能已发货,请先在发货记录中向淘宝核对,已取消勾选:");
    AppendEarlierShipments(lines, decision.interrupted);
  }
  return lines.join(QStringLiteral("\r\n"));
}

}  // namespace dovecart
