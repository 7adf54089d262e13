/*
 * Cuts one order detail page's markup, by fixed text markers, into the raw order texts and, when
 * an order number is found, into checked values ready to bind. ParseOrderDetail picks one of three
 * readers from the storefront marker and the side. The reader fills a Fields of views through one
 * shared Cutter, which remembers where each start marker stands in the whole page. The views
 * become strings only when the OrderDetail is filled; the receiver line is then split, the outcome
 * is chosen, and the values are built last. DetailMemoLine prints an OrderDetail as one labelled
 * line.
 */
#include "web/DetailParser.h"

#include <charconv>
#include <vector>

#include "common/Text.h"
#include "common/TradeStatus.h"
#include "web/FastFind.h"

namespace dovecart {
namespace {

using View = std::string_view;
constexpr std::size_t npos = View::npos;

// Every field is a view into the page, a picker text or a literal until the record is built, so
// a 100 KB page is never copied.
struct Fields {
  // The views point into the markup and picker texts given to ParseOrderDetail, so they must be
  // copied before those buffers go away.
  View nick, statusText, bizOrderId, dealTime, amount, freight, consignTime, logisticsType,
      logisticsCompany, logisticsId, addr, sellerNick;
};

// Tells whether a cut value still carries markup that has to be trimmed off.
bool Holds(View s, View part) {
  return FindText(s, part) != npos;
}

// TextBetween on views. Searches of the whole page remember where each start marker first
// stands: the alternative rules look for the same markers again, and a missing one would
// otherwise cost another pass over the page.
class Cutter {
 public:
  explicit Cutter(View page) : page_(page) {}

  View Page() const { return page_; }

  // An empty start cuts from the beginning and an empty end cuts to the end. A start or end that
  // is not found gives an empty view, so every caller treats "absent" and "present but empty"
  // alike and falls back. Only the start goes through the memo; the end is always searched afresh
  // from just after the start. Example: Cut("a<b>x</b>", "<b>", "</b>") finds the start at 1, so
  // from = 4; the end is at 5, which gives "x".
  View Cut(View s, View start, View end) {
    std::size_t from = 0;
    if (!start.empty()) {
      std::size_t at = Find(s, start);
      if (at == npos) return {};
      from = at + start.size();
    }
    if (end.empty()) return s.substr(from);
    std::size_t stop = FindText(s, end, from);
    if (stop == npos) return {};
    return s.substr(from, stop - from);
  }
  // After keeps everything following the first start; Before keeps everything ahead of the first
  // end.
  View After(View s, View start) { return Cut(s, start, {}); }
  View Before(View s, View end) { return Cut(s, {}, end); }
  bool PageHolds(View marker) { return Find(page_, marker) != npos; }

 private:
  // A position of npos is remembered too, so a marker missing from the page is never searched for
  // again.
  struct Remembered {
    View marker;
    std::size_t at;
  };

  // Only a search over the exact page view (same data pointer and size) uses the memo, because a
  // position is only meaningful for the view it was found in. Blocks cut out of the page are
  // always searched directly. The lookup compares marker texts one by one.
  std::size_t Find(View s, View marker) {
    if (s.data() != page_.data() || s.size() != page_.size()) return FindText(s, marker);
    for (const Remembered& r : remembered_) {
      if (r.marker == marker) return r.at;
    }
    std::size_t at = FindText(s, marker);
    remembered_.push_back({marker, at});
    return at;
  }

