#pragma once

// Reading an order detail page: the page's body markup in the old browser's serialisation (upper-
// case tags, bare attribute values, see web/Browser.h) is cut by fixed text markers into the order
// record that the download stores. Pure: no window, no database.

#include <optional>
#include <string>
#include <string_view>

#include "common/Side.h"

namespace dovecart {

// What the download does with a page.
enum class DetailOutcome {
  CannotDisplay,  // the browser's own error page (the download knows it from the browser's load
                  // state; the parser never gives it): retry while the budget lasts
  SessionLost,    // no order number: sign in again, then fetch the same address
  StillLoading,   // the receiver line had not loaded: fetch the same address again
  Fields,         // an order: check for a duplicate, then store it
};

// The fields as cut from the page (texts exactly as read; the memo line shows these).
struct OrderDetail {
  int doctype = 0;  // 0 ordinary page, 1 Tmall page
  std::string nick;
  std::string statusText;
  std::string bizOrderId;
  std::string dealTime;
  std::string amount;
  std::string freight;
  std::string consignTime;
  std::string logisticsType;
  std::string logisticsCompany;
  std::string logisticsId;
  std::string addr;
  std::string sellerNick;
  std::string receiverName;
  std::string receiverMobile;
  std::string receiverPhone;
};

// The record as it is bound into the insert: dashes emptied, the status as its code, dates
// normalised ("yyyy-mm-dd hh:nn:ss", nothing for an empty text) and money as numbers.
struct OrderValues {
  int doctype = 0;
  std::string nick;
  int tradeStatus = -1;
  std::string bizOrderId;
  std::optional<std::string> dealtime;
  double realPrice = 0;
  double postFee = 0;
  std::optional<std::string> consignTime;
  std::string logisticsType;
  std::string logisticsCompany;
  std::string logisticsId;
  std::string addr;
  std::string sellerNick;
  std::string receiverName;
  std::string receiverMobile;
  std::string receiverPhone;
};

struct DetailResult {
  DetailOutcome outcome = DetailOutcome::SessionLost;
  OrderDetail page;  // empty for CannotDisplay
  // Outcome Fields only: the values to bind, or, when a value cannot be stored (an amount that is
  // not a plain number, a date that does not read as one), the message naming it. The page
  // texts never go into the statement's text.
  OrderValues values;
  std::string valueError;
};

// The Tmall storefront's marker: "title=天猫" followed by its domain name.
inline constexpr std::string_view kTmallPageMarker = "title=天猫Tmall.com";

// Reads one detail page. `side` is the download's side (none: the nicks are not read);
// `buyerPicker` and `sellerPicker` are the account pickers' texts, the nick fallback of each side.
// Never throws on any markup.
DetailResult ParseOrderDetail(std::string_view markup, std::optional<Side> side,
                              std::string_view buyerPicker, std::string_view sellerPicker);

// The diagnostics line of one page: every field, labelled, each followed by "|".
std::string DetailMemoLine(const OrderDetail& page);

}  // namespace dovecart
