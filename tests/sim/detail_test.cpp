// Order detail pages: every generated order's page, fetched as its owner, is read with the
// marker rules the order download applies (tables A, B and C, first matching rule wins), and
// must give exactly the order's expected record. The alternative markers must all occur.

#include <functional>
#include <map>
#include <set>

#include "SimSupport.h"

namespace simtest {
namespace {

using marketsim::Order;

// --- the page markup is already in the form the browser serialises --------------------------

// Upper-case tag names, lower-case attribute names, values bare unless they need quotes (or the
// name holds "-"), style written "NAME: value", no end tags for void elements.
std::string IeFormProblem(const std::string& page) {
  // Only the markup inside BODY is checked. A page without a BODY gives "no body".
  std::string body = Cut(page, "<BODY>", "</BODY>");
  if (body.empty()) return "no body";
  // A value needs quotes exactly when it is empty, the name holds "-", or the value holds
  // whitespace, one of '=<>` or &quot;. So class=order is bare and class="simple-list
  // logistics-info" is quoted.
  auto needsQuotes = [](const std::string& name, const std::string& value) {
    return value.empty() || name.find('-') != std::string::npos ||
           value.find_first_of(" \t\r\n'=<>`") != std::string::npos || Has(value, "&quot;");
  };
  // Visits every '<'. A comment jumps i to its "-->", and the next search starts one past that
  // point.
  for (std::size_t i = body.find('<'); i != std::string::npos; i = body.find('<', i + 1)) {
    if (body.compare(i, 4, "<!--") == 0) {
      i = body.find("-->", i);
      continue;
    }
    bool end = body[i + 1] == '/';
    std::size_t p = i + (end ? 2 : 1);
    std::size_t n = p;
    while (n < body.size() && std::isalnum(static_cast<unsigned char>(body[n]))) ++n;
    std::string tag = body.substr(p, n - p);
    for (char c : tag)
      if (std::islower(static_cast<unsigned char>(c))) return "lower-case tag " + tag;
    if (end) {
      // BR, INPUT, IMG, HR, META and LINK must never be closed.
      for (const char* v : {"BR", "INPUT", "IMG", "HR", "META", "LINK"})
        if (tag == v) return "end tag of void " + tag;
      continue;
    }
    while (n < body.size() && body[n] != '>') {
      if (body[n] == ' ') {
        ++n;
        continue;
      }
      // The attribute name runs to '=', space or '>'. Any upper-case letter fails, and a name
      // without '=' counts as a valueless attribute.
      std::size_t e = body.find_first_of("= >", n);
      std::string name = body.substr(n, e - n);
      for (char c : name)
        if (std::isupper(static_cast<unsigned char>(c))) return "attribute name " + name;
      if (body[e] != '=') return "attribute without value: " + name;
      std::string value;
      // A quoted value ends at the next '"'. A bare value ends at the next space or '>'.
      bool quoted = body[e + 1] == '"';
      if (quoted) {
        std::size_t q = body.find('"', e + 2);
        value = body.substr(e + 2, q - e - 2);
        n = q + 1;
      } else {
        std::size_t q = body.find_first_of(" >", e + 1);
        value = body.substr(e + 1, q - e - 1);
        n = q;
      }
      // Quoting must match needsQuotes both ways: quoting a value that needs none fails just as
      // leaving a needy one bare does.
      if (quoted != needsQuotes(name, value)) return "quoting of " + name + "=" + value;
      if (name == "style") {
        // Each "; "-separated declaration must read "PROP: value" with no lower-case letter in
        // PROP. For example, "VISIBILITY: visible" passes.
        for (const auto& decl : Split(value, "; ")) {
          std::string prop = Before(decl, ": ");
          if (prop.empty()) return "style " + value;
          for (char c : prop)
            if (std::islower(static_cast<unsigned char>(c))) return "style " + value;
        }
      }
    }
  }
  // An empty string means the page has the serialised form.
  return {};
}

// --- the marker rules of the detail page ------------------------------------------------------

struct Reading {
  // Field name to extracted value. The const operator[] returns empty for a missing field without
  // inserting it.
  std::map<std::string, std::string> f;
  std::set<std::string> used;  // "A.address.4": table, field, rule that gave the value
  std::string operator[](const std::string& k) const {
    auto it = f.find(k);
    return it == f.end() ? std::string() : it->second;
  }
};

// Applies numbered rules to one Reading under a table letter. Every rule that sets a value is
// recorded in used.
class Rules {
 public:
  Rules(char table, Reading& r) : t_(table), r_(r) {}
  // A plain rule: runs while the field is still empty.
  void Try(const std::string& field, int rule, const std::function<std::string()>& text) {
    // Once the field holds a value, later plain rules are skipped, so the first rule giving
    // non-empty text wins. An empty result leaves room for the next rule.
    if (!r_.f[field].empty()) return;
    std::string v = text();
    if (!v.empty()) Mark(field, rule, v);
  }
  // An "if" rule: runs whenever its condition on the current value holds.
  void If(const std::string& field, int rule, const std::function<bool(const std::string&)>& when,
          const std::function<std::string(const std::string&)>& text) {
    // Rewrites the current value whenever the condition holds, even after an earlier rule won. An
    // empty result is still stored and recorded.
    if (when(r_.f[field])) Mark(field, rule, text(r_.f[field]));
  }
  // Unlike Reading's const operator[], this inserts an empty entry for a missing field.
  const std::string& operator[](const std::string& field) { return r_.f[field]; }