  View page_;
  std::vector<Remembered> remembered_;
};

// Used as the status text whenever no status marker yields text.
constexpr View kClosed = "交易关闭";
constexpr View kVirtualGoods = "虚拟物品";
// Replaces any freight text that IsDecimalText rejects, including an empty one.
constexpr View kZeroFreight = "0.00";
constexpr View kDq = "\"";

// The ship time of the ordinary pages: the datetime of the "卖家发货" step.
View OrdinaryShipTime(Cutter& c) {
  // First the list item of that step up to its "</LI>", then the datetime span inside it. If
  // either marker is missing, the ship time is empty.
  return TrimView(c.Cut(c.Cut(c.Page(), "<SPAN class=state>卖家发货</SPAN>", "</LI>"),
                        "<SPAN class=datetime>", "</SPAN>"));
}

// Virtual goods carry no ship method; the page says so in its post-type note.
View VirtualGoodsMethod(Cutter& c) {
  // The literal is returned only when the parenthesised note equals it exactly; otherwise the ship
  // method stays empty.
  return c.Cut(c.Page(), "<P class=post-type>(", ")") == kVirtualGoods ? kVirtualGoods : View();
}

// Ordinary page of a bought order.
void ReadBoughtPage(Cutter& c, View buyerPicker, Fields& f) {
  const View p = c.Page();
  // Each block narrows later searches to one part of the page, so a marker that repeats elsewhere
  // is not picked up. A missing block is empty, which makes every cut inside it empty and sends
  // that field on to its whole-page fallback.
  const View lb = c.Cut(p, "<DIV class=logistics-list>", "<DIV class=tabs-panels>");
  const View cb = c.Cut(p, "<DIV class=contact-info>", "</DIV>");
  const View ob = c.Cut(p, "<DIV class=tabs-panels>", "<!-- end order-info -->");
  const View mb = c.Cut(ob, "<DIV class=misc-info>", "</DIV>");
  const View tb = c.Cut(p, "<TBODY class=order>", "</TBODY>");
  // The current step's item is written with either of two class spellings.
  View sb = c.Cut(p, "<LI class=\" current \">", "</LI>");
  if (sb.empty()) sb = c.Cut(p, "<LI class=\"last  current \">", "</LI>");

  // The nick is the text after the opening tag's closing ">". The picker text is used only when
  // that is empty.
  f.nick = c.After(c.Cut(p, "<A class=user-nick", "</A>"), ">");
  if (f.nick.empty()) f.nick = TrimView(buyerPicker);

  f.statusText = TrimView(c.Cut(sb, "<SPAN class=state>", "</SPAN>"));
  if (f.statusText.empty()) {
    f.statusText = TrimView(c.Cut(p, "<STRONG>当前订单状态：<SPAN class=wait>", "</SPAN>"));
  }
  if (f.statusText.empty()) f.statusText = kClosed;

  f.consignTime = OrdinaryShipTime(c);

  // The rules are tried in order: the logistics block, then the labelled table row, then the same
  // definition anywhere on the page. The first non-empty result wins.
  f.logisticsType = TrimView(c.After(c.Cut(lb, "<DT>发货方式：</DT>", "</DD>"), ">"));
  if (f.logisticsType.empty()) {
    f.logisticsType =
        TrimView(c.After(c.Cut(p, "<TD class=label>运送方式：</TD>", "</TD>"), "<TD>"));
  }
  if (f.logisticsType.empty()) {
    f.logisticsType = TrimView(c.After(c.Cut(p, "<DT>发货方式：</DT>", "</DD>"), ">"));
  }

  f.logisticsCompany = TrimView(c.After(c.Cut(lb, "<DT>物流公司：</DT>", "</DD>"), ">"));
  if (f.logisticsCompany.empty()) {
    f.logisticsCompany =
        TrimView(c.After(c.Cut(p, "<TD class=label>物流公司：</TD>", "</TD>"), "<TD>"));
  }
  if (f.logisticsCompany.empty()) {
    f.logisticsCompany = TrimView(c.After(c.Cut(p, "<DT>物流公司：</DT>", "</DD>"), ">"));
  }

  f.logisticsId =
      TrimView(c.Cut(c.Cut(lb, "<DT>运单号码：</DT>", "</DD>"), "<SPAN class=log-id>", "</SPAN>"));
  if (f.logisticsId.empty()) {
    f.logisticsId = TrimView(c.After(c.Cut(p, "<TD class=label>运单号：</TD>", "</TD>"), "<TD>"));
  }
  if (f.logisticsId.empty()) {
    f.logisticsId =
        TrimView(c.Cut(c.Cut(p, "<DT>运单号码：</DT>", "</DD>"), "<SPAN class=log-id>", "</SPAN>"));
  }
  if (f.logisticsId.empty()) {
    f.logisticsId = TrimView(c.Cut(c.Cut(p, "<DT>运单号码：</DT>", "</DD>"),
                                   "<DD class=logistics-id><SPAN>", "</SPAN>"));
  }

  // The contact block's value is cut up to "</SPAN>" and kept after its first ">". A trailing link
  // is cut off, the data-nick attribute is the fallback, and any tag left over is dropped.
  // Example: "shopA<A class=x>" becomes "shopA".
  f.sellerNick =
      TrimView(c.After(c.Cut(c.Cut(cb, "<DT>昵称：</DT>", "</DD>"), "<DD>", "</SPAN>"), ">"));
  if (Holds(f.sellerNick, "<A class")) f.sellerNick = TrimView(c.Before(f.sellerNick, "<A class"));
  if (f.sellerNick.empty()) f.sellerNick = TrimView(c.Cut(p, "data-nick=\"", kDq));
  if (Holds(f.sellerNick, "<")) f.sellerNick = TrimView(c.Before(f.sellerNick, "<"));

  f.addr = TrimView(c.After(c.Cut(ob, "<DT>收货地址： </DT>", "</DD>"), "<DD>"));
  if (f.addr.empty()) {
    f.addr =
        TrimView(c.After(TrimView(c.Cut(p, "<TD class=label>收货地址：</TD>", "</TD>")), "<TD>"));
  }
  if (f.addr.empty()) f.addr = TrimView(c.After(c.Cut(p, "<DT>收货地址： </DT>", "</DD>"), "<DD>"));
  // An address that still wraps a tag keeps only the text between its first ">" and the next "<".
  // Example: "<SPAN>abc</SPAN>" gives "abc".
  if (Holds(f.addr, ">") && Holds(f.addr, "<")) f.addr = TrimView(c.Cut(f.addr, ">", "<"));

  f.bizOrderId = TrimView(c.After(c.Cut(mb, "<DT>订单编号：</DT>", "</DD>"), "<DD>"));
  if (f.bizOrderId.empty()) {
    f.bizOrderId =
        TrimView(c.Cut(p, "<SPAN class=label>订单编号：</SPAN> <SPAN class=order-num>", "</SPAN>"));
  }
  if (f.bizOrderId.empty()) {
    f.bizOrderId = TrimView(c.After(c.Cut(p, "<DT>订单编号：</DT>", "</DD>"), "<DD>"));
  }

  f.dealTime = TrimView(c.After(c.Cut(mb, "<DT>成交时间：</DT>", "</DD>"), "<DD>"));
  // A trailing span after the time is cut off, but only for this first rule's result.
  if (Holds(f.dealTime, "<SPAN>")) f.dealTime = TrimView(c.Before(f.dealTime, "<SPAN>"));
  if (f.dealTime.empty()) {
    f.dealTime = TrimView(
        c.Cut(p, "<SPAN class=label>成交时间：</SPAN> <SPAN class=trade-time>", "</SPAN>"));
  }
  if (f.dealTime.empty()) {
    f.dealTime = TrimView(c.After(c.Cut(p, "<DT>成交时间：</DT>", "</DD>"), "<DD>"));
  }

  // The amount is left untrimmed here; ReadMoney trims it later.
  f.amount = c.Cut(tb, "<BR>实付款： <STRONG>", "</STRONG>");
  if (f.amount.empty()) f.amount = c.Cut(p, "<BR>实付款： <STRONG>", "</STRONG>");

  f.freight = TrimView(c.Cut(tb, "<LI>(快递 : ", ")</LI>"));
  if (f.freight.empty()) f.freight = TrimView(c.Cut(p, "<TD class=post-fee><SPAN>", "</SPAN>"));
  if (f.freight.empty()) f.freight = TrimView(c.Cut(p, "<LI>(快递 : ", ")</LI>"));
  if (!IsDecimalText(f.freight)) f.freight = kZeroFreight;

  // Tried only after all three ship-method rules came up empty.
  if (f.logisticsType.empty()) f.logisticsType = VirtualGoodsMethod(c);
}

// Ordinary page of a sold order.
void ReadSoldPage(Cutter& c, View sellerPicker, Fields& f) {
  const View p = c.Page();
  // The misc-info block is searched inside the logistics table, not inside the whole page.
  const View lt = c.Cut(p, "<TABLE class=\"simple-list logistics-info\">", "</TABLE>");
  const View mt = c.Cut(lt, "<DIV class=misc-info>", "</DIV>");
  const View tb = c.Cut(p, "<TBODY class=order>", "</TBODY>");

  // The page's own nick is taken untrimmed; only the picker fallback is trimmed.
  f.nick = c.Cut(p, "<SPAN class=nickname>", "</SPAN>");
  if (f.nick.empty()) f.nick = TrimView(sellerPicker);

  f.statusText = TrimView(c.Cut(p, "<STRONG>当前订单状态：<SPAN class=wait>", "</SPAN>"));
  if (f.statusText.empty()) f.statusText = kClosed;

  f.consignTime = OrdinaryShipTime(c);

  f.logisticsType = TrimView(c.After(c.Cut(lt, "<TH>运送方式：</TH>", "</TD>"), "<TD>"));
  if (f.logisticsType.empty()) {
    f.logisticsType = TrimView(c.After(c.Cut(p, "<TH>运送方式：</TH>", "</TD>"), "<TD>"));
  }

  f.logisticsCompany = TrimView(c.After(c.Cut(lt, "<TH>物流公司名称：</TH>", "</TD>"), "<TD>"));
  if (f.logisticsCompany.empty()) {
    f.logisticsCompany = TrimView(c.After(c.Cut(p, "<TH>物流公司名称：</TH>", "</TD>"), "<TD>"));
  }

  // The tracking number is the text from "<TD>" to the first tag after it.
  f.logisticsId = TrimView(c.Cut(c.Cut(lt, "<TH>运单号：</TH>", "</TD>"), "<TD>", "<"));
  if (f.logisticsId.empty()) {
    f.logisticsId = TrimView(c.Cut(c.Cut(p, "<TH>运单号：</TH>", "</TD>"), "<TD>", "<"));
  }

  // Unlike the bought page, tags are stripped before the data-nick fallback, so a data-nick value
  // is used as cut.
  f.sellerNick = c.After(c.Cut(p, "<A class=user-nick", "</A>"), ">");
  if (Holds(f.sellerNick, "<A class")) f.sellerNick = TrimView(c.Before(f.sellerNick, "<A class"));
  if (Holds(f.sellerNick, "<")) f.sellerNick = TrimView(c.Before(f.sellerNick, "<"));
  if (f.sellerNick.empty()) f.sellerNick = TrimView(c.Cut(p, "data-nick=\"", kDq));

  f.addr = c.Cut(lt, "<TH>收货地址：</TH>", "</TD>");
  if (f.addr.empty()) f.addr = c.Cut(p, "<TH>收货地址：</TH>", "</TD>");
  // When the address holds a span, only the span's text is kept, untrimmed.
  if (Holds(f.addr, "</SPAN>") && Holds(f.addr, "<SPAN")) {
    f.addr = c.After(c.Cut(f.addr, "<SPAN", "</SPAN>"), ">");
  }

  f.bizOrderId = TrimView(c.After(c.Cut(mt, "<DT>订单编号：</DT>", "</DD>"), "<DD>"));
  if (f.bizOrderId.empty()) {
    // The same label with a space before "</DT>".
    f.bizOrderId = TrimView(c.After(c.Cut(mt, "<DT>订单编号： </DT>", "</DD>"), "<DD>"));
  }
  if (f.bizOrderId.empty()) {
    f.bizOrderId = TrimView(c.After(c.Cut(p, "<DT>订单编号：</DT>", "</DD>"), "<DD>"));
  }
  if (f.bizOrderId.empty()) {
    f.bizOrderId =
        TrimView(c.Cut(p, "<SPAN class=label>订单编号：</SPAN> <SPAN class=order-num>", "</SPAN>"));
  }

  f.dealTime = TrimView(c.After(c.Cut(mt, "<DT>成交时间：</DT>", "</DD>"), "<DD>"));
  if (f.dealTime.empty()) {
    f.dealTime = TrimView(
        c.Cut(p, "<SPAN class=label>成交时间：</SPAN> <SPAN class=trade-time>", "</SPAN>"));
  }
  if (f.dealTime.empty()) {
    f.dealTime = TrimView(c.After(c.Cut(p, "<DT>成交时间：</DT>", "</DD>"), "<DD>"));
  }
  // Applied after every fallback, unlike on the bought page.
  if (Holds(f.dealTime, "<SPAN>")) f.dealTime = TrimView(c.Before(f.dealTime, "<SPAN>"));

  f.amount = c.Cut(tb, "<BR>实收款： <STRONG>", "</STRONG>");
  if (f.amount.empty()) f.amount = c.Cut(p, "<BR>实收款： <STRONG>", "</STRONG>");

  // Here the closing marker carries spaces that the bought page's marker lacks.
  f.freight = TrimView(c.Cut(tb, "<LI>(快递 : ", " ) </LI>"));
  if (f.freight.empty()) f.freight = TrimView(c.Cut(p, "<LI>(快递 : ", " ) </LI>"));
  if (!IsDecimalText(f.freight)) f.freight = kZeroFreight;

  if (f.logisticsType.empty()) f.logisticsType = VirtualGoodsMethod(c);
}

// The Tmall storefront's page, for both sides: the side decides which nick column receives the
// signed-in user's nick and which the other party's.
void ReadTmallPage(Cutter& c, std::optional<Side> side, View buyerPicker, View sellerPicker,
                   Fields& f) {
  const View p = c.Page();
  const View db = c.Cut(p, "<DD class=imfor-title>", "</DD>");
  const View gb = c.Cut(p, "<SPAN>物流：</SPAN>", "</DIV>");
  const View tt = c.Cut(p, "<LI class=\"table-list separate-top\">", "</TBODY>");
  const View hb = c.Cut(p, "<TD class=header-content-logistics>", "</EM>");

  // With no side, both nick fields stay empty.
  if (side) {
    // The title attribute runs up to the next space, so only a nick's first word can be read this
    // way.
    View own = TrimView(c.Cut(p, "class=\"j_UserNick sn-user-nick\" title=", " "));
    if (own.empty()) {
      own = TrimView(c.After(TrimView(c.Cut(p, "class=\"j_UserNick sn-user-nick\"", "</A>")), ">"));
      if (side == Side::Sold && Holds(own, "<")) own = TrimView(c.Before(own, "<"));
    }
    if (own.empty()) own = TrimView(side == Side::Bought ? buyerPicker : sellerPicker);

    // The bought side falls back to the class with ">" and drops any tag. The sold side's fallback
    // keeps whatever stands between the class name and ">".
    View other = c.Cut(p, "class=short-dd-nick title=", ">");
    if (side == Side::Bought) {
      if (other.empty()) other = c.Cut(p, "class=short-dd-nick>", ">");
      if (Holds(other, "<")) other = TrimView(c.Before(other, "<"));
      f.nick = own;
      f.sellerNick = other;
    } else {
      if (other.empty()) other = c.Cut(p, "class=short-dd-nick", ">");
      f.sellerNick = own;
      f.nick = other;
    }
  }

  f.statusText = TrimView(c.Cut(db, "<H3>订单状态：", "</H3>"));
  if (f.statusText.empty()) f.statusText = kClosed;

  f.consignTime =
      TrimView(c.After(c.Cut(p, "<TD class=trade-dropdown-title>发货时间：</TD>", "</TD></TR>"),
                       "<TD class=trade-dropdown-data>"));

  // One attribute fills both the ship method and the courier.
  f.logisticsType = c.Cut(gb, "data-company-name=\"", kDq);
  f.logisticsCompany = f.logisticsType;
  f.logisticsId = c.Cut(gb, "data-mail-no=\"", kDq);

  // Two spellings of the address div are tried.
  f.addr = TrimView(c.Cut(p, "class=address-detail data-show-address=\"false\">", "</DIV>"));
  if (f.addr.empty()) {
    f.addr = TrimView(
        c.Cut(p, "class=address-detail style=\"VISIBILITY: visible\" data-show-address=\"false\">",
              "</DIV>"));
  }
  if (Holds(f.addr, "</SPAN>") && Holds(f.addr, "<SPAN")) {
    f.addr = c.After(c.Cut(f.addr, "<SPAN", "</SPAN>"), ">");
  }

  f.bizOrderId = c.Cut(tt, "<DIV class=\"trade-imfor-dd imfor-short-dd\">", "</DIV>");
  f.dealTime =
      TrimView(c.After(c.Cut(tt, "<TD class=trade-dropdown-title>成交时间：</TD>", "</TD>"),
                       "<TD class=trade-dropdown-data>"));
  // The block ends just before "</EM>", so this is the EM element's whole content.
  f.amount = c.After(hb, "<EM>");
  f.freight = c.Cut(hb, "<DIV class=font-high-light>", "</DIV>");
  if (!IsDecimalText(f.freight)) f.freight = kZeroFreight;
}

// Receiver name, mobile and phone from the receiver line.
void SplitAddress(View addr, bool tmall, OrderDetail& d) {
  // The line is split on the full-width comma and each part is trimmed. Only the branch taken sets
  // fields; the others keep their empty defaults. Marker pages need nine parts: if the second part
  // is 11 decimal characters, the second and third parts are the mobile and phone, otherwise the
  // fourth and fifth are. Any other line uses name, mobile, phone for five or more parts
  // ("a，b，c，d，e" gives a, b, c) and name, mobile for exactly four. Anything shorter is split on
  // spaces instead, and only an exact three-way split fills the fields.
  std::vector<std::string> parts = SplitText(addr, "，", 9999);
  for (std::string& part : parts) part = std::string(TrimView(part));
  if (tmall && parts.size() >= 9) {
    d.receiverName = parts[0];
    if (parts[1].size() == 11 && IsDecimalText(parts[1])) {
      d.receiverMobile = parts[1];
      d.receiverPhone = parts[2];
    } else {
      d.receiverMobile = parts[3];
      d.receiverPhone = parts[4];
    }
  } else if (parts.size() >= 5) {
    d.receiverName = parts[0];
    d.receiverMobile = parts[1];
    d.receiverPhone = parts[2];
  } else if (parts.size() == 4) {
    d.receiverName = parts[0];
    d.receiverMobile = parts[1];
  } else {
    parts = SplitText(addr, " ", 9999);
    if (parts.size() == 3) {
      d.receiverName = TrimView(parts[0]);
      d.receiverMobile = TrimView(parts[1]);
      d.receiverPhone = TrimView(parts[2]);
    }
  }
}

// A ship method, courier or tracking number that is only a dash means "none".
std::string Undashed(const std::string& text) {
  // Only text that is exactly the dash is emptied; a padded dash is kept.
  return text == "—" ? std::string() : text;
}

// Empty text succeeds and leaves the value unset. Other text must pass ParseDateTimeText, whose
// normalised form is stored; otherwise error names the text.
bool ReadDate(const std::string& text, std::optional<std::string>& value, std::string& error) {
  if (text.empty()) return true;  // stored as NULL
  std::string normalised;
  if (!ParseDateTimeText(text, normalised)) {
    error = "'" + text + "' is not a valid date and time";
    return false;
  }
  value = normalised;
  return true;
}

// The trimmed text must pass IsDecimalText and be consumed whole by from_chars. Example: " 12.50 "
// reads as 12.5, while "12.50x" fails and error names the text and `what`.
bool ReadMoney(const std::string& text, const char* what, double& value, std::string& error) {
  View digits = TrimView(text);
  if (IsDecimalText(digits)) {
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc() && end == digits.data() + digits.size()) return true;
  }
  error = "'" + text + "' is not a valid " + what;
  return false;
}

// The values to bind, checked as the database would check the statement's literals.
void BuildValues(const OrderDetail& d, OrderValues& v, std::string& error) {
  v.doctype = d.doctype;
  v.nick = d.nick;
  v.tradeStatus = Str_To_TradeStatus(d.statusText);
  v.bizOrderId = d.bizOrderId;
  v.logisticsType = Undashed(d.logisticsType);
  v.logisticsCompany = Undashed(d.logisticsCompany);
  v.logisticsId = Undashed(d.logisticsId);
  v.addr = d.addr;
  v.sellerNick = d.sellerNick;
  v.receiverName = d.receiverName;
  v.receiverMobile = d.receiverMobile;
  v.receiverPhone = d.receiverPhone;
  // The && chain stops at the first failure, so error names only that value and later values keep
  // their defaults. The checks run in order: deal time, amount, freight, consign time. The boolean
  // is dropped; a non-empty error is the only sign of failure.
  ReadDate(std::string(TrimView(d.dealTime)), v.dealtime, error) &&
      ReadMoney(d.amount, "amount", v.realPrice, error) &&
      ReadMoney(d.freight, "freight", v.postFee, error) &&
      ReadDate(d.consignTime, v.consignTime, error);
}

}  // namespace

