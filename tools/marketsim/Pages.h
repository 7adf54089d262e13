#pragma once

// The marketplace's pages as UTF-8 markup. The markup is written the way the old browser
// control serialised a page body (upper-case tag names, attribute values bare unless they hold
// a blank or one of " ' = < > `, names with "-" always quoted, style as "NAME: value"), so the
// body's serialisation holds the very markers the order download searches for.

#include <string>
#include <vector>

#include "Data.h"

namespace marketsim {

// Who is looking, and under which base address ("http://host:port") the page is served.
struct PageContext {
  std::string base;
  const Account* viewer = nullptr;  // nullptr when nobody is signed in
};

struct LoginForm {
  std::string action = "/member/login.jhtml";  // where the form posts (path and query)
  std::string error;                           // shown in the message box when not empty
  std::string userName;                        // filled in again after a failed attempt
  bool captcha = false;                        // the picture-code field and its prompt
  std::string captchaCode;                     // the code the "picture" shows
  std::string title = "淘宝网 - 淘！我喜欢";
  std::vector<std::pair<std::string, std::string>> hidden;  // extra hidden fields
};
std::string LoginPage(const PageContext& ctx, const LoginForm& form);
std::string MyTaobaoPage(const PageContext& ctx);
std::string PortalPage(const PageContext& ctx);
std::string Ie6Page(const PageContext& ctx);
std::string MessagePage(const PageContext& ctx, const std::string& title, const std::string& text);

// One page of an order list.
struct ListPage {
  std::vector<const Order*> rows;
  int page = 1;             // the page shown (1-based)
  int pages = 1;            // pages of the whole result
  int total = 0;            // orders of the whole result
  bool pastEnd = false;     // sold list asked beyond its last page
  std::string query;        // the bought list's query without its paging part (for the page links)
  bool pager = true;        // bought list: the pager under the rows
  bool pageNumbers = true;  // sold list: the pager's page-number items between its arrows
};
std::string BoughtListPage(const PageContext& ctx, const ListPage& list);
std::string SoldListPage(const PageContext& ctx, const ListPage& list);

// The detail page of an order in its layout; `addressLoading` writes "正在加载中" in place of
// the receiver line, as the page did while its address script had not run.
std::string DetailPage(const PageContext& ctx, const Order& order, bool addressLoading);
// "/trade/detail/trade_item_detail.htm?bizOrderId=..." or the Tmall "/detail/orderdetail.htm?..."
std::string DetailPath(const Order& order);

std::string OAuthTokenPage(const PageContext& ctx, const std::string& nick,
                           const std::string& appKey, const std::string& accessToken,
                           const std::string& refreshToken);

// A courier of the consign page: `code` names its own button ("" for the couriers of the
// drop-down), `companyId` is the drop-down's option value.
struct ConsignCourier {
  const char* name;
  const char* companyId;
  const char* code;
};
// The couriers the consign page knows: the big networks with buttons of their own, the others in
// the drop-down "logis:LeSelector".
const std::vector<ConsignCourier>& ConsignCouriers();
// How an order's consign page is written (spread over the orders by their number).
struct ConsignForm {
  bool paddedLinks = false;   // the link texts carry surrounding blanks
  bool fallbackOnly = false;  // no submit element with the courier's code; "确定" instead
  bool identCode = false;     // two identification-code inputs
  int lateMs = 0;             // the submission starts this long after the click
};
ConsignForm ConsignFormOf(const Order& order);
// "/user/consign.htm?trade_id=": the form that ships an order.
std::string ConsignPage(const PageContext& ctx, const Order& order, const ConsignForm& form);
// The answer to a submitted consign form.
std::string ConsignResultPage(const PageContext& ctx, bool shipped, const std::string& refusal,
                              bool withSuccessText);
// The maker's tips text: a few lines, CR LF ended.
std::string TipsText();

// Text escaped for element content or a quoted attribute value.
std::string Escape(const std::string& text);

}  // namespace marketsim