 private:
  void Mark(const std::string& field, int rule, const std::string& v) {
    r_.f[field] = v;
    r_.used.insert(std::string(1, t_) + "." + field + "." + std::to_string(rule));
  }
  char t_;
  Reading& r_;
};

// Builds an If condition that is true when the current value contains part. It is false for an
// empty value.
auto holds(const std::string& part) {
  return [part](const std::string& v) { return Has(v, part); };
}

// Side 0 reads a bought page and side 1 a sold page. The title marker switches to the Tmall table
// C for either side, and doctype is "1" there and "0" otherwise.
Reading Read(const std::string& P, int side, const std::string& buyerPicker,
             const std::string& sellerPicker) {
  Reading r;
  const std::string dq = "\"";
  bool tmall = Has(P, "title=天猫Tmall.com");
  r.f["doctype"] = tmall ? "1" : "0";
  // Table A covers ordinary bought pages. The blocks are cut first so that the earlier rules
  // search inside them and the later ones fall back to the whole page.
  if (!tmall && side == 0) {
    Rules x('A', r);
    std::string LB = Cut(P, "<DIV class=logistics-list>", "<DIV class=tabs-panels>");
    std::string CB = Cut(P, "<DIV class=contact-info>", "</DIV>");
    std::string OB = Cut(P, "<DIV class=tabs-panels>", "<!-- end order-info -->");
    std::string MB = Cut(OB, "<DIV class=misc-info>", "</DIV>");
    std::string TB = Cut(P, "<TBODY class=order>", "</TBODY>");
    std::string SB = Cut(P, "<LI class=\" current \">", "</LI>");
    // The current step's LI comes in two class spellings. The second is tried only when the first
    // is absent.
    if (SB.empty()) SB = Cut(P, "<LI class=\"last  current \">", "</LI>");
    x.Try("nick", 1, [&] { return After(Cut(P, "<A class=user-nick", "</A>"), ">"); });
    // When the page shows no nick, the signed-in buyer's name is used.
    x.Try("nick", 2, [&] { return Trim(buyerPicker); });
    x.Try("status", 1, [&] { return Trim(Cut(SB, "<SPAN class=state>", "</SPAN>")); });
    x.Try("status", 2,
          [&] { return Trim(Cut(P, "<STRONG>当前订单状态：<SPAN class=wait>", "</SPAN>")); });
    // This always-present default means the status is never empty on table A.
    x.Try("status", 3, [&] { return std::string("交易关闭"); });
    x.Try("shipTime", 1, [&] {
      return Trim(Cut(Cut(P, "<SPAN class=state>卖家发货</SPAN>", "</LI>"), "<SPAN class=datetime>",
                      "</SPAN>"));
    });
    x.Try("method", 1, [&] { return Trim(After(Cut(LB, "<DT>发货方式：</DT>", "</DD>"), ">")); });
    x.Try("method", 2,
          [&] { return Trim(After(Cut(P, "<TD class=label>运送方式：</TD>", "</TD>"), "<TD>")); });
    x.Try("method", 3, [&] { return Trim(After(Cut(P, "<DT>发货方式：</DT>", "</DD>"), ">")); });
    x.Try("courier", 1, [&] { return Trim(After(Cut(LB, "<DT>物流公司：</DT>", "</DD>"), ">")); });
    x.Try("courier", 2,
          [&] { return Trim(After(Cut(P, "<TD class=label>物流公司：</TD>", "</TD>"), "<TD>")); });
    x.Try("courier", 3, [&] { return Trim(After(Cut(P, "<DT>物流公司：</DT>", "</DD>"), ">")); });
    x.Try("tracking", 1, [&] {
      return Trim(Cut(Cut(LB, "<DT>运单号码：</DT>", "</DD>"), "<SPAN class=log-id>", "</SPAN>"));
    });
    x.Try("tracking", 2,
          [&] { return Trim(After(Cut(P, "<TD class=label>运单号：</TD>", "</TD>"), "<TD>")); });
    x.Try("tracking", 3, [&] {
      return Trim(Cut(Cut(P, "<DT>运单号码：</DT>", "</DD>"), "<SPAN class=log-id>", "</SPAN>"));
    });
    x.Try("tracking", 4, [&] {
      return Trim(
          Cut(Cut(P, "<DT>运单号码：</DT>", "</DD>"), "<DD class=logistics-id><SPAN>", "</SPAN>"));
    });
    x.Try("seller", 1, [&] {
      return Trim(After(Cut(Cut(CB, "<DT>昵称：</DT>", "</DD>"), "<DD>", "</SPAN>"), ">"));
    });
    // seller.2 cuts a value taken by seller.1 back to the text before an "<A class" link. seller.4
    // then drops anything from the first '<', including markup left from seller.3.
    x.If("seller", 2, holds("<A class"),
         [](const std::string& v) { return Trim(Before(v, "<A class")); });
    x.Try("seller", 3, [&] { return Trim(Cut(P, "data-nick=\"", dq)); });
    x.If("seller", 4, holds("<"), [](const std::string& v) { return Trim(Before(v, "<")); });
    x.Try("address", 1,
          [&] { return Trim(After(Cut(OB, "<DT>收货地址： </DT>", "</DD>"), "<DD>")); });
    x.Try("address", 2, [&] {
      return Trim(After(Trim(Cut(P, "<TD class=label>收货地址：</TD>", "</TD>")), "<TD>"));
    });
    x.Try("address", 3,
          [&] { return Trim(After(Cut(P, "<DT>收货地址： </DT>", "</DD>"), "<DD>")); });
    // When the address is still wrapped in markup, it keeps the text between the first '>' and the
    // following '<'.
    x.If(
        "address", 4, [](const std::string& v) { return Has(v, ">") && Has(v, "<"); },
        [](const std::string& v) { return Trim(Cut(v, ">", "<")); });
    x.Try("id", 1, [&] { return Trim(After(Cut(MB, "<DT>订单编号：</DT>", "</DD>"), "<DD>")); });
    x.Try("id", 2, [&] {
      return Trim(Cut(P, "<SPAN class=label>订单编号：</SPAN> <SPAN class=order-num>", "</SPAN>"));
    });
    x.Try("id", 3, [&] { return Trim(After(Cut(P, "<DT>订单编号：</DT>", "</DD>"), "<DD>")); });
    x.Try("deal", 1, [&] { return Trim(After(Cut(MB, "<DT>成交时间：</DT>", "</DD>"), "<DD>")); });
    x.If("deal", 2, holds("<SPAN>"),
         [](const std::string& v) { return Trim(Before(v, "<SPAN>")); });
    x.Try("deal", 3, [&] {
      return Trim(Cut(P, "<SPAN class=label>成交时间：</SPAN> <SPAN class=trade-time>", "</SPAN>"));
    });
    x.Try("deal", 4, [&] { return Trim(After(Cut(P, "<DT>成交时间：</DT>", "</DD>"), "<DD>")); });
    x.Try("amount", 1, [&] { return Cut(TB, "<BR>实付款： <STRONG>", "</STRONG>"); });
    x.Try("amount", 2, [&] { return Cut(P, "<BR>实付款： <STRONG>", "</STRONG>"); });
    x.Try("freight", 1, [&] { return Trim(Cut(TB, "<LI>(快递 : ", ")</LI>")); });
    x.Try("freight", 2, [&] { return Trim(Cut(P, "<TD class=post-fee><SPAN>", "</SPAN>")); });
    x.Try("freight", 3, [&] { return Trim(Cut(P, "<LI>(快递 : ", ")</LI>")); });
    // Any freight text IsDecimal rejects, including a missing one, becomes "0.00".
    x.If(
        "freight", 4, [](const std::string& v) { return !IsDecimal(v); },
        [](const std::string&) { return "0.00"; });
    // Runs after all other rules, so only when no method was found. It then marks virtual goods
    // and leaves the method empty otherwise.
    x.Try("method", 4,
          [&] { return Cut(P, "<P class=post-type>(", ")") == "虚拟物品" ? "虚拟物品" : ""; });
  } else if (!tmall && side == 1) {
    // Table B covers ordinary sold pages. Its seller cleanup (rules 2 and 3) runs before data-nick
    // is tried at rule 4, the reverse of table A.
    Rules x('B', r);
    std::string LT = Cut(P, "<TABLE class=\"simple-list logistics-info\">", "</TABLE>");
    std::string MT = Cut(LT, "<DIV class=misc-info>", "</DIV>");
    std::string TB = Cut(P, "<TBODY class=order>", "</TBODY>");
    x.Try("nick", 1, [&] { return Cut(P, "<SPAN class=nickname>", "</SPAN>"); });
    x.Try("nick", 2, [&] { return Trim(sellerPicker); });
    x.Try("status", 1,
          [&] { return Trim(Cut(P, "<STRONG>当前订单状态：<SPAN class=wait>", "</SPAN>")); });
    x.Try("status", 2, [&] { return std::string("交易关闭"); });
    x.Try("shipTime", 1, [&] {
      return Trim(Cut(Cut(P, "<SPAN class=state>卖家发货</SPAN>", "</LI>"), "<SPAN class=datetime>",
                      "</SPAN>"));
    });
    x.Try("method", 1,
          [&] { return Trim(After(Cut(LT, "<TH>运送方式：</TH>", "</TD>"), "<TD>")); });
    x.Try("method", 2, [&] { return Trim(After(Cut(P, "<TH>运送方式：</TH>", "</TD>"), "<TD>")); });
    x.Try("courier", 1,
          [&] { return Trim(After(Cut(LT, "<TH>物流公司名称：</TH>", "</TD>"), "<TD>")); });
    x.Try("courier", 2,
          [&] { return Trim(After(Cut(P, "<TH>物流公司名称：</TH>", "</TD>"), "<TD>")); });
    x.Try("tracking", 1,
          [&] { return Trim(Cut(Cut(LT, "<TH>运单号：</TH>", "</TD>"), "<TD>", "<")); });
    x.Try("tracking", 2,
          [&] { return Trim(Cut(Cut(P, "<TH>运单号：</TH>", "</TD>"), "<TD>", "<")); });
    x.Try("seller", 1, [&] { return After(Cut(P, "<A class=user-nick", "</A>"), ">"); });
    x.If("seller", 2, holds("<A class"),
         [](const std::string& v) { return Trim(Before(v, "<A class")); });
    x.If("seller", 3, holds("<"), [](const std::string& v) { return Trim(Before(v, "<")); });
    x.Try("seller", 4, [&] { return Trim(Cut(P, "data-nick=\"", dq)); });
    // Kept untrimmed. If the address is wrapped in a SPAN, rule 3 takes the SPAN's inner text.
    x.Try("address", 1, [&] { return Cut(LT, "<TH>收货地址：</TH>", "</TD>"); });
    x.Try("address", 2, [&] { return Cut(P, "<TH>收货地址：</TH>", "</TD>"); });
    x.If(
        "address", 3, [](const std::string& v) { return Has(v, "</SPAN>") && Has(v, "<SPAN"); },
        [](const std::string& v) { return After(Cut(v, "<SPAN", "</SPAN>"), ">"); });
    x.Try("id", 1, [&] { return Trim(After(Cut(MT, "<DT>订单编号：</DT>", "</DD>"), "<DD>")); });
    x.Try("id", 2, [&] { return Trim(After(Cut(MT, "<DT>订单编号： </DT>", "</DD>"), "<DD>")); });
    x.Try("id", 3, [&] { return Trim(After(Cut(P, "<DT>订单编号：</DT>", "</DD>"), "<DD>")); });
    x.Try("id", 4, [&] {
      return Trim(Cut(P, "<SPAN class=label>订单编号：</SPAN> <SPAN class=order-num>", "</SPAN>"));
    });
    x.Try("deal", 1, [&] { return Trim(After(Cut(MT, "<DT>成交时间：</DT>", "</DD>"), "<DD>")); });
    x.Try("deal", 2, [&] {
      return Trim(Cut(P, "<SPAN class=label>成交时间：</SPAN> <SPAN class=trade-time>", "</SPAN>"));
    });
    x.Try("deal", 3, [&] { return Trim(After(Cut(P, "<DT>成交时间：</DT>", "</DD>"), "<DD>")); });
    x.If("deal", 4, holds("<SPAN>"),
         [](const std::string& v) { return Trim(Before(v, "<SPAN>")); });
    x.Try("amount", 1, [&] { return Cut(TB, "<BR>实收款： <STRONG>", "</STRONG>"); });
    x.Try("amount", 2, [&] { return Cut(P, "<BR>实收款： <STRONG>", "</STRONG>"); });
    x.Try("freight", 1, [&] { return Trim(Cut(TB, "<LI>(快递 : ", " ) </LI>")); });
    x.Try("freight", 2, [&] { return Trim(Cut(P, "<LI>(快递 : ", " ) </LI>")); });
    x.If(
        "freight", 3, [](const std::string& v) { return !IsDecimal(v); },
        [](const std::string&) { return "0.00"; });
    x.Try("method", 3,
          [&] { return Cut(P, "<P class=post-type>(", ")") == "虚拟物品" ? "虚拟物品" : ""; });
  } else if (tmall) {
    // On Tmall pages the signed-in user's own name is read into nick on the bought side and into
    // seller on the sold side. The counterparty goes into the other field.
    Rules x('C', r);
    std::string DB = Cut(P, "<DD class=imfor-title>", "</DD>");
    std::string GB = Cut(P, "<SPAN>物流：</SPAN>", "</DIV>");
    std::string TT = Cut(P, "<LI class=\"table-list separate-top\">", "</TBODY>");
    std::string HB = Cut(P, "<TD class=header-content-logistics>", "</EM>");
    std::string own = side == 0 ? "nick" : "seller", other = side == 0 ? "seller" : "nick";
    x.Try(own, 1, [&] { return Trim(Cut(P, "class=\"j_UserNick sn-user-nick\" title=", " ")); });
    x.Try(own, 2, [&] {
      std::string v = Trim(After(Trim(Cut(P, "class=\"j_UserNick sn-user-nick\"", "</A>")), ">"));
      // On the sold side the own name can be followed by markup, which is cut at the first '<'.
      return side == 1 && Has(v, "<") ? Trim(Before(v, "<")) : v;
    });
    x.Try(own, 3, [&] { return Trim(side == 0 ? buyerPicker : sellerPicker); });
    x.Try("status", 1, [&] { return Trim(Cut(DB, "<H3>订单状态：", "</H3>")); });
    x.Try("status", 2, [&] { return std::string("交易关闭"); });
    x.Try("shipTime", 1, [&] {
      return Trim(After(Cut(P, "<TD class=trade-dropdown-title>发货时间：</TD>", "</TD></TR>"),
                        "<TD class=trade-dropdown-data>"));
    });
    x.Try("method", 1, [&] { return Cut(GB, "data-company-name=\"", dq); });
    // The courier copies whatever method.1 found, so the method rule must run first.
    x.Try("courier", 1, [&] { return r["method"]; });
    x.Try("tracking", 1, [&] { return Cut(GB, "data-mail-no=\"", dq); });
    x.Try(other, 1, [&] { return Cut(P, "class=short-dd-nick title=", ">"); });
    // On the bought side the counterparty rule cuts up to the next '>' and then trims at '<'. The
    // sold side keeps the text between the marker and '>'.
    if (side == 0) {
      x.Try(other, 2, [&] { return Cut(P, "class=short-dd-nick>", ">"); });
      x.If(other, 3, holds("<"), [](const std::string& v) { return Trim(Before(v, "<")); });
    } else {
      x.Try(other, 2, [&] { return Cut(P, "class=short-dd-nick", ">"); });
    }
    x.Try("address", 1, [&] {
      return Trim(Cut(P, "class=address-detail data-show-address=\"false\">", "</DIV>"));
    });
    x.Try("address", 2, [&] {
      return Trim(
          Cut(P, "class=address-detail style=\"VISIBILITY: visible\" data-show-address=\"false\">",
              "</DIV>"));
    });
    x.If(
        "address", 3, [](const std::string& v) { return Has(v, "</SPAN>") && Has(v, "<SPAN"); },
        [](const std::string& v) { return After(Cut(v, "<SPAN", "</SPAN>"), ">"); });
    x.Try("id", 1,
          [&] { return Cut(TT, "<DIV class=\"trade-imfor-dd imfor-short-dd\">", "</DIV>"); });
    x.Try("deal", 1, [&] {
      return Trim(After(Cut(TT, "<TD class=trade-dropdown-title>成交时间：</TD>", "</TD>"),
                        "<TD class=trade-dropdown-data>"));
    });
    x.Try("amount", 1, [&] { return After(HB, "<EM>"); });
    x.Try("freight", 1, [&] { return Cut(HB, "<DIV class=font-high-light>", "</DIV>"); });
    x.If(
        "freight", 2, [](const std::string& v) { return !IsDecimal(v); },
        [](const std::string&) { return "0.00"; });
  }
  // Receiver name, mobile and phone from the address.
  std::string a = r["address"];
  // The address splits on the full-width comma. On Tmall with at least nine parts, an 11-digit
  // second part means mobile and phone sit at positions 1 and 2; otherwise they sit at 3 and 4.
  auto parts = Split(a, "，");
  for (auto& p : parts) p = Trim(p);
  if (tmall && parts.size() >= 9) {
    bool eleven = parts[1].size() == 11 && IsDecimal(parts[1]);
    r.f["name"] = parts[0];
    r.f["mobile"] = eleven ? parts[1] : parts[3];
    r.f["phone"] = eleven ? parts[2] : parts[4];
    r.used.insert(eleven ? "split.tmall.2" : "split.tmall.4");
  } else if (parts.size() >= 5) {
    r.f["name"] = parts[0], r.f["mobile"] = parts[1], r.f["phone"] = parts[2];
    r.used.insert("split.5");
  } else if (parts.size() == 4) {
    r.f["name"] = parts[0], r.f["mobile"] = parts[1];
    r.used.insert("split.4");
  } else {
    auto blank = Split(a, " ");
    if (blank.size() == 3) {
      r.f["name"] = Trim(blank[0]), r.f["mobile"] = Trim(blank[1]), r.f["phone"] = Trim(blank[2]);
      r.used.insert("split.blank");
    }
  }
  // A lone "—" stands for no value in method, courier or tracking. It is cleared and recorded as a
  // dash rule.
  for (const char* k : {"method", "courier", "tracking"}) {
    if (r[k] == "—") {
      r.f[k].clear();
      r.used.insert(std::string("dash.") + k);
    }
  }
  return r;
}

// The page texts of the statuses; each is one the trade status vocabulary reads as the code.
const std::map<std::string, int> kStatusTexts = {{"卖家发货", 1},
                                                 {"卖家已发货", 1},
                                                 {"卖家已发货，等待买家确认", 1},
                                                 {"买家已付款", 2},
                                                 {"买家已付款，等待卖家发货", 2},
                                                 {"拍下宝贝", 3},
                                                 {"等待买家付款", 3},
                                                 {"交易关闭", 4},
                                                 {"确认收货", 5},
                                                 {"交易成功", 5}};

class DetailTest : public SimTest {};

TEST_F(DetailTest, EveryOrderPageReadsAsItsExpectedRecord) {
  std::set<std::string> used;
  std::set<std::string> layouts;
  std::size_t fetched = 0;
  for (const auto& account : market().accounts) {
    std::string cookie = SignIn(account.name, account.password);
    ASSERT_FALSE(cookie.empty()) << account.name;
    // Seller pages are read with table B or C, buyer pages with table A or C.
    int side = account.seller ? 1 : 0;
    // A shop's orders are split between its main account and its sub-account.
    bool sub = !account.subName().empty();
    std::size_t n = 0;
    for (const Order& o : market().orders) {
      if (o.owner != account.nick() || o.sold != account.seller) continue;
      // A shop's sold orders alternate: the main account reads the 1st, 3rd, 5th and so on, and
      // the sub-account reads the 2nd, 4th and so on. Buyers read all of their own orders.
      if (account.seller && (n++ % 2 == 0) == sub) continue;
      SCOPED_TRACE(account.name + " " + o.id);
      // Uses the raw client to check the charset header and the exact GBK bytes.
      auto res = Client().Get(marketsim::DetailPath(o), CookieHeader(cookie));
      ASSERT_TRUE(res);
      ASSERT_EQ(res->status, 200);
      ++fetched;
      ASSERT_EQ(res->get_header_value("Content-Type"), "text/html; charset=gbk");
      std::string P = dovecart::GbkToUtf8(res->body);
      // Decoding and re-encoding must give back the served bytes exactly.
      ASSERT_EQ(dovecart::Utf8ToGbk(P), res->body);
      // The layout key is the table letter plus variant, such as "B2". The markup form is checked
      // only the first time each key appears, and nine keys are expected.
      std::string layout =
          std::string(o.layout == marketsim::Layout::Tmall ? "C" : (o.sold ? "B" : "A")) +
          std::to_string(o.variant);
      if (layouts.insert(layout).second) {
        EXPECT_EQ(IeFormProblem(P), "") << layout;
      }

      Reading r =
          Read(P, side, account.seller ? "" : account.name, account.seller ? account.name : "");
      used.insert(r.used.begin(), r.used.end());
      const auto& e = o.expect;
      EXPECT_EQ(r["doctype"], std::to_string(e.doctype));
      EXPECT_EQ(r["nick"], e.nick);
      EXPECT_EQ(r["status"], e.statusText.empty() ? "交易关闭" : e.statusText);
      // A status text missing from the table maps to -1, which no order status equals.
      EXPECT_EQ(kStatusTexts.count(r["status"]) ? kStatusTexts.at(r["status"]) : -1, o.status)
          << r["status"];
      EXPECT_EQ(r["id"], o.id);
      EXPECT_EQ(r["deal"], e.dealTime);
      EXPECT_EQ(r["amount"], e.amount);
      EXPECT_EQ(r["freight"], e.freight);
      EXPECT_EQ(r["shipTime"], e.shipTime);
      EXPECT_EQ(r["method"], e.shipMethod);
      EXPECT_EQ(r["courier"], e.courier);
      EXPECT_EQ(r["tracking"], e.trackingNo);
      EXPECT_EQ(r["address"], e.addr);
      EXPECT_EQ(r["seller"], e.sellerNick);
      EXPECT_EQ(r["name"], e.receiverName);
      EXPECT_EQ(r["mobile"], e.receiverMobile);
      EXPECT_EQ(r["phone"], e.receiverPhone);
    }
  }
  // Together with the main and sub-account split, this shows that every order was fetched exactly
  // once.
  EXPECT_EQ(fetched, market().orders.size());
  EXPECT_EQ(layouts.size(), 9u);
  // Every form the pages are met in: the first-choice markers and each alternative.
  for (const char* rule :
       {"A.nick.1",     "A.status.1",   "A.status.2",    "A.status.3",    "A.shipTime.1",
        "A.method.1",   "A.method.2",   "A.method.3",    "A.method.4",    "A.courier.1",
        "A.courier.2",  "A.courier.3",  "A.tracking.1",  "A.tracking.2",  "A.tracking.4",
        "A.seller.1",   "A.seller.2",   "A.seller.3",    "A.address.1",   "A.address.2",
        "A.address.3",  "A.address.4",  "A.id.1",        "A.id.2",        "A.id.3",
        "A.deal.1",     "A.deal.2",     "A.deal.3",      "A.deal.4",      "A.amount.1",
        "A.amount.2",   "A.freight.1",  "A.freight.2",   "A.freight.3",   "A.freight.4",
        "B.nick.1",     "B.status.1",   "B.status.2",    "B.shipTime.1",  "B.method.1",
        "B.method.2",   "B.method.3",   "B.courier.1",   "B.courier.2",   "B.tracking.1",
        "B.tracking.2", "B.seller.1",   "B.seller.3",    "B.seller.4",    "B.address.1",
        "B.address.2",  "B.address.3",  "B.id.1",        "B.id.2",        "B.id.3",
        "B.id.4",       "B.deal.1",     "B.deal.2",      "B.deal.3",      "B.deal.4",
        "B.amount.1",   "B.amount.2",   "B.freight.1",   "B.freight.2",   "B.freight.3",
        "C.nick.1",     "C.nick.2",     "C.seller.1",    "C.seller.2",    "C.seller.3",
        "C.status.1",   "C.status.2",   "C.shipTime.1",  "C.method.1",    "C.courier.1",
        "C.tracking.1", "C.address.1",  "C.address.2",   "C.address.3",   "C.id.1",
        "C.deal.1",     "C.amount.1",   "C.freight.1",   "C.freight.2",   "split.5",
        "split.4",      "split.blank",  "split.tmall.2", "split.tmall.4", "dash.method",
        "dash.courier", "dash.tracking"}) {
    EXPECT_TRUE(used.count(rule)) << rule;
  }
}

// Only the first order owned by another account is checked, because the loop breaks after it. The
// page answers 200 with a permission message and no order id.
TEST_F(DetailTest, OtherAccountsOrdersAndUnknownNumbersShowNoOrder) {
  std::string cookie = SignInAs("江南采购01");
  for (const Order& o : market().orders) {
    if (o.owner == "江南采购01") continue;
    Page p = Get(marketsim::DetailPath(o), cookie);
    EXPECT_EQ(p.status, 200);
    EXPECT_FALSE(Has(p.body, o.id));
    EXPECT_TRUE(Has(p.body, "您没有权限查看该订单"));
    break;
  }
  // An unknown order number gives a page without the order-number label.
  EXPECT_FALSE(
      Has(Get("/trade/detail/trade_item_detail.htm?bizOrderId=1", cookie).body, "订单编号"));
}

}  // namespace
}  // namespace simtest