DetailResult ParseOrderDetail(std::string_view markup, std::optional<Side> side,
                              std::string_view buyerPicker, std::string_view sellerPicker) {
  DetailResult result;
  // The browser's own error page is known from the browser's load state, never from page text:
  // a buyer's address or an item title may hold any words.
  Cutter c(markup);
  // The marker decides doctype and the split rules as well as the reader.
  const bool tmall = c.PageHolds(kTmallPageMarker);
  Fields f;
  // A non-marker page with no side runs no reader; every field stays empty and the outcome becomes
  // SessionLost.
  if (tmall) {
    ReadTmallPage(c, side, buyerPicker, sellerPicker, f);
  } else if (side == Side::Bought) {
    ReadBoughtPage(c, buyerPicker, f);
  } else if (side == Side::Sold) {
    ReadSoldPage(c, sellerPicker, f);
  }

  // Every view is copied into a string here, so the result outlives the markup.
  OrderDetail& d = result.page;
  d.doctype = tmall ? 1 : 0;
  d.nick = f.nick;
  d.statusText = f.statusText;
  d.bizOrderId = f.bizOrderId;
  d.dealTime = f.dealTime;
  d.amount = f.amount;
  d.freight = f.freight;
  d.consignTime = f.consignTime;
  d.logisticsType = f.logisticsType;
  d.logisticsCompany = f.logisticsCompany;
  d.logisticsId = f.logisticsId;
  d.addr = f.addr;
  d.sellerNick = f.sellerNick;
  SplitAddress(f.addr, tmall, d);

  // A missing order number decides the outcome, whatever other fields were found.
  if (d.bizOrderId.empty()) {
    result.outcome = DetailOutcome::SessionLost;
    return result;
  }
  // The loading texts are looked for only in the address, and only once an order number is
  // present.
  for (View loading : {View("地址加载失败"), View("正在加载中"), View("系统繁忙")}) {
    if (Holds(d.addr, loading)) {
      result.outcome = DetailOutcome::StillLoading;
      return result;
    }
  }
  result.outcome = DetailOutcome::Fields;
  // Values are built only for the Fields outcome. An empty valueError means the values can be
  // bound.
  BuildValues(d, result.values, result.valueError);
  return result;
}

// Every value follows its label and is closed by "|", so the line ends with "|". A "|" inside a
// value is not escaped.
std::string DetailMemoLine(const OrderDetail& d) {
  std::string line;
  auto add = [&line](View label, View value) {
    line += label;
    line += value;
    line += '|';
  };
  add("订单类型:", std::to_string(d.doctype));
  add("买家昵称:", d.nick);
  add("订单状态：", d.statusText);
  add("订单号：", d.bizOrderId);
  add("成交时间：", d.dealTime);
  add("金额(含运费)：", d.amount);
  add("运费：", d.freight);
  add("发货时间：", d.consignTime);
  add("发货方式：", d.logisticsType);
  add("物流公司：", d.logisticsCompany);
  add("运单号码：", d.logisticsId);
  add("收货地址：", d.addr);
  add("卖家昵称：", d.sellerNick);
  add("收货人：", d.receiverName);
  add("手机：", d.receiverMobile);
  add("电话：", d.receiverPhone);
  return line;
}

}  // namespace dovecart
