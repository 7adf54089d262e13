#pragma once

// The simulated marketplace's data: accounts, supplier orders (bought side) and customer orders
// (sold side), generated from a seed. Everything here is UTF-8 and free of any HTTP.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace marketsim {

// A calendar day.
struct Date {
  int year = 0, month = 0, day = 0;
};
// Days since 1970-01-01 and back.
std::int64_t DaysFromCivil(const Date& date);
Date CivilFromDays(std::int64_t days);
// "yyyy-mm-dd"; false when the text is no such date.
std::string FormatDate(const Date& date);
bool ParseDate(const std::string& text, Date& date);
// The local calendar day of the machine.
Date LocalToday();

// A moment as seconds since 1970-01-01 00:00:00 of the marketplace's clock (no time zone).
using Stamp = std::int64_t;
std::string FormatStamp(Stamp stamp);  // "yyyy-mm-dd hh:nn:ss"
Date DateOfStamp(Stamp stamp);

struct Account {
  std::string name;      // sign-in name; a sub-account reads "shop:member"
  std::string password;  // in clear: the marketplace checks it
  bool seller = false;
  // The member nick shown on pages: the name up to its first ":".
  std::string nick() const;
  // The sub-account part after the first ":", empty for a main account.
  std::string subName() const;
};

enum class Layout { Taobao, Tmall };

// How the receiver line is written on the detail page.
enum class AddressForm {
  Comma5,  // name，mobile，phone，region street，zip (phone may be empty)
  Comma4,  // name，mobile，region street，zip
  Blank3,  // name mobile regionstreet
  TmallLong  // name，mobile，phone，中国大陆，province，city，district，street，zip, or with the
             // country code first when the mobile is not eleven digits (see RenderAddress)
};

struct Receiver {
  std::string name, mobile, phone;  // mobile may read "86-1xxxxxxxxxx"; phone may be empty
  std::string province, city, district, street, zip;
};

// What a correct reading of the order's detail page gives (the columns of the order tables).
struct Expected {
  int doctype = 0;         // 0 ordinary page, 1 Tmall page
  std::string nick;        // bought side: the buyer; sold side: the customer
  std::string statusText;  // the status text as the page states it ("" when the page states none)
  int statusCode = 0;      // the order's trade status code 1..5
  std::string bizOrderId;
  std::string dealTime;    // "yyyy-mm-dd hh:nn:ss"
  std::string amount;      // "123.45"
  std::string freight;     // "12.00", or "0.00" when the page gives no number
  std::string shipTime;    // "" when not shipped
  std::string shipMethod;  // "快递", "虚拟物品" or ""
  std::string courier;
  std::string trackingNo;
  std::string addr;        // the receiver line as the page shows it
  std::string sellerNick;  // bought side: the supplier; sold side: the shop
  std::string receiverName, receiverMobile, receiverPhone;
};

struct Order {
  std::string id;     // the marketplace's order number (19 digits)
  bool sold = false;  // false: a supplier order of a buyer; true: a customer order of a shop
  std::string owner;  // nick of the account whose list holds it (buyer or shop)
  std::string other;  // bought: the supplier shop; sold: the customer
  int status = 0;  // 1 卖家已发货, 2 买家已付款, 3 等待买家付款, 4 交易关闭, 5 交易成功
  std::string listText;                           // the status link text on the list page
  Stamp dealTime = 0, payTime = 0, shipTime = 0;  // 0 = none
  std::string title;
  int quantity = 1;
  std::int64_t unitCents = 0, freightCents = 0;
  bool freightNumeric = true;  // false: the page writes "包邮" instead of a number (Tmall only)
  bool virtualGoods = false;
  std::string courier, trackingNo;  // empty when not shipped or virtual
  Receiver receiver;
  AddressForm form = AddressForm::Comma5;
  Layout layout = Layout::Taobao;
  int variant = 0;      // which of the page's marker forms it carries (0, 1 or 2)
  std::string matchId;  // the order on the other side with the same receiver ("" = none)
  Expected expect;

  std::int64_t amountCents() const { return unitCents * quantity + freightCents; }
  bool shipped() const { return shipTime != 0; }
};

struct Market {
  std::uint64_t seed = 0;
  Date today;
  int days = 0;
  std::vector<Account> accounts;
  std::vector<Order> orders;  // newest deal time first
  std::map<std::string, std::size_t> byId;

  const Order* find(const std::string& id) const;
  const Account* findAccount(const std::string& name) const;
};

// The data of one seed: the same seed, days and day give the same market, byte for byte.
Market GenerateMarket(std::uint64_t seed, int days, const Date& today);

// The receiver line of an order as its detail page shows it.
std::string RenderAddress(const Order& order);
// Money as "123.45".
std::string Money(std::int64_t cents);
// The status display texts of codes 1..5 ("未知" otherwise).
std::string StatusDisplay(int code);
// The list-page key of a code ("SEND", "PAID", ...), and whether a key admits a code ("ALL"
// admits every one; an unknown key admits none).
std::string StatusKey(int code);
bool KeyAdmits(const std::string& key, int code);

// Access and refresh tokens the OAuth page gives a shop for an application key.
std::string AccessToken(const Market& market, const std::string& nick, const std::string& appKey);
std::string RefreshToken(const Market& market, const std::string& nick, const std::string& appKey);

}  // namespace marketsim
