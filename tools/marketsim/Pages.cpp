/*
 * Builds every HTML page of the simulated marketplace as a string: login, portal, account home,
 * bought and sold lists, order detail, the ship form and its result, messages and an OAuth token
 * page. Each public page builder concatenates markup and hands it to Doc for the outer document,
 * and most start with SiteNav, which reads the viewer and base URL from PageContext. DetailPage
 * dispatches by layout and the sold flag to Tmall, SoldTaobao or BoughtTaobao; each then branches
 * on Order::variant to lay out the same order facts in different markup. Digit and ConsignFormOf
 * derive choices from the order id, so one order always renders the same way.
 */
#include "Pages.h"

#include <algorithm>

namespace marketsim {

namespace {

// Escapes only the title. The body is inserted as given, so callers must escape any text they put
// in it.
std::string Doc(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\r\n<HTML><HEAD><META http-equiv=Content-Type content=\"text/html; "
         "charset=gbk\"><TITLE>" +
         Escape(title) + "</TITLE></HEAD>\r\n<BODY>" + body + "</BODY></HTML>";
}

// The personal bar at the top of every Taobao page. A sub-account's member part follows the
// shop nick in a span of its own, inside the nick link.
enum class NickAnchor { Link, None };
// Picks one of three forms. With no viewer it shows the login link whatever `anchor` says. With
// Link it shows the nick link plus an optional sub-name span. With None it shows a plain span
// built from `name` rather than `nick()`, and that span has no sub-name part.
std::string SiteNav(const PageContext& ctx, NickAnchor anchor = NickAnchor::Link) {
  const std::string& b = ctx.base;
  std::string out =
      "<DIV id=site-nav class=site-nav><UL class=site-nav-bd-l><LI class=sn-login-info>";
  // A null viewer means the visitor is not logged in.
  if (ctx.viewer == nullptr) {
    out += "亲，请<A class=sn-login href=" + b + "/member/login.jhtml>登录</A>";
  } else if (anchor == NickAnchor::Link) {
    out += "您好，<A class=user-nick href=" + b + "/my_taobao.htm>" + Escape(ctx.viewer->nick());
    // The colon-prefixed span is added only for sub-accounts, i.e. when subName is non-empty.
    if (!ctx.viewer->subName().empty()) {
      out += "<SPAN class=sub-nick>:" + Escape(ctx.viewer->subName()) + "</SPAN>";
    }
    out += "</A> <A class=sn-logout href=" + b + "/member/logout.jhtml>退出</A>";
  } else {
    // The None form reads the `name` field, not nick(), so its text can differ from the Link form
    // for the same account.
    out += "您好，<SPAN class=sn-nick>" + Escape(ctx.viewer->name) +
           "</SPAN> <A class=sn-logout href=" + b + "/member/logout.jhtml>退出</A>";
  }
  // The right-hand links are the same for every viewer state. Only the base URL varies.
  out += "</LI></UL><UL class=site-nav-bd-r><LI class=sn-mytaobao><A href=" + b +
         "/my_taobao.htm>我的淘宝</A></LI><LI class=sn-bought><A href=" + b +
         "/trade/itemlist/listBoughtItems.htm>已买到的宝贝</A></LI><LI class=sn-sold><A href=" + b +
         "/trade/itemlist/list_sold_items.htm>已卖出的宝贝</A></LI><LI class=sn-home><A href=" + b +
         "/>淘宝网首页</A></LI></UL></DIV>\r\n";
  return out;
}

// An attribute written as the old serialiser wrote it: bare when nothing in the value needs
// quotes.
std::string Attr(const std::string& name, const std::string& value) {
  // Quotes the value when it is empty, when the attribute name contains a hyphen, or when the
  // value holds whitespace, a quote, '=', '<', '>' or a backtick. For example, Attr("title","abc")
  // gives ` title=abc`, Attr("data-nick","abc") gives ` data-nick="abc"`, and Attr("title","a b")
  // gives ` title="a b"`.
  bool quote = value.empty() || name.find('-') != std::string::npos ||
               value.find_first_of(" \t\r\n\"'=<>`") != std::string::npos;
  // The bare form skips Escape. Its value has none of `<>"`, but an '&' still goes out unescaped.
  if (!quote) return " " + name + "=" + value;
  return " " + name + "=\"" + Escape(value) + "\"";
}

// `text` is inserted without escaping; callers pass MarkerText results or literals.
std::string StatusMarker(const std::string& text) {
  return "<DIV class=order-status><STRONG>当前订单状态：<SPAN class=wait>" + text +
         "</SPAN></STRONG></DIV>\r\n";
}

// Maps status codes to the marker text. 1 is shipped and awaiting buyer confirmation, 2 is paid
// and awaiting shipment, 3 is awaiting payment, and 4 is closed. Every other value, 5 included,
// reads as a successful trade.
const char* MarkerText(int status) {
  switch (status) {
    case 1:
      return "卖家已发货，等待买家确认";
    case 2:
      return "买家已付款，等待卖家发货";
    case 3:
      return "等待买家付款";
    case 4:
      return "交易关闭";
    default:
      return "交易成功";
  }
}

// The four steps of an ordinary order; the step the order stands at carries the current class
// when `markCurrent` is set. The "卖家发货" step holds the ship time.
std::string StepBar(const Order& o, bool markCurrent) {
  // The step order runs opposite to the status codes. Status 3 (unpaid) is step 1, 2 is step 2, 1
  // is step 3, and 5 is step 4.
  int current = 0;  // 1..4, 0 = none (closed orders stop outside the steps)
  switch (o.status) {
    case 3:
      current = 1;
      break;
    case 2:
      current = 2;
      break;
    case 1:
      current = 3;
      break;
    case 5:
      current = 4;
      break;
    // Status 4 (closed) and any unknown status leave `current` at 0, so no step is highlighted.
    default:
      break;
  }
  // Clearing `current` keeps the first and last steps' plain classes and removes the highlight.
  if (!markCurrent) current = 0;
  auto cls = [&](int step) -> std::string {
    // The current step replaces the first/last class, except step 4, which combines "last" and
    // "current". For status 2 with marking on, step 1 is class=first, step 2 is class=" current ",
    // step 3 gets nothing and step 4 is class=last.
    if (step == current) return step == 4 ? " class=\"last  current \"" : " class=\" current \"";
    if (step == 1) return " class=first";
    if (step == 4) return " class=last";
    return "";
  };
  // A zero stamp means the event has not happened, so that step shows no time.
  auto when = [](Stamp t) {
    return t == 0 ? std::string() : "<SPAN class=datetime>" + FormatStamp(t) + "</SPAN>";
  };
  return "<DIV class=trade-status-bar><OL class=step-list><LI" + cls(1) +
         "><SPAN class=state>拍下宝贝</SPAN>" + when(o.dealTime) + "</LI><LI" + cls(2) +
         "><SPAN class=state>买家已付款</SPAN>" + when(o.payTime) + "</LI><LI" + cls(3) +
         "><SPAN class=state>卖家发货</SPAN>" + when(o.shipTime) + "</LI><LI" + cls(4) +
         "><SPAN class=state>确认收货</SPAN></LI></OL></DIV>\r\n";
}

// Virtual goods are labelled as virtual, everything else as express delivery.
std::string PostType(const Order& o) {
  return std::string("<P class=post-type>(") + (o.virtualGoods ? "虚拟物品" : "快递") + ")</P>\r\n";
}

// While the address is loading, the placeholder text stands in for it. Otherwise the RenderAddress
// result is escaped.
std::string AddressText(const Order& o, bool loading) {
  return loading ? std::string("正在加载中...") : Escape(RenderAddress(o));
}

// Deterministic per-order choices of the smaller alternatives, taken from the order number.
bool Digit(const Order& o, std::size_t fromEnd) {
  // Reads the character `fromEnd` places from the end of the id and returns true when that digit
  // is even. For id "123456", Digit(o,0) reads '6' and is true, and Digit(o,1) reads '5' and is
  // false. The id must have more than `fromEnd` characters.
  return ((o.id[o.id.size() - 1 - fromEnd] - '0') % 2) == 0;
}

std::string Subtotal(const Order& o) {
  // Unit price times quantity, without freight. The paid amount comes separately from
  // amountCents().
  return Money(o.unitCents * o.quantity);
}

// --- ordinary page, bought side ---------------------------------------------------------------

std::string BoughtTaobao(const PageContext& ctx, const Order& o, bool loading) {
  const std::string& b = ctx.base;
  const std::string addr = AddressText(o, loading);
  // Virtual goods count as shipped but never show a courier or tracking number.
  bool physicalShipped = o.shipped() && !o.virtualGoods;
  std::string p = SiteNav(ctx) + "<DIV id=page class=trade-detail>\r\n";
  // Variant 0 puts the step bar and logistics above the tabbed order information, then an item
  // table.
  if (o.variant == 0) {
    // Logistics block above the tabbed order information.
    p += StepBar(o, true);
    // Only this variant of the bought page adds a closed marker, because StepBar highlights
    // nothing for status 4.
    if (o.status == 4) p += StatusMarker("交易关闭");
    // A shipped virtual order still gets the block, with dashes for company and tracking and no
    // delivery-method row.
    if (o.shipped()) {
      p += "<DIV class=logistics-list><DL class=logistics-item>";
      if (physicalShipped) p += "<DT>发货方式：</DT><DD>快递</DD>";
      p += "<DT>物流公司：</DT><DD>" + (physicalShipped ? o.courier : "—") +
           "</DD><DT>运单号码：</DT><DD><SPAN class=log-id>" +
           (physicalShipped ? o.trackingNo : "—") + "</SPAN></DD></DL></DIV>\r\n";
    }
    // The last id digit decides whether the address is wrapped in a span.
    p +=
        "<DIV class=tabs-panels><DIV class=order-info><DL class=receiver><DT>收货地址： </DT><DD>" +
        (Digit(o, 0) ? "<SPAN class=addr>" + addr + "</SPAN>" : addr) + "</DD></DL>\r\n";
    // The city is inserted unescaped, unlike the nick beside it.
    p += "<DIV class=contact-info><DL><DT>昵称：</DT><DD><SPAN class=nick>" + Escape(o.other) +
         "</SPAN></DD><DT>城市：</DT><DD>" + o.receiver.city + "</DD></DL></DIV>\r\n";
    // The second-to-last id digit decides whether the deal time carries an extra suffix.
    p += "<DIV class=misc-info><DL><DT>订单编号：</DT><DD>" + o.id +
         "</DD><DT>成交时间：</DT><DD>" + FormatStamp(o.dealTime) +
         (Digit(o, 1) ? " <SPAN>(拍下)</SPAN>" : "") + "</DD>";
    // The pay-time row appears only once payTime is set (non-zero).
    if (o.payTime) p += "<DT>付款时间：</DT><DD>" + FormatStamp(o.payTime) + "</DD>";
    p += "</DL></DIV></DIV><!-- end order-info --></DIV>\r\n";
    // Freight is listed only for physical goods. The paid total comes from amountCents(), not from
    // the subtotal plus this fee.
    p += "<TABLE class=order-table><TBODY class=order><TR><TD class=item-title>" + Escape(o.title) +
         "</TD><TD class=price>" + Money(o.unitCents) + "</TD><TD class=num>" +
         std::to_string(o.quantity) + "</TD><TD class=total>" + Subtotal(o) +
         "<BR>实付款： <STRONG>" + Money(o.amountCents()) + "</STRONG><UL class=post-fee-list>" +
         (o.virtualGoods ? "" : "<LI>(快递 : " + Money(o.freightCents) + ")</LI>") +
         "</UL></TD></TR></TBODY></TABLE>\r\n";
  } else if (o.variant == 1) {
    // Label cells instead of the logistics block; summary spans; the shop by its data attribute.
    p += StatusMarker(MarkerText(o.status));
    // Variant 1 states the status in the marker above, so the step bar is drawn without a
    // highlight.
    p += StepBar(o, false);
    p += "<DIV class=order-summary><SPAN class=label>订单编号：</SPAN> <SPAN class=order-num>" +
         o.id + "</SPAN><SPAN class=label>成交时间：</SPAN> <SPAN class=trade-time>" +
         FormatStamp(o.dealTime) + "</SPAN></DIV>\r\n";
    // Attr always quotes data-nick because the attribute name contains a hyphen.
    p += "<DIV class=seller-info" + Attr("data-nick", o.other) + "><SPAN class=shop-name>" +
         Escape(o.other) + "</SPAN></DIV>\r\n";
    p += "<TABLE class=trade-info><TBODY><TR><TD class=label>收货地址：</TD><TD>" + addr +
         "</TD></TR>";
    // Virtual goods skip the delivery-method row but still show the company and tracking rows, as
    // dashes.
    if (!o.virtualGoods) {
      p += std::string("<TR><TD class=label>运送方式：</TD><TD>") +
           (physicalShipped ? "快递" : "—") + "</TD></TR>";
    }
    p += "<TR><TD class=label>物流公司：</TD><TD>" + (physicalShipped ? o.courier : "—") +
         "</TD></TR><TR><TD class=label>运单号：</TD><TD>" +
         (physicalShipped ? o.trackingNo : "—") + "</TD></TR></TBODY></TABLE>\r\n";
    // This variant shows the freight cell even for virtual goods.
    p += "<TABLE class=item-list><TBODY><TR><TD class=item-title>" + Escape(o.title) +
         "</TD><TD class=num>" + std::to_string(o.quantity) + "</TD><TD class=post-fee><SPAN>" +
         Money(o.freightCents) + "</SPAN></TD></TR></TBODY></TABLE>\r\n";
    p += "<DIV class=pay-info>商品总价：" + Subtotal(o) + "<BR>实付款： <STRONG>" +
         Money(o.amountCents()) + "</STRONG></DIV>\r\n";
  } else {
    // Loose label lists: order facts, contact with the chat link, logistics list.
    p += StepBar(o, true);
    // The final branch covers every variant other than 0 and 1 and uses separate definition lists
    // for each fact.
    p += "<DIV class=trade-info><DL><DT>订单编号：</DT><DD>" + o.id +
         "</DD></DL><DL><DT>成交时间：</DT><DD>" + FormatStamp(o.dealTime) +
         "</DD></DL><DL><DT>收货地址： </DT><DD>" + addr + "</DD></DL></DIV>\r\n";
    p += "<DIV class=contact-info><DL><DT>昵称：</DT><DD><SPAN class=nick>" + Escape(o.other) +
         "<A class=ww-inline href=" + b +
         "/ww.htm title=和我联系><SPAN>和我联系</SPAN></A></SPAN></DD></DL></DIV>\r\n";
    // Logistics appear only for physical goods that have shipped. In every other case there is no
    // block, not even dashes.
    if (physicalShipped) {
      p += "<DIV class=logistics-info><DL><DT>发货方式：</DT><DD>快递</DD><DT>物流公司：</DT><DD>" +
           o.courier + "</DD><DT>运单号码：</DT><DD class=logistics-id><SPAN>" + o.trackingNo +
           "</SPAN></DD></DL></DIV>\r\n";
    }
    p += "<DIV class=pay-info>商品总价：" + Subtotal(o) + "<BR>实付款： <STRONG>" +
         Money(o.amountCents()) + "</STRONG><UL>" +
         (o.virtualGoods ? "" : "<LI>(快递 : " + Money(o.freightCents) + ")</LI>") +
         "</UL></DIV>\r\n";
  }
  // Closes the page div opened at the top, after the delivery-type note shared by all variants.
  p += PostType(o) + "</DIV>\r\n";
  return p;
}

// --- ordinary page, sold side -----------------------------------------------------------------

std::string SoldTaobao(const PageContext& ctx, const Order& o, bool loading) {
  const std::string& b = ctx.base;
  const std::string addr = AddressText(o, loading);
  bool physicalShipped = o.shipped() && !o.virtualGoods;
  // Variant 2 of the sold page swaps the nick link for the plain-name bar and adds the shop bar
  // below it, named after the order's owner.
  std::string p = SiteNav(ctx, o.variant == 2 ? NickAnchor::None : NickAnchor::Link);
  if (o.variant == 2) {
    p += "<DIV class=shop-info" + Attr("data-nick", o.owner) + "><SPAN class=shop-title>" +
         Escape(o.owner) + "</SPAN></DIV>\r\n";
  }
  p += "<DIV id=page class=trade-detail>\r\n" + StepBar(o, true);
  // Variant 0 of a closed order omits the marker. The other variants show the marker for every
  // status.
  if (!(o.variant == 0 && o.status == 4)) p += StatusMarker(MarkerText(o.status));
  p += "<DIV class=buyer-info>买家：<SPAN class=nickname>" + Escape(o.other) + "</SPAN></DIV>\r\n";
  // The freight line is built once and shared by all three variants. It is empty for virtual
  // goods.
  std::string fee = o.virtualGoods ? "" : "<LI>(快递 : " + Money(o.freightCents) + " ) </LI>";
  if (o.variant == 0) {
    p += "<TABLE class=\"simple-list logistics-info\"><TBODY><TR><TH>收货地址：</TH><TD><SPAN "
         "class=addr>" +
         addr + "</SPAN></TD></TR>";
    // The delivery rows and the trace link appear only for shipped physical goods.
    if (physicalShipped) {
      p += "<TR><TH>运送方式：</TH><TD>快递</TD></TR><TR><TH>物流公司名称：</TH><TD>" + o.courier +
           "</TD></TR><TR><TH>运单号：</TH><TD>" + o.trackingNo + " <A class=trace-link href=" + b +
           "/trace.htm>查看物流</A></TD></TR>";
    }
    // The last id digit picks a label with or without a trailing space.
    p += std::string("<TR><TD colspan=2><DIV class=misc-info><DL><DT>") +
         (Digit(o, 0) ? "订单编号： " : "订单编号：") + "</DT><DD>" + o.id +
         "</DD><DT>成交时间：</DT><DD>" + FormatStamp(o.dealTime) +
         "</DD></DL></DIV></TD></TR></TBODY></TABLE>\r\n";
    p += "<TABLE class=order-table><TBODY class=order><TR><TD class=item-title>" + Escape(o.title) +
         "</TD><TD class=num>" + std::to_string(o.quantity) + "</TD><TD class=total>" +
         Subtotal(o) + "<BR>实收款： <STRONG>" + Money(o.amountCents()) + "</STRONG><UL>" + fee +
         "</UL></TD></TR></TBODY></TABLE>\r\n";
  } else if (o.variant == 1) {
    p += "<DIV class=order-summary><SPAN class=label>订单编号：</SPAN> <SPAN class=order-num>" +
         o.id + "</SPAN><SPAN class=label>成交时间：</SPAN> <SPAN class=trade-time>" +
         FormatStamp(o.dealTime) + "</SPAN></DIV>\r\n";
    p += "<TABLE class=\"simple-list logistics-info\"><TBODY><TR><TH>收货地址：</TH><TD><SPAN "
         "class=addr>" +
         addr + "</SPAN></TD></TR>";
    // Unlike variant 0, this variant shows the delivery rows before shipping, with dashes, and
    // omits them only for virtual goods.
    if (!o.virtualGoods) {
      p += std::string("<TR><TH>运送方式：</TH><TD>") + (physicalShipped ? "快递" : "—") +
           "</TD></TR><TR><TH>物流公司名称：</TH><TD>" + (physicalShipped ? o.courier : "—") +
           "</TD></TR><TR><TH>运单号：</TH><TD>" + (physicalShipped ? o.trackingNo : "—") +
           "<SPAN class=copy-btn>复制</SPAN></TD></TR>";
    }
    p += "</TBODY></TABLE>\r\n";
    p += "<DIV class=pay-info>商品总价：" + Subtotal(o) + "<BR>实收款： <STRONG>" +
         Money(o.amountCents()) + "</STRONG><UL>" + fee + "</UL></DIV>\r\n";
  } else {
    // The final branch covers every variant other than 0 and 1 and marks the deal time with a
    // suffix.
    p += "<DIV class=order-info><DL><DT>订单编号：</DT><DD>" + o.id +
         "</DD><DT>成交时间：</DT><DD>" + FormatStamp(o.dealTime) +
         " <SPAN>(成交)</SPAN></DD></DL></DIV>\r\n";
    p += "<TABLE class=trade-logistics><TBODY><TR><TH>收货地址：</TH><TD><SPAN>" + addr +
         "</SPAN></TD></TR>";
    // Same condition as variant 0. Here the trace link follows the tracking number with no space.
    if (physicalShipped) {
      p += "<TR><TH>运送方式：</TH><TD>快递</TD></TR><TR><TH>物流公司名称：</TH><TD>" + o.courier +
           "</TD></TR><TR><TH>运单号：</TH><TD>" + o.trackingNo + "<A class=trace-link href=" + b +
           "/trace.htm>查看物流</A></TD></TR>";
    }
    p += "</TBODY></TABLE>\r\n";
    p += "<DIV class=pay-info>商品总价：" + Subtotal(o) + "<BR>实收款： <STRONG>" +
         Money(o.amountCents()) + "</STRONG><UL>" + fee + "</UL></DIV>\r\n";
  }
  // Closes the page div opened before the step bar.
  p += PostType(o) + "</DIV>\r\n";
  return p;
}

// --- Tmall page, both sides -------------------------------------------------------------------

std::string Tmall(const PageContext& ctx, const Order& o, bool loading) {
  const std::string& b = ctx.base;
  const std::string addr = AddressText(o, loading);
  bool physicalShipped = o.shipped() && !o.virtualGoods;
  const Account* v = ctx.viewer;
  // With no viewer, the nick is empty and the link text is blank.
  std::string nick = v ? v->nick() : std::string();
  // A sub-account's name would not survive as a bare title value: the nick link then carries
  // the member part in a span, as the page did for sub-accounts.
  bool titled = o.variant != 1 && v != nullptr && v->subName().empty();
  std::string p =
      "<DIV id=site-nav class=sn-container><P class=sn-back-home><A class=sn-home-link "
      "title=天猫Tmall.com href=" +
      b +
      "/>天猫首页</A></P><P class=sn-login-info>喵，欢迎来天猫 <A class=\"j_UserNick "
      "sn-user-nick\"";
  if (titled) p += Attr("title", nick);
  p += " href=" + b + "/my_taobao.htm>" + Escape(nick);
  // The member part is appended whatever the variant, whenever a sub-name exists.
  if (v != nullptr && !v->subName().empty())
    p += "<SPAN class=sn-sub-nick>:" + Escape(v->subName()) + "</SPAN>";
  p += "</A></P></DIV>\r\n<DIV id=page class=tm-order-detail>\r\n";
  p += "<DL class=imfor-detail><DT>订单信息</DT><DD class=imfor-title>";
  // Variant 1 hides the status heading for closed orders. All other cases show it.
  if (!(o.variant == 1 && o.status == 4)) p += "<H3>订单状态：" + StatusDisplay(o.status) + "</H3>";
  p += "<P class=imfor-tips>如有疑问，请联系商家客服。</P></DD></DL>\r\n";
  // Builds one two-cell row of the order information table, with the label on the left.
  auto row = [](const std::string& title, const std::string& data) {
    return "<TR><TD class=trade-dropdown-title>" + title + "</TD><TD class=trade-dropdown-data>" +
           data + "</TD></TR>";
  };
  p += "<UL class=trade-imfor><LI class=\"table-list separate-top\"><TABLE "
       "class=trade-dropdown><TBODY>" +
       row("订单编号：", "<DIV class=\"trade-imfor-dd imfor-short-dd\">" + o.id + "</DIV>") +
       row("成交时间：", FormatStamp(o.dealTime));
  // Pay and ship rows depend on their stamps being set: payTime non-zero and shipped().
  if (o.payTime) p += row("付款时间：", FormatStamp(o.payTime));
  if (o.shipped()) p += row("发货时间：", FormatStamp(o.shipTime));
  p += "</TBODY></TABLE></LI>\r\n";
  std::string other = Escape(o.other);
  std::string otherHtml;
  // Only the buyer's view in variant 1 adds a chat link beside the other party's nick. Every other
  // case gets a titled span.
  if (!o.sold && o.variant == 1) {
    otherHtml = "<SPAN class=short-dd-nick>" + other + "<A class=ww-light href=" + b +
                "/ww.htm>旺旺</A></SPAN>";
  } else {
    otherHtml = "<SPAN class=short-dd-nick" + Attr("title", o.other) + ">" + other + "</SPAN>";
  }
  // The sold flag decides whether the other party is labelled as the buyer or the seller.
  p += std::string("<LI class=table-list><DL><DT>") + (o.sold ? "买家：" : "卖家：") + "</DT><DD>" +
       otherHtml + "</DD></DL></LI>\r\n";
  std::string addrDiv;
  // The three variants wrap the same address text differently: a visible-styled span, a bare span,
  // or no span.
  if (o.variant == 1) {
    addrDiv =
        "<DIV class=address-detail style=\"VISIBILITY: visible\" data-show-address=\"false\"><SPAN "
        "class=addr-text>" +
        addr + "</SPAN></DIV>";
  } else if (o.variant == 2) {
    addrDiv =
        "<DIV class=address-detail data-show-address=\"false\"><SPAN>" + addr + "</SPAN></DIV>";
  } else {
    addrDiv = "<DIV class=address-detail data-show-address=\"false\">" + addr + "</DIV>";
  }
  p += "<LI class=table-list><DL><DT>收货地址：</DT><DD>" + addrDiv + "</DD></DL></LI></UL>\r\n";
  // The logistics panel appears only for shipped physical goods. Attr quotes both data attributes
  // because their names have hyphens.
  if (physicalShipped) {
    p += "<DIV class=logistics-panel><SPAN>物流：</SPAN><SPAN class=logistics-company" +
         Attr("data-company-name", o.courier) + Attr("data-mail-no", o.trackingNo) + ">" +
         o.courier + " 运单号：" + o.trackingNo + "</SPAN></DIV>\r\n";
  }
  // When freight is not numeric, a free-shipping label replaces the amount.
  std::string freight = o.freightNumeric ? Money(o.freightCents) : "包邮";
  p += "<TABLE class=order-total><TBODY><TR><TD class=header-content-logistics><DIV "
       "class=font-high-light>" +
       freight + "</DIV>实付款：<EM>" + Money(o.amountCents()) +
       "</EM></TD></TR></TBODY></TABLE>\r\n";
  p += "<TABLE class=order-items><TBODY><TR><TD class=item-title>" + Escape(o.title) +
       "</TD><TD class=num>" + std::to_string(o.quantity) + "</TD><TD class=price>" +
       Money(o.unitCents) + "</TD></TR></TBODY></TABLE>\r\n</DIV>\r\n";
  return p;
}

// The table row block of one order on a list page.
std::string ListRow(const PageContext& ctx, const Order& o) {
  const std::string& b = ctx.base;
  // The whole URL is escaped once, because the detail path carries a query string, and is placed
  // in a quoted href.
  std::string detail = Escape(b + DetailPath(o));
  // On the sold side the other party is plain buyer text. On the bought side it links to the shop.
  // listText goes into the status link unescaped.
  return "<TABLE class=order-mod><TBODY><TR class=order-hd><TD colspan=4><SPAN class=create-time>" +
         FormatDate(DateOfStamp(o.dealTime)) + "</SPAN> <SPAN class=order-id>订单号: " + o.id +
         "</SPAN> " +
         (o.sold ? "<SPAN class=buyer-nick>" + Escape(o.other) + "</SPAN>"
                 : "<A class=shop-name href=" + b + "/shop.htm>" + Escape(o.other) + "</A>") +
         "</TD></TR><TR class=order-bd><TD class=item><A class=item-title href=" + b +
         "/item.htm>" + Escape(o.title) + "</A></TD><TD class=num>" + std::to_string(o.quantity) +
         "</TD><TD class=amount><STRONG>" + Money(o.amountCents()) +
         "</STRONG></TD><TD class=status><A class=status-link href=\"" + detail + "\">" +
         o.listText + "</A><BR><A class=detail-link href=\"" + detail +
         "\">订单详情</A></TD></TR></TBODY></TABLE>\r\n";
}

}  // namespace

// Replaces only &, <, > and the double quote. The single quote and all non-ASCII bytes pass
// through unchanged, so multibyte text survives byte by byte.
std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The order id is appended raw. ListRow escapes the full URL before using it.
std::string DetailPath(const Order& order) {
  if (order.layout == Layout::Tmall) return "/detail/orderdetail.htm?bizOrderId=" + order.id;
  return "/trade/detail/trade_item_detail.htm?bizOrderId=" + order.id;
}

// Builds the password login form inside Doc, titled with form.title.
std::string LoginPage(const PageContext& ctx, const LoginForm& form) {
  std::string p = "<DIV id=J_LoginBox class=login-box><H2 class=login-title>密码登录</H2>\r\n";
  // The action may come out bare or quoted, depending on Attr's rules.
  p += "<FORM id=J_Form method=post" + Attr("action", form.action) + ">\r\n";
  // The hidden message box is always there; a failed attempt shows it with its text.
  if (form.error.empty()) {
    p += "<DIV style=\"DISPLAY: none\" id=J_Message class=\"login-msg msg\"><P "
         "class=error></P></DIV>\r\n";
  } else {
    p += "<DIV id=J_Message class=\"login-msg msg\"><P class=error>" + Escape(form.error) +
         "</P></DIV>\r\n";
  }
  // One hidden input per entry, in the container's iteration order, with name and value each
  // quoted as Attr decides.
  for (const auto& [name, value] : form.hidden) {
    p += "<INPUT type=hidden" + Attr("name", name) + Attr("value", value) + ">";
  }
  p += "<DIV class=field><LABEL for=TPL_username_1>账户名</LABEL><INPUT id=TPL_username_1 "
       "class=login-text "
       "name=TPL_username maxlength=32";
  // The username is pre-filled only when one was given, so a first visit shows an empty field.
  if (!form.userName.empty()) p += Attr("value", form.userName);
  p += "></DIV>\r\n<DIV class=field><LABEL for=TPL_password_1>登录密码</LABEL><INPUT "
       "id=TPL_password_1 "
       "class=login-text type=password name=TPL_password maxlength=40></DIV>\r\n";
  // The captcha code is placed as text in the span without escaping.
  if (form.captcha) {
    p += "<DIV class=field id=J_CheckCodeField><LABEL for=J_CodeInput>验证码</LABEL><INPUT "
         "id=J_CodeInput "
         "class=login-text name=TPL_checkcode maxlength=4><SPAN id=J_CheckCodeImg "
         "class=check-code>" +
         form.captchaCode + "</SPAN><P class=tip>请输入验证码</P></DIV>\r\n";
  }
  p += "<DIV class=safe-login><INPUT id=J_SafeLoginCheck type=checkbox name=TPL_safelogin "
       "value=1><LABEL "
       "for=J_SafeLoginCheck>安全控件登录</LABEL></DIV>\r\n";
  p += "<DIV class=submit><BUTTON id=J_SubmitStatic class=J_Submit type=submit>登 "
       "录</BUTTON></DIV>\r\n";
  p += "</FORM><DIV class=login-links><A href=" + ctx.base +
       "/member/reg.htm>免费注册</A></DIV></DIV>\r\n";
  return Doc(form.title, p);
}

std::string MyTaobaoPage(const PageContext& ctx) {
  // With no viewer, the welcome line starts with the greeting suffix alone.
  std::string nick = ctx.viewer ? Escape(ctx.viewer->nick()) : "";
  return Doc(
      "我的淘宝",
      SiteNav(ctx) + "<DIV id=page class=mytaobao><H2>我的淘宝</H2><P class=welcome>" + nick +
          "，欢迎回来！</P><UL class=quick-links><LI><A href=" + ctx.base +
          "/trade/itemlist/listBoughtItems.htm>已买到的宝贝</A></LI><LI><A href=" + ctx.base +
          "/trade/itemlist/list_sold_items.htm>已卖出的宝贝</A></LI></UL></DIV>\r\n");
}

// Static page; only the navigation bar varies with the viewer.
std::string PortalPage(const PageContext& ctx) {
  return Doc(
      "淘宝网 - 淘！我喜欢",
      SiteNav(ctx) +
          "<DIV id=page class=portal><H1 class=logo>淘宝网</H1><P class=slogan>淘！我喜欢</P>"
          "</DIV>\r\n");
}

// Static notice page; only the navigation bar varies with the viewer.
std::string Ie6Page(const PageContext& ctx) {
  return Doc(
      "浏览器版本过低",
      SiteNav(ctx) +
          "<DIV id=page class=browser-tip><H2>您的浏览器版本过低</H2><P>淘宝网已不再支持IE6浏览器，"
          "请升级到IE8或以上版本后再访问。</P></DIV>\r\n");
}

// Built once on first call and shared. Eleven entries repeat their code in both strings, and nine
// leave the last string empty. ConsignPage splits the list on whether `code` is empty.
const std::vector<ConsignCourier>& ConsignCouriers() {
  static const std::vector<ConsignCourier> couriers = {
      {"顺丰速运", "SF", "SF"},
      {"中通快递", "ZTO", "ZTO"},
      {"圆通速递", "YTO", "YTO"},
      {"申通快递", "STO", "STO"},
      {"韵达快递", "YUNDA", "YUNDA"},
      {"邮政快递包裹", "POSTB", "POSTB"},
      {"EMS", "EMS", "EMS"},
      {"百世快递", "HTKY", "HTKY"},
      {"天天快递", "TTKDEX", "TTKDEX"},
      {"宅急送", "ZJS", "ZJS"},
      {"极兔速递", "JTSD", "JTSD"},
      {"京东物流", "JD", ""},
      {"德邦快递", "DBL", ""},
      {"优速快递", "UC", ""},
      {"丰网速运", "FWX", ""},
      {"众邮快递", "ZYKD", ""},
      {"安能物流", "ANE", ""},
      {"跨越速运", "KYE", ""},
      {"中通快运", "ZTOKY", ""},
      {"顺心捷达", "SXJD", ""},
  };
  return couriers;
}

ConsignForm ConsignFormOf(const Order& order) {
  unsigned sum = 0;
  // Rolling hash of the id bytes with multiplier 31, wrapping in unsigned arithmetic. For id "12",
  // sum is 49 after '1' and 49*31+50 = 1569 after '2'.
  for (char c : order.id) sum = sum * 31 + static_cast<unsigned char>(c);
  ConsignForm form;
  // The three flags are independent remainders of the same sum. For 1569: mod 2 is 1, so
  // paddedLinks is false; mod 5 is 4, so fallbackOnly is false; mod 3 is 0, so identCode is true.
  form.paddedLinks = sum % 2 == 0;
  form.fallbackOnly = sum % 5 == 1;
  form.identCode = sum % 3 == 0;
  return form;
}

std::string ConsignPage(const PageContext& ctx, const Order& order, const ConsignForm& form) {
  // When set, a space pads both sides of the first two tab labels.
  const std::string pad = form.paddedLinks ? " " : "";
  std::string p = SiteNav(ctx) + "<DIV id=page class=consign><H2>发货</H2>\r\n";
  p += "<DIV class=order-info>订单编号：" + Escape(order.id) + "</DIV>\r\n";
  // The base URL is escaped and quoted here, unlike the bare hrefs in SiteNav.
  p += "<FORM id=orderForm method=post name=orderForm action=\"" + Escape(ctx.base) +
       "/user/consign.htm\">";
  // The trade id is written as a bare attribute value.
  p += "<INPUT type=hidden name=trade_id value=" + Escape(order.id) + ">";
  // These four hidden fields start empty and are filled by the page script just before submit.
  p += "<INPUT id=J_Mode type=hidden name=mode>";
  p += "<INPUT id=J_Code type=hidden name=code>";
  p += "<INPUT id=J_MailNo type=hidden name=mailNo>";
  p += "<INPUT id=J_Company type=hidden name=company>";
  // The visible identification code input has a hidden copy. The script fills the copy only while
  // it is still empty.
  if (form.identCode) {
    p += "<DIV class=ident>识别码：<INPUT id=J_IdentCode class=identcode name=identCode>";
    p += "<INPUT id=J_IdentCodeCopy type=hidden name=identCodeCopy data-role=identcode></DIV>";
  }
  p += "</FORM>\r\n";
  // The first two tabs reveal their panels. showPanel only sets display to block, so a panel stays
  // open once shown.
  p += "<UL class=consign-tabs><LI><A class=tab onclick=\"showPanel('J_Offline');return false;\" "
       "href=\"#\">" +
       pad + "自己联系物流" + pad + "</A></LI>";
  p += "<LI><A class=tab onclick=\"showPanel('J_Other');return false;\" href=\"#\">" + pad +
       "其他物流公司" + pad + "</A></LI>";
  // The third tab does nothing when clicked.
  p += "<LI><A class=tab onclick=\"return false;\" href=\"#\">在线下单</A></LI></UL>\r\n";
  // The offline panel lists couriers that have a code. Each mail number input is named after that
  // code, which is how ship() finds it.
  p += "<DIV id=J_Offline style=\"DISPLAY: none\" class=offline><TABLE>";
  for (const ConsignCourier& c : ConsignCouriers()) {
    if (*c.code == 0) continue;
    const std::string code = c.code;
    p += "<TR><TD>" + Escape(c.name) + "</TD><TD><INPUT id=offlineMailNo" + code +
         " class=mail-no></TD><TD>";
    // In fallback mode, each confirm control is a clickable span rather than a button with the
    // code as its id.
    if (form.fallbackOnly) {
      p += "<SPAN class=courier-ok onclick=\"ship('" + code + "')\">确认</SPAN>";
    } else {
      p += "<BUTTON id=" + code + " class=\"confirm small-btn\" onclick=\"ship('" + code +
           "')\">确认</BUTTON>";
    }
    p += "</TD></TR>";
  }
  p += "</TABLE></DIV>\r\n";
  // The other-company panel lists only couriers with an empty code, using companyId as the option
  // value.
  p += "<DIV id=J_Other style=\"DISPLAY: none\" class=other><SELECT id=logis:LeSelector "
       "name=companyId><OPTION value=\"\" selected>请选择</OPTION>";
  for (const ConsignCourier& c : ConsignCouriers()) {
    if (*c.code != 0) continue;
    p += "<OPTION value=" + std::string(c.companyId) + ">" + Escape(c.name) + "</OPTION>";
  }
  p += "</SELECT><INPUT id=logis:other class=mail-no>";
  p += "<BUTTON class=\"confirm logis:otherConfirm small-btn\">确认</BUTTON></DIV>\r\n";
  // The no-logistics button and the submit-all button never both appear; fallbackOnly picks one of
  // them.
  if (!form.fallbackOnly) {
    p += "<DIV class=no-logis><BUTTON id=logis:noLogis class=\"confirm small-btn\" "
         "onclick=\"shipNone()\">无需物流</BUTTON></DIV>\r\n";
  }
  // onsubmitForm in the script scans every offline mail number input with text. It ships with the
  // last one found and falls back to shipNone when all are empty.
  if (form.fallbackOnly) {
    p += "<DIV class=submit-all><BUTTON class=\"confirm small-btn\" "
         "onclick=onsubmitForm()>确定</BUTTON></DIV>\r\n";
  }
  // The page asks before it submits; its shipping choice is the last one made.
  p += "<SCRIPT>"
       "var chosen=null;"
       "function showPanel(id){document.getElementById(id).style.display='block';}"
       "function setv(id,v){document.getElementById(id).value=v;}"
       "function identCopy(){var i=document.getElementById('J_IdentCode');"
       "var c=document.getElementById('J_IdentCodeCopy');if(i&&c&&c.value==='')c.value=i.value;}"
       "function ask(){identCopy();"
       "if(confirm('确认要发货吗？')){document.orderForm.submit();}}"
       "function submitWithQuestion(){" +
       (form.lateMs > 0 ? "setTimeout(ask," + std::to_string(form.lateMs) + ");" : "ask();") +
       "}"
       "function ship(code){setv('J_Mode','own');setv('J_Code',code);"
       "setv('J_MailNo',document.getElementById('offlineMailNo'+code).value);"
       "chosen=code;submitWithQuestion();}"
       "function shipNone(){setv('J_Mode','none');chosen='none';submitWithQuestion();}"
       "function shipOther(){setv('J_Mode','other');"
       "setv('J_Company',document.getElementById('logis:LeSelector').value);"
       "setv('J_MailNo',document.getElementById('logis:other').value);chosen='other';"
       "submitWithQuestion();}"
       "function onsubmitForm(){"
       "var filled=null;var inputs=document.querySelectorAll('input.mail-no');"
       "for(var i=0;i<inputs.length;i++){if(inputs[i].id.indexOf('offlineMailNo')===0&&"
       "inputs[i].value!==''){filled=inputs[i].id.substring(13);}}"
       "if(filled){ship(filled);}else{shipNone();}}"
       "var oc=document.getElementsByTagName('button');"
       "for(var k=0;k<oc.length;k++){if(oc[k].className==='confirm logis:otherConfirm small-btn')"
       "oc[k].addEventListener('click',shipOther);}"
       "</SCRIPT>";
  // In the script, ship, shipNone and shipOther each fill the hidden mode, code, mail number and
  // company fields, then call submitWithQuestion. With lateMs above zero the confirm dialog waits
  // that many milliseconds. substring(13) strips the 13-character "offlineMailNo" prefix to
  // recover the courier code. The other-company button is wired by matching its exact class
  // string.
  p += "</DIV>\r\n";
  return Doc("淘宝网 - 发货", p);
}

// Three outcomes: shipped with the success text, shipped with a pending notice, or failed with the
// escaped refusal text.
std::string ConsignResultPage(const PageContext& ctx, bool shipped, const std::string& refusal,
                              bool withSuccessText) {
  std::string p = SiteNav(ctx) + "<DIV id=page class=consign-result>";
  // `refusal` is read only when shipped is false.
  if (shipped && withSuccessText) {
    p += "<H2 class=success>恭喜您，操作成功</H2><P>发货信息已提交，买家将收到发货通知。</P>";
  } else if (shipped) {
    p += "<H2>请求已提交</H2><P>处理结果请稍后在已卖出的宝贝中查看。</P>";
  } else {
    p += "<H2 class=error>发货失败</H2><P>" + Escape(refusal) + "</P>";
  }
  p += "</DIV>\r\n";
  return Doc("淘宝网 - 发货结果", p);
}

// The title is escaped twice in effect: once by Doc for the head and once here for the heading.
std::string MessagePage(const PageContext& ctx, const std::string& title, const std::string& text) {
  return Doc(title, SiteNav(ctx) + "<DIV id=page class=message><H2>" + Escape(title) + "</H2><P>" +
                        Escape(text) + "</P></DIV>\r\n");
}

// Renders the bought list. The pager is optional, and its links rebuild the query with page
// parameters.
std::string BoughtListPage(const PageContext& ctx, const ListPage& list) {
  const std::string& b = ctx.base;
  std::string p = SiteNav(ctx) + "<DIV id=J_BoughtList class=bought-list><H2>已买到的宝贝</H2>\r\n";
  // An empty list still gets the pager below unless `pager` is off.
  if (list.rows.empty()) p += "<DIV class=empty-result>没有符合条件的宝贝</DIV>\r\n";
  for (const Order* o : list.rows) p += ListRow(ctx, *o);
  // Page 1 links use the bare query. Later pages append parameters; for page 3 that is
  // "&prePageNo=2&clickMore=0&pageNum=3".
  auto pageLink = [&](int page) {
    std::string q = list.query;
    if (page > 1)
      q +=
          "&prePageNo=" + std::to_string(page - 1) + "&clickMore=0&pageNum=" + std::to_string(page);
    return "\"" + Escape(b + "/trade/itemlist/listBoughtItems.htm?" + q) + "\"";
  };
  // Without a pager, the list div closes here and no arrows are drawn.
  if (!list.pager) return Doc("已买到的宝贝", p + "</DIV>\r\n");
  p += "<DIV class=pagination><UL class=pagination-list><LI class=prev>";
  if (list.page > 1) {
    p += "<A class=\"paging-arrow paging-arrow-left\" href=" + pageLink(list.page - 1) +
         ">上一页</A>";
  } else {
    p += "<SPAN class=\"paging-arrow paging-arrow-left-grey\">上一页</SPAN>";
  }
  p += "</LI>";
  // Page numbers are drawn only when rows exist, but both arrows still appear.
  if (!list.rows.empty()) {
    // The window starts two pages before the current one and holds at most five numbers. Page 7 of
    // 10 shows 5 to 9, and page 10 of 10 shows only 8 to 10, because `from` is not pulled back
    // near the end.
    int from = std::max(1, list.page - 2), to = std::min(list.pages, from + 4);
    for (int i = from; i <= to; ++i) {
      if (i == list.page) {
        p += "<LI class=\"item active\">" + std::to_string(i) + "</LI>";
      } else {
        p += "<LI class=item><A href=" + pageLink(i) + ">" + std::to_string(i) + "</A></LI>";
      }
    }
  }
  p += "<LI class=next>";
  // The next arrow is a link only while a later page exists. Otherwise it is a grey span.
  if (list.page < list.pages) {
    p += "<A class=\"paging-arrow paging-arrow-right\" href=" + pageLink(list.page + 1) +
         ">下一页</A>";
  } else {
    p += "<SPAN class=\"paging-arrow paging-arrow-right-grey\">下一页</SPAN>";
  }
  p += "</LI></UL></DIV></DIV>\r\n";
  return Doc("已买到的宝贝", p);
}

// Renders the sold list. An empty result returns early with no pager, and page links point to "#".
std::string SoldListPage(const PageContext& ctx, const ListPage& list) {
  std::string p = SiteNav(ctx) + "<DIV id=J_SoldList class=sold-list><H2>已卖出的宝贝</H2>\r\n";
  if (list.rows.empty()) {
    p += "<DIV class=no-result>没有符合条件的宝贝</DIV></DIV>\r\n";
    return Doc("已卖出的宝贝", p);
  }
  for (const Order* o : list.rows) p += ListRow(ctx, *o);
  p += "<DIV class=pagination><UL class=pager><LI class=prev-page>";
  p += list.page > 1 ? "<A class=page-prev href=#>上一页</A>"
                     : "<SPAN class=page-prev>上一页</SPAN>";
  p += "</LI>";
  // Uses the same five-number window as the bought list.
  int from = std::max(1, list.page - 2), to = std::min(list.pages, from + 4);
  // `pageNumbers` sits in the loop condition, so when it is false no numbers are emitted at all.
  for (int i = from; list.pageNumbers && i <= to; ++i) {
    p += (i == list.page ? "<LI class=\"item current\">" : "<LI class=item>") + std::to_string(i) +
         "</LI>";
  }
  // Long results offer more page numbers; the offer stays on every page, the last one included.
  if (list.pages > 5) p += "<LI class=more><A class=more-pages href=#>显示更多页码</A></LI>";
  // The next arrow is active only while page < pages. On the last page it becomes a disabled span.
  p += "<LI class=next-page>";
  p += list.page < list.pages ? "<A class=page-next href=#>下一页</A>"
                              : "<SPAN class=disabled>下一页</SPAN>";
  p += "</LI></UL></DIV></DIV>\r\n";
  return Doc("已卖出的宝贝", p);
}

// The Tmall layout is checked first, so it serves both sides. Only ordinary orders split on the
// sold flag.
std::string DetailPage(const PageContext& ctx, const Order& order, bool addressLoading) {
  std::string body;
  std::string title;
  if (order.layout == Layout::Tmall) {
    body = Tmall(ctx, order, addressLoading);
    title = "订单详情-天猫Tmall.com";
  } else if (order.sold) {
    body = SoldTaobao(ctx, order, addressLoading);
    title = "交易详情";
  } else {
    body = BoughtTaobao(ctx, order, addressLoading);
    title = "交易详情";
  }
  return Doc(title, body);
}

// Only nick and appKey are escaped; the two tokens are inserted as given. The expiry shown is
// always 86400.
std::string OAuthTokenPage(const PageContext& ctx, const std::string& nick,
                           const std::string& appKey, const std::string& accessToken,
                           const std::string& refreshToken) {
  std::string p =
      SiteNav(ctx) + "<DIV id=page class=oauth-result><H2>授权成功</H2><P>请复制以下授权信息：</P>";
  p += "<DL class=token-list><DT>taobao_user_nick：</DT><DD id=J_UserNick>" + Escape(nick) +
       "</DD><DT>appkey：</DT><DD id=J_AppKey>" + Escape(appKey) +
       "</DD><DT>access_token(session)：</DT><DD id=J_AccessToken>" + accessToken +
       "</DD><DT>refresh_token：</DT><DD id=J_RefreshToken>" + refreshToken +
       "</DD><DT>expires_in：</DT><DD>86400</DD></DL></DIV>\r\n";
  return Doc("授权结果", p);
}

// Fixed text. Each line ends with CRLF.
std::string TipsText() {
  return "欢迎使用Dovecart批量发货助手！当前连接的是本地模拟市场，订单数据均为模拟生成。\r\n"
         "小贴士：先登录买家账号下载已买到的宝贝，再登录卖家账号下载已卖出的宝贝，最后开始批量发货"
         "。\r\n"
         "模拟市场的演示账号见 tools/marketsim/README.md。\r\n";
}

}  // namespace marketsim
