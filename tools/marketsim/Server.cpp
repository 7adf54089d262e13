#include "Server.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "Pages.h"
#include "common/Gbk.h"
#include "store/Schema.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace marketsim {

namespace {

// The cookie name that SessionToken looks for and that SetSessionCookie and Logout write, so
// changing it here changes all three together.
constexpr const char* kSessionCookie = "cookie2";
// The only value SignInPost accepts in TPL_checkcode, after trimming, while the captcha switch is
// on; ServeLogin passes the same string to the page as the code its picture shows.
constexpr const char* kCaptchaCode = "8K3M";
// Cap on state.served: RecordServed and Drop each erase the oldest entry once the list grows past
// this size, so a long run keeps only its latest 5000 requests.
constexpr std::size_t kServedKept = 5000;
// Quota subtracts from this the number of recorded API calls whose shop matches the asked nick;
// for example, 3 recorded calls give "99997".
constexpr long long kMonthlyApiCalls = 100000;  // a shop's open-platform calls a month

// Strips blanks, tabs, CR and LF at both ends. An empty or all-blank string returns "" because
// find_first_not_of then gives npos.
std::string Trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Accepts only a string that std::stoi consumes completely. "12" gives 12, and " 12" does too,
// because stoi skips leading blanks. "12a", "12 ", "" and out-of-range numbers give the fallback,
// either because `used` stops short or because stoi throws.
int ToInt(const std::string& s, int fallback) {
  try {
    std::size_t used = 0;
    int v = std::stoi(s, &used);
    return used == s.size() ? v : fallback;
  } catch (...) {
    return fallback;
  }
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Percent-encodes every byte outside letters, digits and "-_.~", using upper-case hex. A blank
// becomes "%20", and each byte of a multibyte character is encoded on its own, for example three
// %XX groups for a three-byte UTF-8 character.
std::string UrlEncode(const std::string& text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // c >> 4 selects the high nibble and c & 15 the low one; each indexes kHex.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Form fields arrive in the page's code page; anything that is no GBK is kept as it came.
std::string FormValue(const httplib::Request& req, const char* name) {
  std::string raw = req.get_param_value(name);
  try {
    return dovecart::GbkToUtf8(raw);
  } catch (const dovecart::GbkError&) {
    return raw;
  }
}

// Pages are built in UTF-8 and converted to GBK only here, with a content type that names GBK. The
// status argument lets error pages (400, 502 and injected codes) use the same markup.
void SendHtml(httplib::Response& res, const std::string& utf8, int status = 200) {
  res.status = status;
  res.set_content(dovecart::Utf8ToGbk(utf8), "text/html; charset=gbk");
}

// Control-path answers stay in UTF-8 without conversion, unlike the GBK pages.
void SendJson(httplib::Response& res, const std::string& json) {
  res.status = 200;
  res.set_content(json, "application/json; charset=utf-8");
}

// Ends the connection a request came on without an answer, as a failing network would: the
// client sees the connection close before any byte of a response.
void DropConnection(const httplib::Request& req) {
#ifndef _WIN32
  // The library does not hand out the request's socket. The loop therefore scans descriptors from
  // 3 upward for the one whose peer port equals req.remote_port and whose local port equals
  // req.local_port, so it picks this request's connection and not another client's.
  for (int fd = 3; fd < 65536; ++fd) {
    sockaddr_in peer{}, self{};
    socklen_t peerLen = sizeof peer, selfLen = sizeof self;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) {
      // Closed descriptors below 1024 are skipped, since gaps there are common. Past 1024 the
      // first closed one ends the scan, so the loop does not walk all 65536 numbers.
      if (errno == EBADF && fd > 1024) break;
      continue;
    }
    // Only IPv4 peers are compared, which matches Start binding 127.0.0.1.
    if (peer.sin_family != AF_INET || ntohs(peer.sin_port) != req.remote_port) continue;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLen) != 0) continue;
    if (ntohs(self.sin_port) != req.local_port) continue;
    // With linger on and a zero timeout, the library's later close of this socket resets the
    // connection instead of ending it gracefully. shutdown already stops both directions, so
    // nothing the handler writes afterwards reaches the client.
    linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    shutdown(fd, SHUT_RDWR);
    return;
  }
#else
  (void)req;
#endif
}

}  // namespace

struct Simulator::Impl {
  // A year of 0 in Options::today means the market is generated for the local date. tokenRng is
  // seeded from random_device, so session tokens differ between runs. Install registers every
  // route here, before Start binds.
  explicit Impl(const Options& o)
      : options(o),
        market(GenerateMarket(o.seed, o.days, o.today.year == 0 ? LocalToday() : o.today)),
        tokenRng(std::random_device{}()) {
    Install();
  }

  Options options;
  // Const after construction, so handlers read orders and accounts without taking mu; only the
  // members after this one change while the server runs.
  const Market market;
  // Mutable so that const members such as Current can lock it. It guards faults, state, sessions,
  // the release strings, tokenRng and stopping. It is not recursive, so a method that takes it
  // must not call another that takes it while still holding it.
  mutable std::mutex mu;
  Faults faults;
  State state;
  // Tokens are the 32 hex digits from NewSession. Logout erases one, while the expiry switch,
  // ResetAll and Reset clear them all.
  std::map<std::string, std::string> sessions;  // cookie value -> account name
  std::string releaseFile, releaseSignature;    // the maker's download and its signature
  std::string releaseVersion;  // announced after a reset when a release was given (SetRelease)
  std::mt19937_64 tokenRng;
  // The library listens with a backlog of 5; a load test's fifty clients at once need more.
  struct Listener : httplib::Server {
    // A second listen call on the bound socket sets its queue length to 1024. svr_sock_ is the
    // library's protected member, reached through this subclass. Start calls this after binding
    // and before listen_after_bind.
    void RaiseBacklog() { ::listen(svr_sock_, 1024); }
  };
  Listener server;
  std::thread thread;
  // Stays 0 until Start binds; Base falls back to it when a request carries no Host header.
  int port = 0;
  // Raised by Stop so that ConsignGet's hang and WaitUnlessStopping end early instead of holding
  // worker threads while the server shuts down.
  bool stopping = false;  // under mu

  void Install();
  // Install's own handlers: what every request goes through, and the small pages and the control
  // path that need no page of Pages.cpp.
  httplib::Server::HandlerResponse PreRoute(const httplib::Request& req, httplib::Response& res);
  httplib::Server::HandlerResponse NotFound(const httplib::Request& req, httplib::Response& res);
  void RecordServed(const httplib::Request& req, const httplib::Response& res);
  void LoginGet(const httplib::Request& req, httplib::Response& res);
  void Logout(const httplib::Request& req, httplib::Response& res);
  void MyTaobao(const httplib::Request& req, httplib::Response& res);
  void Ie6(const httplib::Request& req, httplib::Response& res);
  void Portal(const httplib::Request& req, httplib::Response& res);
  void AuthorizeGet(const httplib::Request& req, httplib::Response& res);
  void AuthorizePost(const httplib::Request& req, httplib::Response& res);
  void Tips(const httplib::Request& req, httplib::Response& res);
  void VersionInfo(const httplib::Request& req, httplib::Response& res);
  void ReleaseProgram(const httplib::Request& req, httplib::Response& res);
  void ReleaseSignature(const httplib::Request& req, httplib::Response& res);
  void ReadState(const httplib::Request& req, httplib::Response& res);
  void SetFaults(const httplib::Request& req, httplib::Response& res);
  void ResetAll(const httplib::Request& req, httplib::Response& res);
  void ListOrders(const httplib::Request& req, httplib::Response& res);
  void ListAccounts(const httplib::Request& req, httplib::Response& res);
  void ShipByHand(const httplib::Request& req, httplib::Response& res);
  void PutRelease(const httplib::Request& req, httplib::Response& res);

  std::string Base(const httplib::Request& req) const {
    std::string host = req.get_header_value("Host");
    if (host.empty()) host = "127.0.0.1:" + std::to_string(port);
    return "http://" + host;
  }

  // Walks every Cookie header and each ';'-separated part, and returns the value of the first part
  // that starts with "cookie2=". A bare "cookie2=" returns "", which Viewer treats as signed out.
  std::string SessionToken(const httplib::Request& req) const {
    for (std::size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
      std::string header = req.get_header_value("Cookie", i);
      std::size_t from = 0;
      // The `<=` lets an empty part after a trailing ';' be looked at once; the break on npos ends
      // the walk otherwise.
      while (from <= header.size()) {
        auto end = header.find(';', from);
        std::string part =
            Trim(header.substr(from, end == std::string::npos ? std::string::npos : end - from));
        std::string prefix = std::string(kSessionCookie) + "=";
        // rfind with position 0 is a starts-with test on the trimmed part, so a cookie called
        // "xcookie2" does not match.
        if (part.rfind(prefix, 0) == 0) return part.substr(prefix.size());
        if (end == std::string::npos) break;
        from = end + 1;
      }
    }
    return {};
  }

  // The signed-in account of a page request, counting the request against a pending expiry.
  const Account* Viewer(const httplib::Request& req) {
    std::string token = SessionToken(req);
    std::lock_guard<std::mutex> lock(mu);
    auto it = sessions.find(token);
    if (token.empty() || it == sessions.end()) return nullptr;
    // expireAfter counts the signed-in page requests left before sessions expire. At 0 it clears
    // every session, not only this viewer's, and sets -1 so it fires once; a positive value is
    // decremented per request; -1 disables it. For example, expire_after=2 lets two requests
    // through, and the third finds 0 and is signed out.
    if (faults.expireAfter == 0) {
      sessions.clear();
      faults.expireAfter = -1;
      return nullptr;
    }
    if (faults.expireAfter > 0) --faults.expireAfter;
    return market.findAccount(it->second);
  }

  // Two 64-bit draws printed as 16 hex digits each make a 32-character token, and the 40-byte
  // buffer holds it with its terminator. The draws happen under mu because tokenRng is shared
  // between worker threads.
  std::string NewSession(const Account& account) {
    char buf[40];
    std::lock_guard<std::mutex> lock(mu);
    std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(tokenRng()),
                  static_cast<unsigned long long>(tokenRng()));
    sessions[buf] = account.name;
    return buf;
  }

  void SetSessionCookie(httplib::Response& res, const std::string& token) {
    // Path=/ makes every route see the cookie. Without Max-Age or Expires it lasts as long as the
    // browser session.
    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + token + "; Path=/; HttpOnly");
  }

  void RedirectToLogin(const httplib::Request& req, httplib::Response& res) {
    res.set_redirect(Base(req) + "/member/login.jhtml");
  }

  // Every attempt, failed or not, is appended in order with where it came from: "login" for the
  // sign-in form, "oauth" for the authorization page.
  void RecordSignIn(const std::string& user, bool ok, const char* where) {
    std::lock_guard<std::mutex> lock(mu);
    state.signIns.push_back({user, ok, where});
  }

  // The name is trimmed before lookup but the password is compared exactly, so "alice " signs in
  // as "alice" while a password with a trailing blank fails.
  const Account* CheckPassword(const std::string& user, const std::string& password) const {
    const Account* a = market.findAccount(Trim(user));
    return (a != nullptr && a->password == password) ? a : nullptr;
  }

  void ServeLogin(const httplib::Request& req, httplib::Response& res, const std::string& error,
                  const std::string& userName) {
    LoginForm form;
    // The request target keeps its query, so a failed attempt posts again to the same address with
    // the same query.
    form.action = req.target;
    form.error = error;
    form.userName = userName;
    {
      std::lock_guard<std::mutex> lock(mu);
      form.captcha = faults.captcha;
    }
    form.captchaCode = kCaptchaCode;
    SendHtml(res, LoginPage({Base(req), nullptr}, form));
  }

  void SignInPost(const httplib::Request& req, httplib::Response& res) {
    std::string user = FormValue(req, "TPL_username");
    std::string password = FormValue(req, "TPL_password");
    // The three switches are copied under mu once, so the rest of the handler works on one
    // consistent snapshot without holding the lock.
    bool captcha, ie6, portal;
    {
      std::lock_guard<std::mutex> lock(mu);
      captcha = faults.captcha;
      ie6 = faults.landing == "ie6";
      portal = faults.landing == "portal";
    }
    // The captcha is checked before the password, so a wrong code is refused, and recorded as a
    // failed sign-in, even when the password is right.
    if (captcha && Trim(FormValue(req, "TPL_checkcode")) != kCaptchaCode) {
      RecordSignIn(Trim(user), false, "login");
      ServeLogin(req, res, "请输入验证码", user);
      return;
    }
    const Account* account = CheckPassword(user, password);
    RecordSignIn(Trim(user), account != nullptr, "login");
    if (account == nullptr) {
      ServeLogin(req, res, "您输入的密码和账户名不匹配，请重新输入。", user);
      return;
    }
    // The ie6 landing redirects before any session is made, so even a correct password leaves the
    // client signed out on that page.
    if (ie6) {
      res.set_redirect(Base(req) + "/ie6.htm");
      return;
    }
    // A session exists only after every check has passed; both the portal and the personal-page
    // landings carry the cookie.
    SetSessionCookie(res, NewSession(*account));
    if (portal) {
      res.set_redirect(Base(req) + "/?style=mini&c_isScure=true&quicklogin=true&oslanguage=zh-CN");
    } else {
      res.set_redirect(Base(req) + "/my_taobao.htm");
    }
  }

  // The orders of one list request: the viewer's side, the day range and the status key.
  std::vector<Order> Select(const httplib::Request& req, const Account& viewer, bool sold) {
    // Missing or unparsable day bounds leave the range open at that end. A begin date starts at
    // 00:00:00 of its day and an end date stops at 23:59:59, in seconds on the DaysFromCivil day
    // count.
    Date begin, end;
    bool hasBegin = ParseDate(req.get_param_value("bizOrderTimeBegin"), begin);
    bool hasEnd = ParseDate(req.get_param_value("bizOrderTimeEnd"), end);
    Stamp from = hasBegin ? DaysFromCivil(begin) * 86400 : INT64_MIN;
    Stamp to = hasEnd ? DaysFromCivil(end) * 86400 + 86399 : INT64_MAX;
    // Only the sold list refines the bounds by hour and minute, each clamped (0–23, 0–59).
    // Unparsable values default to 00:00 for the start and 23:59 for the end. For example,
    // bizOrderHourEnd=17 with MinEnd=30 ends the range at 17:30:59 of the end day.
    if (sold) {
      if (hasBegin) {
        from += std::clamp(ToInt(req.get_param_value("bizOrderHourBegin"), 0), 0, 23) * 3600 +
                std::clamp(ToInt(req.get_param_value("bizOrderMinBegin"), 0), 0, 59) * 60;
      }
      if (hasEnd) {
        to = DaysFromCivil(end) * 86400 +
             std::clamp(ToInt(req.get_param_value("bizOrderHourEnd"), 23), 0, 23) * 3600 +
             std::clamp(ToInt(req.get_param_value("bizOrderMinEnd"), 59), 0, 59) * 60 + 59;
      }
    }
    // A missing auctionStatus means "ALL"; a present but empty one is passed to KeyAdmits as "".
    std::string key = req.has_param("auctionStatus") ? req.get_param_value("auctionStatus") : "ALL";
    std::vector<Order> rows;
    for (const Order& generated : market.orders) {
      if (generated.sold != sold || generated.owner != viewer.nick()) continue;
      // Current lays recorded shipments over the order before the date and status tests, so a
      // status filter sees an order shipped during this run as shipped.
      Order o = Current(generated);
      // Both ends are inclusive and compared with the deal time.
      if (o.dealTime < from || o.dealTime > to) continue;
      if (!KeyAdmits(key, o.status)) continue;
      rows.push_back(std::move(o));
    }
    return rows;
  }

  void BoughtList(const httplib::Request& req, httplib::Response& res) {
    const Account* viewer = Viewer(req);
    if (viewer == nullptr) return RedirectToLogin(req, res);
    // Bought lists show 15 rows a page, sold lists 20.
    constexpr int kPageSize = 15;
    auto all = Select(req, *viewer, false);
    ListPage list;
    bool repeat = false;
    {
      std::lock_guard<std::mutex> lock(mu);
      list.pager = faults.boughtPager;
      repeat = faults.listRepeat;
    }
    list.total = static_cast<int>(all.size());
    // Pages are counted by rounding up: 31 orders give (31 + 14) / 15 = 3 pages, and 0 orders
    // still give one empty page.
    list.pages = std::max(1, (list.total + kPageSize - 1) / kPageSize);
    list.page = std::max(1, ToInt(req.get_param_value("pageNum"), 1));
    if (list.page > list.pages) list.page = 1;  // the marketplace answered page 1 past the end
    // The repeat switch always serves page 1 while claiming at least two pages, so a client that
    // follows the next-page link gets the same rows again.
    if (repeat) {
      list.page = 1;
      list.pages = std::max(list.pages, 2);
    }
    // The rows point into `all`, which outlives BoughtListPage; `all` must not change after these
    // pointers are taken.
    for (int i = (list.page - 1) * kPageSize; i < std::min(list.total, list.page * kPageSize);
         ++i) {
      list.rows.push_back(&all[static_cast<std::size_t>(i)]);
    }
    // The list's query without pageNum, so the page builds its page links from it. Each value is
    // the decoded parameter encoded again, and a missing one becomes empty.
    list.query = "action=itemlist/QueryAction&event_submit_do_query=1&bizOrderTimeBegin=" +
                 UrlEncode(req.get_param_value("bizOrderTimeBegin")) +
                 "&bizOrderTimeEnd=" + UrlEncode(req.get_param_value("bizOrderTimeEnd")) +
                 "&auctionStatus=" + UrlEncode(req.get_param_value("auctionStatus"));
    SendHtml(res, BoughtListPage({Base(req), viewer}, list));
  }

  void SoldList(const httplib::Request& req, httplib::Response& res) {
    const Account* viewer = Viewer(req);
    if (viewer == nullptr) return RedirectToLogin(req, res);
    constexpr int kPageSize = 20;
    auto all = Select(req, *viewer, true);
    ListPage list;
    bool repeat = false;
    {
      std::lock_guard<std::mutex> lock(mu);
      list.pageNumbers = faults.listNumbers;
      repeat = faults.listRepeat;
    }
    list.total = static_cast<int>(all.size());
    list.pages = std::max(1, (list.total + kPageSize - 1) / kPageSize);
    list.page = std::max(1, ToInt(req.get_param_value("pageNum"), 1));  // 0 and 1: the first page
    if (repeat) {
      list.page = 1;
      list.pages = std::max(list.pages, 2);
    }
    // A sold list asked past its end gets pastEnd and no rows instead of page 1: 45 orders make 3
    // pages, so pageNum=4 shows none. With no orders at all, any page number gives an empty list
    // without pastEnd.
    if (list.total > 0 && list.page > list.pages) {
      list.pastEnd = true;
    } else {
      for (int i = (list.page - 1) * kPageSize; i < std::min(list.total, list.page * kPageSize);
           ++i) {
        list.rows.push_back(&all[static_cast<std::size_t>(i)]);
      }
    }
    SendHtml(res, SoldListPage({Base(req), viewer}, list));
  }

  void Detail(const httplib::Request& req, httplib::Response& res) {
    std::string id = req.get_param_value("bizOrderId");
    {
      std::lock_guard<std::mutex> lock(mu);
      // The fetch is counted before the sign-in check, keyed by the raw bizOrderId, so signed-out
      // requests and unknown ids are counted too.
      ++state.detailFetches[id];
    }
    const Account* viewer = Viewer(req);
    if (viewer == nullptr) return RedirectToLogin(req, res);
    const Order* generated = market.find(id);
    PageContext ctx{Base(req), viewer};
    // An unknown order and another owner's order get the same message, so neither reveals that the
    // other kind exists.
    if (generated == nullptr || generated->owner != viewer->nick()) {
      SendHtml(res, MessagePage(ctx, "无法查看该订单", "您没有权限查看该订单，或订单不存在。"));
      return;
    }
    // The copy stays alive for the rest of the handler, so the pointer below remains valid.
    // Current takes mu itself, so it is called here before the lock below is taken.
    const Order current = Current(*generated);
    const Order* order = &current;
    bool loading = false;
    std::string note;
    {
      std::lock_guard<std::mutex> lock(mu);
      // loading counts detail pages. Each page served while it is positive uses up one, so
      // loading=2 makes the next two detail pages show the loading text.
      if (faults.loading > 0) {
        --faults.loading;
        loading = true;
      }
      note = faults.addressNote;
    }
    // The note is appended to the street of a copy only, and the market stays as generated;
    // TradesSoldGet appends the same note to receiver_address.
    if (!note.empty()) {
      Order noted = *order;
      noted.receiver.street += note;
      SendHtml(res, DetailPage(ctx, noted, loading));
      return;
    }
    SendHtml(res, DetailPage(ctx, *order, loading));
  }

  // GET relies on an existing session and ignores a buyer's one; POST checks the posted name and
  // password. Either way a non-seller, or a failed or missing sign-in, gets the login form again,
  // now posting to /authorize with the same client_id. A seller gets the page that shows the
  // access and refresh tokens.
  void Authorize(const httplib::Request& req, httplib::Response& res, bool post) {
    std::string appKey = req.get_param_value("client_id");
    if (appKey.empty()) {
      SendHtml(res, MessagePage({Base(req), nullptr}, "授权失败", "缺少参数client_id。"), 400);
      return;
    }
    const Account* account = nullptr;
    std::string error, user;
    if (post) {
      user = FormValue(req, "TPL_username");
      account = CheckPassword(user, FormValue(req, "TPL_password"));
      // Only a seller counts as a successful sign-in, so a buyer with the right password is
      // recorded as failed.
      RecordSignIn(Trim(user), account != nullptr && account->seller, "oauth");
      if (account == nullptr) {
        error = "您输入的密码和账户名不匹配，请重新输入。";
      } else if (!account->seller) {
        error = "该账号没有店铺，请使用卖家账号登录授权。";
        account = nullptr;
      } else {
        SetSessionCookie(res, NewSession(*account));
      }
    } else {
      account = Viewer(req);
      if (account != nullptr && !account->seller) account = nullptr;
    }
    if (account == nullptr) {
      LoginForm form;
      // The form posts back with response_type=token and the encoded key; any other query
      // parameters of this request are not carried over.
      form.action = "/authorize?response_type=token&client_id=" + UrlEncode(appKey);
      form.error = error;
      form.userName = user;
      form.title = "淘宝开放平台 - 授权登录";
      SendHtml(res, LoginPage({Base(req), nullptr}, form));
      return;
    }
    std::string nick = account->nick();
    // ShopOfSession later compares an API session with AccessToken for the same nick and key, so
    // the token shown here is the one the API accepts.
    SendHtml(res,
             OAuthTokenPage({Base(req), account}, nick, appKey, AccessToken(market, nick, appKey),
                            RefreshToken(market, nick, appKey)));
  }

  // The order as it stands now: a shipment accepted through the consign form ships it.
  Order Current(const Order& generated) const {
    Order o = generated;
    std::lock_guard<std::mutex> lock(mu);
    for (const Shipment& s : state.shipments) {
      if (s.order != o.id) continue;
      o.status = 1;
      o.listText = "卖家已发货";
      o.shipTime = o.payTime != 0 ? o.payTime + 3600 : o.dealTime + 3600;
      o.virtualGoods = s.courier.empty();
      o.courier = s.courier;
      o.trackingNo = s.mailNo;
      o.expect.statusCode = 1;
    }
    return o;
  }

  // Returns null for an unknown id, a bought order, or another seller's order.
  const Order* SoldOrderOf(const std::string& id, const Account& viewer) const {
    const Order* o = market.find(id);
    return (o != nullptr && o->sold && o->owner == viewer.nick()) ? o : nullptr;
  }

  void ConsignGet(const httplib::Request& req, httplib::Response& res) {
    // A page that never completes: nothing is answered until the switch is cleared.
    for (int waited = 0; waited < 60000; waited += 50) {
      {
        std::lock_guard<std::mutex> lock(mu);
        if (!faults.consignHang || stopping) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const Account* viewer = Viewer(req);
    if (viewer == nullptr) return RedirectToLogin(req, res);
    PageContext ctx{Base(req), viewer};
    // On GET the order id comes from the query; ConsignPost reads it with FormValue from the
    // posted form.
    const Order* order = SoldOrderOf(req.get_param_value("trade_id"), *viewer);
    if (order == nullptr) {
      SendHtml(res, MessagePage(ctx, "无法发货", "您没有权限操作该订单，或订单不存在。"));
      return;
    }
    ConsignForm form = ConsignFormOf(*order);
    {
      std::lock_guard<std::mutex> lock(mu);
      // The delay only shapes the page written; unlike the counting switches, nothing is used up.
      form.lateMs = faults.consignLateMs;
    }
    SendHtml(res, ConsignPage(ctx, Current(*order), form));
  }

  // The fault switched on for the answer of a shipment just accepted ("" none), and the delay
  // of a late one.
  std::string TakeAfterShip(int& lateMs) {
    std::lock_guard<std::mutex> lock(mu);
    if (faults.afterShip.empty() || faults.afterShipCount == 0) return {};
    if (faults.afterShipCount > 0) --faults.afterShipCount;
    lateMs = faults.afterShipMs;
    return faults.afterShip;
  }

  // Waits as a slow marketplace would, but not past the simulator's own stop.
  void WaitUnlessStopping(int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
      {
        std::lock_guard<std::mutex> lock(mu);
        if (stopping) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(20, ms - waited)));
    }
  }

  // Answers a shipment the marketplace has accepted in the way a fault asks; false when there
  // is none and the normal answer is to be written (a late one after its delay).
  bool AnswerAfterShip(const std::string& mode, int lateMs, const httplib::Request& req,
                       httplib::Response& res) {
    // In every mode the shipment is already recorded, so the order reads as shipped even though
    // the client got no success answer.
    if (mode == "drop") {
      Drop(req, res);
      return true;
    }
    if (mode == "502") {
      SendHtml(res, MessagePage({Base(req), nullptr}, "502 Bad Gateway", "网关错误，请稍后再试。"),
               502);
      return true;
    }
    if (mode == "busy") {
      SendHtml(res, MessagePage({Base(req), nullptr}, "系统繁忙", "系统繁忙，请稍后再试。"));
      return true;
    }
    // "processing" and the empty mode fall through to the normal answer; each caller removes the
    // success part itself for "processing".
    if (mode == "late") WaitUnlessStopping(lateMs);
    return false;
  }

  // Closes the request's connection without an answer (see DropConnection) and records it so.
  void Drop(const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> lock(mu);
      ++state.dropped;
      const std::size_t q = req.target.find('?');
      state.served.push_back(
          {req.method, req.path, q == std::string::npos ? "" : req.target.substr(q + 1), 0});
      if (state.served.size() > kServedKept) state.served.erase(state.served.begin());
    }
    DropConnection(req);
    // The status, header and body only ever reach the library, whose write to the shut socket
    // fails; Start ignores SIGPIPE for exactly this. The header is what makes RecordServed skip
    // the request.
    res.status = 500;
    res.set_header("X-Sim-Dropped", "1");
    res.body = "dropped";
  }

  // Accepts 6 to 30 ASCII letters or digits: "SF12345" passes, while "12345" (too short) and
  // "SF-123" fail. The cast to unsigned char keeps isalnum defined for bytes of 0x80 and above.
  static bool WellFormedMailNo(const std::string& no) {
    if (no.size() < 6 || no.size() > 30) return false;
    for (char c : no) {
      if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    }
    return true;
  }

  // Whether the next shipment meets a busy marketplace (and is answered so, shipping nothing).
  bool TakeShipBusy() {
    std::lock_guard<std::mutex> lock(mu);
    if (faults.shipBusy <= 0) return false;
    --faults.shipBusy;
    return true;
  }

  // Checks run in this order: signed in, busy switch, sold order of this viewer, delivery mode and
  // courier, mail number, then status 2 on the current order. Only after all of them is the
  // shipment recorded and are the no-success and after-ship switches used up.
  void ConsignPost(const httplib::Request& req, httplib::Response& res) {
    const Account* viewer = Viewer(req);
    if (viewer == nullptr) return RedirectToLogin(req, res);
    if (TakeShipBusy()) {
      SendHtml(res, MessagePage({Base(req), viewer}, "系统繁忙", "系统繁忙，请稍后再试。"));
      return;
    }
    PageContext ctx{Base(req), viewer};
    const Order* order = SoldOrderOf(FormValue(req, "trade_id"), *viewer);
    if (order == nullptr) {
      SendHtml(res, ConsignResultPage(ctx, false, "订单不存在。", true));
      return;
    }
    Shipment s;
    s.order = order->id;
    s.mailNo = Trim(FormValue(req, "mailNo"));
    s.identCode = FormValue(req, "identCode");
    // The copy field is read when the first identification-code input is empty, matching pages
    // that write two inputs.
    if (s.identCode.empty()) s.identCode = FormValue(req, "identCodeCopy");
    const std::string mode = FormValue(req, "mode");
    std::string refusal;
    // "own" must name a courier's own button code, and couriers without one are skipped by the
    // empty-code test. "other" must match the companyId of a drop-down courier, which has an empty
    // code. "none" records no courier and clears the mail number, so Current marks the goods
    // virtual. The loops do not break, so the last match wins.
    if (mode == "own") {
      s.code = FormValue(req, "code");
      for (const ConsignCourier& c : ConsignCouriers())
        if (*c.code != 0 && s.code == c.code) s.courier = c.name;
      if (s.courier.empty()) refusal = "请选择物流公司。";
    } else if (mode == "other") {
      s.company = FormValue(req, "company");
      for (const ConsignCourier& c : ConsignCouriers())
        if (*c.code == 0 && s.company == c.companyId) s.courier = c.name;
      if (s.courier.empty()) refusal = "请选择物流公司。";
    } else if (mode == "none") {
      s.mailNo.clear();
    } else {
      refusal = "请选择发货方式。";
    }
    // A "none" shipment needs no mail number; every other mode must pass WellFormedMailNo.
    if (refusal.empty() && mode != "none" && !WellFormedMailNo(s.mailNo))
      refusal = "运单号码不正确，请核对后重新输入。";
    // The status is read through Current, so shipping the same order a second time is refused: the
    // first shipment has already set its status to 1.
    if (refusal.empty() && Current(*order).status != 2) refusal = "该订单当前状态不能发货。";
    bool withSuccess = true;
    if (refusal.empty()) {
      {
        std::lock_guard<std::mutex> lock(mu);
        state.shipments.push_back(s);
        // consignNoSuccess leaves the shipment recorded but answers without the success text, one
        // order per count.
        if (faults.consignNoSuccess > 0) {
          --faults.consignNoSuccess;
          withSuccess = false;
        }
      }
      int lateMs = 0;
      // This after-ship mode hides the delivery mode of the same name above for the rest of the
      // block.
      const std::string mode = TakeAfterShip(lateMs);
      if (mode == "processing") withSuccess = false;
      if (AnswerAfterShip(mode, lateMs, req, res)) return;
    }
    // A refusal writes its reason and records nothing.
    SendHtml(res, ConsignResultPage(ctx, refusal.empty(), refusal, withSuccess));
  }

  // --- the open platform behind the maker's service proxy -----------------------------------

  // The secret of a credential pair's key ("" for a key the platform does not know).
  static std::string SecretOf(const std::string& appKey) {
    // Only the two demo application keys have secrets. An empty key is refused before the
    // comparisons, and any other key gives "", which OpenApiCall answers as an unknown
    // application.
    const dovecart::ApiCredentials demo = dovecart::DemoApiCredentials();
    if (!appKey.empty() && appKey == demo.appKeyA) return demo.appSecretA;
    if (!appKey.empty() && appKey == demo.appKeyB) return demo.appSecretB;
    return {};
  }

  // The shop whose OAuth page gave this session key for this application key.
  std::string ShopOfSession(const std::string& session, const std::string& appKey) const {
    // Walks the accounts linearly and considers only sellers with no sub-account name; the first
    // whose access token for this key equals the session wins.
    if (session.empty()) return {};
    for (const Account& a : market.accounts) {
      if (a.seller && a.subName().empty() && AccessToken(market, a.nick(), appKey) == session)
        return a.nick();
    }
    return {};
  }

  // Takes exactly 19 characters: a date that ParseDate accepts in the first ten, and two-digit
  // hour, minute and second at positions 11, 14 and 17. The separator characters between them are
  // not checked. A time part of 12:30:05 adds 12*3600 + 30*60 + 5 = 45005 seconds to the day's
  // start.
  static bool ParseStamp(const std::string& text, Stamp& stamp) {
    Date day;
    if (text.size() != 19 || !ParseDate(text.substr(0, 10), day)) return false;
    const int h = ToInt(text.substr(11, 2), -1), m = ToInt(text.substr(14, 2), -1),
              sec = ToInt(text.substr(17, 2), -1);
    if (h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59) return false;
    stamp = DaysFromCivil(day) * 86400 + h * 3600 + m * 60 + sec;
    return true;
  }

  std::string TradesSoldGet(const ApiParams& params, const std::string& shop) {
    // page_no is at least 1, and page_size is held to 1–100 with 40 as the default. An empty
    // status selects every status; any other value is mapped by ApiStatusCode and compared
    // exactly.
    const int pageNo = std::max(1, ToInt(ParamOf(params, "page_no"), 1));
    const int pageSize = std::clamp(ToInt(ParamOf(params, "page_size"), 40), 1, 100);
    const std::string statusKey = ParamOf(params, "status");
    const int wanted = statusKey.empty() ? 0 : ApiStatusCode(statusKey);
    Stamp from = INT64_MIN, to = INT64_MAX;
    if (HasParam(params, "start_created") && !ParseStamp(ParamOf(params, "start_created"), from))
      return ErrorResponse(41, "Invalid arguments:start_created", "isv.invalid-parameter",
                           "start_created格式不正确");
    if (HasParam(params, "end_created") && !ParseStamp(ParamOf(params, "end_created"), to))
      return ErrorResponse(41, "Invalid arguments:end_created", "isv.invalid-parameter",
                           "end_created格式不正确");
    std::vector<std::string> fields;
    {
      const std::string list = ParamOf(params, "fields");
      std::size_t at = 0;
      // Splits the fields list on commas and trims each item, skipping empty ones: "tid,,status,"
      // gives two fields. An empty list gives none, so each trade is written as an empty element.
      while (at <= list.size()) {
        std::size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        if (comma > at) fields.push_back(Trim(list.substr(at, comma - at)));
        at = comma + 1;
      }
    }
    int limit = -1;
    std::string note;
    {
      std::lock_guard<std::mutex> lock(mu);
      limit = faults.apiTrades;
      note = faults.addressNote;
    }
    std::vector<Order> matching;
    for (const Order& generated : market.orders) {
      if (!generated.sold || generated.owner != shop) continue;
      // The cap is tested before the filters, so it limits matching orders, not scanned ones.
      // api_trades=5 stops after five matches, and total_results never exceeds 5.
      if (limit >= 0 && static_cast<int>(matching.size()) >= limit) break;
      Order o = Current(generated);
      if (o.dealTime < from || o.dealTime > to) continue;
      if (wanted != 0 && o.status != wanted) continue;
      matching.push_back(std::move(o));
    }
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><trades_sold_get_response>";
    // The first row of the page: page_no 3 with size 40 starts at index 80. A page starting past
    // the matches writes no trades element at all, only the total.
    const std::size_t first = static_cast<std::size_t>(pageNo - 1) * pageSize;
    if (first < matching.size()) {
      xml += "<trades list=\"true\">";
      for (std::size_t i = first; i < std::min(matching.size(), first + pageSize); ++i) {
        const Order& o = matching[i];
        xml += "<trade>";
        // The order lines' fields ("orders.invoice_no") come in one <orders> block after them.
        std::string lineFields;
        for (const std::string& f : fields) {
          if (f == "orders.logistics_company") {
            lineFields += "<logistics_company>" + XmlText(o.courier) + "</logistics_company>";
          } else if (f == "orders.invoice_no") {
            lineFields += "<invoice_no>" + XmlText(o.trackingNo) + "</invoice_no>";
          }
        }
        // Fields are written in the order asked, a repeated name is written twice, and unknown
        // names are skipped without an error.
        for (const std::string& f : fields) {
          std::string value;
          if (f == "status")
            value = ApiStatusKey(o.status);
          else if (f == "tid")
            value = o.id;
          else if (f == "created")
            value = FormatStamp(o.dealTime);
          else if (f == "total_fee")
            value = Money(o.amountCents());
          else if (f == "post_fee")
            value = Money(o.freightCents);
          else if (f == "receiver_address")
            value = ApiAddress(o.receiver) + note;
          else if (f == "receiver_name")
            value = o.receiver.name;
          else if (f == "receiver_mobile")
            value = o.receiver.mobile;
          else if (f == "receiver_phone")
            value = o.receiver.phone;
          else if (f == "buyer_nick")
            value = o.other;
          else if (f == "seller_nick")
            value = o.owner;
          else
            continue;
          // The element takes the field's own name; only the recognised names above get this far.
          xml += "<" + f + ">" + XmlText(value) + "</" + f + ">";
        }
        if (!lineFields.empty()) {
          xml += "<orders list=\"true\"><order>" + lineFields + "</order></orders>";
        }
        xml += "</trade>";
      }
      xml += "</trades>";
    }
    // The total counts every matching order, as capped, not just this page.
    return xml + "<total_results>" + std::to_string(matching.size()) +
           "</total_results></trades_sold_get_response>";
  }

  // `shipped` turns true when the call shipped the order.
  std::string LogisticsSend(const ApiParams& params, const std::string& shop, bool dummy,
                            bool& shipped) {
    const std::string method = dummy ? "logistics_dummy_send" : "logistics_offline_send";
    const std::string service =
        dummy ? "isv.logistics-dummy-service-error" : "isv.logistics-offline-service-error";
    const Order* generated = market.find(ParamOf(params, "tid"));
    if (generated == nullptr || !generated->sold || generated->owner != shop)
      return ErrorResponse(15, "Remote service error", service + ":B01", "订单不存在");
    Shipment s;
    s.order = generated->id;
    s.via = "api";
    if (!dummy) {
      s.code = ParamOf(params, "company_code");
      s.courier = CourierOfCompanyCode(s.code);
      s.mailNo = ParamOf(params, "out_sid");
      if (s.courier.empty())
        return ErrorResponse(15, "Remote service error", service + ":B60",
                             "物流公司编码不正确:" + s.code);
      if (!WellFormedMailNo(s.mailNo))
        return ErrorResponse(15, "Remote service error", service + ":B20", "运单号不正确");
    }
    if (Current(*generated).status != 2)
      return ErrorResponse(15, "Remote service error", service + ":B04",
                           "订单状态不正确，当前状态不能发货");
    bool notSuccess = false;
    {
      std::lock_guard<std::mutex> lock(mu);
      // Unlike consignNoSuccess, this switch records no shipment: the answer says false and the
      // order stays unshipped.
      if (faults.shipNotSuccess > 0) {
        --faults.shipNotSuccess;
        notSuccess = true;
      } else {
        state.shipments.push_back(s);
      }
    }
    const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><" + method + "_response>";
    const std::string tail = "</" + method + "_response>";
    if (notSuccess) return head + "<shipping><is_success>false</is_success></shipping>" + tail;
    shipped = true;
    return head + "<shipping><is_success>true</is_success></shipping>" + tail;
  }

  void OpenApiCall(const httplib::Request& req, httplib::Response& res) {
    ApiParams params;
    // A non-empty body is parsed as the form; otherwise the query parameters are used. Every pair
    // is kept in order in call.lines, so tests can see exactly what was sent.
    if (!req.body.empty()) {
      params = ParseApiForm(req.body);
    } else {
      for (const auto& [name, value] : req.params) params.emplace_back(name, value);
    }
    ApiCall call;
    call.method = ParamOf(params, "method");
    call.appKey = ParamOf(params, "app_key");
    call.session = ParamOf(params, "session");
    call.sign = ParamOf(params, "sign");
    call.hasCodeId = HasParam(params, "codeid");
    call.codeid = ParamOf(params, "codeid");
    call.hasVersion = HasParam(params, "qxversion");
    call.qxversion = ParamOf(params, "qxversion");
    call.tid = ParamOf(params, "tid");
    for (const auto& [name, value] : params) call.lines.push_back(name + "=" + value);
    const std::string secret = SecretOf(call.appKey);
    // An unknown key always has signatureOk false, whatever sign was sent.
    call.signatureOk = !secret.empty() && ExpectedSignature(params, secret) == call.sign;
    call.shop = ShopOfSession(call.session, call.appKey);
    bool limited = false;
    {
      std::lock_guard<std::mutex> lock(mu);
      // The limit switch is checked before anything else, so even a call with an unknown key or a
      // bad signature gets the limit error while the count lasts.
      if (faults.apiLimit > 0) {
        --faults.apiLimit;
        limited = true;
      }
    }
    std::string answer;
    bool shipped = false;
    if (limited) {
      answer = ErrorResponse(7, "App Call Limited", "accesscontrol.limited-by-app-access-count",
                             "This ban will last for 1 more seconds");
    } else if (secret.empty()) {
      answer = ErrorResponse(29, "Invalid app Key", "isv.appkey-not-exists", "应用不存在");
    } else if (!call.signatureOk) {
      answer = ErrorResponse(25, "Invalid signature", "isv.invalid-signature", "签名无效");
    } else if (call.shop.empty()) {
      answer = ErrorResponse(27, "Invalid session", "invalid-sessionkey", "SessionKey非法");
    } else if (call.method == "taobao.trades.sold.get") {
      answer = TradesSoldGet(params, call.shop);
    } else if ((call.method == "taobao.logistics.offline.send" ||
                call.method == "taobao.logistics.dummy.send") &&
               TakeShipBusy()) {
      {
        std::lock_guard<std::mutex> lock(mu);
        state.apiCalls.push_back(std::move(call));
      }
      SendHtml(res, MessagePage({Base(req), nullptr}, "系统繁忙", "系统繁忙，请稍后再试。"));
      return;
    } else if (call.method == "taobao.logistics.offline.send" ||
               call.method == "taobao.logistics.dummy.send") {
      answer =
          LogisticsSend(params, call.shop, call.method == "taobao.logistics.dummy.send", shipped);
    } else {
      answer = ErrorResponse(22, "Invalid method", "isv.method-not-exists", "方法不存在");
    }
    const auto sub = answer.find("<sub_code>");
    if (sub != std::string::npos) {
      // The sub_code element of an error answer becomes the recorded error code; 10 is the length
      // of "<sub_code>".
      call.errorCode = answer.substr(sub + 10, answer.find("</sub_code>") - sub - 10);
    }
    {
      std::lock_guard<std::mutex> lock(mu);
      state.apiCalls.push_back(std::move(call));
    }
    // After-ship switches apply only once a shipment has been recorded. "processing" removes the
    // is_success element, closing tag included (13 characters), leaving an empty shipping element.
    if (shipped) {
      int lateMs = 0;
      const std::string mode = TakeAfterShip(lateMs);
      if (mode == "processing") {
        const std::size_t cut = answer.find("<is_success>");
        const std::size_t end = answer.find("</is_success>");
        if (cut != std::string::npos && end != std::string::npos) answer.erase(cut, end + 13 - cut);
      }
      if (AnswerAfterShip(mode, lateMs, req, res)) return;
    }
    res.status = 200;
    // API answers stay UTF-8, unlike the GBK pages.
    res.set_content(answer, "text/xml; charset=utf-8");
  }

  // The shop's calls left this month: a fixed allowance less the calls made with its sessions.
  void Quota(const httplib::Request& req, httplib::Response& res) {
    // codeid is trimmed and looked up as an account name; an unknown or non-seller account gets an
    // empty body. Every recorded call whose session resolved to this shop counts, including those
    // that returned errors.
    const std::string nick = Trim(req.get_param_value("codeid"));
    const Account* account = market.findAccount(nick);
    std::string text;
    bool script = false;
    {
      std::lock_guard<std::mutex> lock(mu);
      script = faults.quotaScript;
      if (account != nullptr && account->seller) {
        long long used = std::count_if(state.apiCalls.begin(), state.apiCalls.end(),
                                       [&](const ApiCall& c) { return c.shop == nick; });
        text = std::to_string(kMonthlyApiCalls - used);
      }
    }
    // The script is appended even to an empty body.
    if (script) text += "<script language=javascript>window.status='';</script>";
    res.status = 200;
    res.set_content(text, "text/html; charset=utf-8");
  }

  // Each parameter that is present changes only its own switch, and absent ones keep their values,
  // so successive calls add up. An unparsable number falls back to the default shown. Counts are
  // floored at 0, or at -1 where -1 means no limit.
  void ApplyFaults(const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(mu);
    if (req.has_param("captcha")) faults.captcha = req.get_param_value("captcha") == "1";
    if (req.has_param("expire_after"))
      faults.expireAfter = ToInt(req.get_param_value("expire_after"), -1);
    if (req.has_param("loading"))
      faults.loading = std::max(0, ToInt(req.get_param_value("loading"), 0));
    if (req.has_param("delay_ms"))
      faults.delayMs = std::max(0, ToInt(req.get_param_value("delay_ms"), 0));
    if (req.has_param("drop")) faults.drop = std::max(0, ToInt(req.get_param_value("drop"), 0));
    if (req.has_param("address_note")) faults.addressNote = req.get_param_value("address_note");
    if (req.has_param("consign_no_success"))
      faults.consignNoSuccess = std::max(0, ToInt(req.get_param_value("consign_no_success"), 0));
    if (req.has_param("consign_hang"))
      faults.consignHang = req.get_param_value("consign_hang") == "1";
    if (req.has_param("consign_late_ms"))
      faults.consignLateMs = std::max(0, ToInt(req.get_param_value("consign_late_ms"), 0));
    // Unknown modes are ignored. A valid mode arms a single shipment and the empty mode disarms.
    // after_ship_count is read afterwards, so after_ship=late&after_ship_count=-1 arms every
    // shipment.
    if (req.has_param("after_ship")) {
      const std::string mode = req.get_param_value("after_ship");
      if (mode.empty() || mode == "drop" || mode == "502" || mode == "busy" ||
          mode == "processing" || mode == "late") {
        faults.afterShip = mode;
        faults.afterShipCount = mode.empty() ? 0 : 1;
      }
    }
    if (req.has_param("after_ship_count"))
      faults.afterShipCount = std::max(-1, ToInt(req.get_param_value("after_ship_count"), 1));
    if (req.has_param("after_ship_ms"))
      faults.afterShipMs = std::max(0, ToInt(req.get_param_value("after_ship_ms"), 5000));
    if (req.has_param("ship_busy"))
      faults.shipBusy = std::max(0, ToInt(req.get_param_value("ship_busy"), 0));
    if (req.has_param("ship_not_success"))
      faults.shipNotSuccess = std::max(0, ToInt(req.get_param_value("ship_not_success"), 0));
    if (req.has_param("version")) faults.version = req.get_param_value("version");
    if (req.has_param("release_cut"))
      faults.releaseCut = std::max(-1, ToInt(req.get_param_value("release_cut"), -1));
    if (req.has_param("release_tamper"))
      faults.releaseTamper = req.get_param_value("release_tamper") == "1";
    if (req.has_param("api_limit"))
      faults.apiLimit = std::max(0, ToInt(req.get_param_value("api_limit"), 0));
    if (req.has_param("api_trades"))
      faults.apiTrades = std::max(-1, ToInt(req.get_param_value("api_trades"), -1));
    if (req.has_param("quota_script"))
      faults.quotaScript = req.get_param_value("quota_script") == "1";
    if (req.has_param("bought_pager"))
      faults.boughtPager = req.get_param_value("bought_pager") != "0";
    if (req.has_param("list_numbers"))
      faults.listNumbers = req.get_param_value("list_numbers") != "0";
    if (req.has_param("list_repeat")) faults.listRepeat = req.get_param_value("list_repeat") == "1";
    // Landings other than the three known ones are ignored, keeping the previous one.
    if (req.has_param("landing")) {
      std::string landing = req.get_param_value("landing");
      if (landing == "my_taobao" || landing == "portal" || landing == "ie6")
        faults.landing = landing;
    }
    // Each repeated error value is "prefix:status". A number sets that prefix, while 0 or a
    // non-number removes it; an empty value clears them all, and a value without a colon is
    // ignored. rfind splits at the last colon, so "/a:b:503" sets prefix "/a:b".
    for (std::size_t i = 0; i < req.get_param_value_count("error"); ++i) {
      std::string value = req.get_param_value("error", i);
      auto colon = value.rfind(':');
      if (value.empty()) {
        faults.errors.clear();
      } else if (colon != std::string::npos) {
        int status = ToInt(value.substr(colon + 1), 0);
        if (status == 0) {
          faults.errors.erase(value.substr(0, colon));
        } else {
          faults.errors[value.substr(0, colon)] = status;
        }
      }
    }
  }
};

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

// Runs once, from the constructor, before Start binds; the route table ties each path and method
// to a member handler.
void Simulator::Impl::Install() {
  // One request per connection: a dropped connection then fails exactly one request, and the
  // browser never retries it on a fresh connection by itself.
  server.set_keep_alive_max_count(1);
  // A browser holds several connections open (some opened ahead and left idle until they time
  // out) and a slow answer holds its worker: a few workers would leave the control path and the
  // pages queueing behind them.
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // The pre-routing hook runs before any route, the error handler fills bodiless error answers,
  // and the post-routing hook records what was served.
  server.set_pre_routing_handler(
      [this](const Request& req, Response& res) { return PreRoute(req, res); });
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [this](const Request& req, Response& res) { return NotFound(req, res); }));
  server.set_post_routing_handler(
      [this](const Request& req, Response& res) { RecordServed(req, res); });

  // Bit flags, so one table entry can register both GET and POST.
  enum : unsigned { kGet = 1, kPost = 2, kGetPost = kGet | kPost };
  struct Route {
    unsigned methods;
    const char* path;  // a regular expression, as the library takes it
    void (Impl::*handle)(const Request&, Response&);
  };
  // The library matches each path as a whole against these patterns, so "/" serves only the root
  // and not every path.
  static const Route kRoutes[] = {
      // Sign-in and personal pages.
      {kGet, "/member/login.jhtml", &Impl::LoginGet},
      {kPost, "/member/login.jhtml", &Impl::SignInPost},
      {kGet, "/member/logout.jhtml", &Impl::Logout},
      {kGet, "/my_taobao.htm", &Impl::MyTaobao},
      {kGet, "/ie6.htm", &Impl::Ie6},
      {kGet, "/", &Impl::Portal},
      // Order lists and detail pages.
      {kGet, "/trade/itemlist/listBoughtItems.htm", &Impl::BoughtList},
      {kGetPost, "/trade/itemlist/list_sold_items.htm", &Impl::SoldList},
      {kGet, "/trade/detail/trade_item_detail.htm", &Impl::Detail},
      {kGet, "/detail/orderdetail.htm", &Impl::Detail},
      // The consign page and the OAuth page.
      {kGet, "/user/consign.htm", &Impl::ConsignGet},
      {kPost, "/user/consign.htm", &Impl::ConsignPost},
      {kGet, "/authorize", &Impl::AuthorizeGet},
      {kPost, "/authorize", &Impl::AuthorizePost},
      // The maker's service: the open-platform proxy (with or without its own codeid and
      // qxversion, so a forwarding hub can use it as the gateway) and the quota page.
      {kGetPost, "/openapi/getdata.aspx", &Impl::OpenApiCall},
      {kGet, "/DovecartHub/getflow.asp", &Impl::Quota},
      // The maker's tips page, below whichever base path the tips address names.
      {kGet, R"((/.*)?/DOROVU\.asp)", &Impl::Tips},
      // The maker's web host: the version page, the download (HEAD gives its length) and its
      // detached signature.
      {kGet, "/Dovecart/versioninfo.asp", &Impl::VersionInfo},
      {kGet, "/Dovecart/Dovecart.exe", &Impl::ReleaseProgram},
      {kGet, "/Dovecart/Dovecart.exe.sig", &Impl::ReleaseSignature},
      // Control path for tests.
      {kGetPost, "/__sim/ship", &Impl::ShipByHand},
      {kGetPost, "/__sim/state", &Impl::ReadState},
      {kGetPost, "/__sim/faults", &Impl::SetFaults},
      {kGetPost, "/__sim/reset", &Impl::ResetAll},
      {kGetPost, "/__sim/orders", &Impl::ListOrders},
      {kGetPost, "/__sim/accounts", &Impl::ListAccounts},
      {kPost, "/__sim/release", &Impl::PutRelease},
  };
  for (const Route& route : kRoutes) {
    // The member pointer is captured by value, so each lambda calls its own route's handler.
    // `this` stays valid because the server is a member of this Impl.
    const auto handler = [this, handle = route.handle](const Request& req, Response& res) {
      (this->*handle)(req, res);
    };
    if (route.methods & kGet) server.Get(route.path, handler);
    if (route.methods & kPost) server.Post(route.path, handler);
  }
}

// Faults that hit every page: a delay, a dropped connection, an error status by path prefix.
HandlerResponse Simulator::Impl::PreRoute(const Request& req, Response& res) {
  // The control path skips counting, delay, drop and error switches, so tests can always reach it
  // even while every page fails.
  if (req.path.rfind("/__sim/", 0) == 0) return HandlerResponse::Unhandled;
  int delay = 0, errorStatus = 0;
  bool drop = false;
  {
    std::lock_guard<std::mutex> lock(mu);
    // The count is taken before the faults apply, so dropped and errored requests are counted too.
    ++state.pages[req.path];
    delay = faults.delayMs;
    if (faults.drop > 0) {
      --faults.drop;
      drop = true;
    }
    // When several prefixes match, the last one in the map's iteration order wins.
    for (const auto& [prefix, status] : faults.errors) {
      if (req.path.rfind(prefix, 0) == 0) errorStatus = status;
    }
  }
  // The delay holds this worker thread for its whole length and applies before a drop or error is
  // given.
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  if (drop) {
    Drop(req, res);
    return HandlerResponse::Handled;
  }
  if (errorStatus != 0) {
    SendHtml(res,
             MessagePage(
                 {Base(req), nullptr}, "系统繁忙",
                 "服务器暂时无法处理您的请求，请稍后再试。(" + std::to_string(errorStatus) + ")"),
             errorStatus);
    return HandlerResponse::Handled;
  }
  return HandlerResponse::Unhandled;
}

HandlerResponse Simulator::Impl::NotFound(const Request& req, Response& res) {
  // An answer that already has a body, such as the missing-release 404 or a 502 page, keeps it.
  // Only bodiless ones, such as an unmatched path's 404, get the message page with their own
  // status.
  if (!res.body.empty()) return HandlerResponse::Unhandled;
  SendHtml(res, MessagePage({Base(req), nullptr}, "页面不存在", "您访问的页面不存在。"),
           res.status);
  return HandlerResponse::Handled;
}

// Recorded before the answer is written, so a client that has its answer finds it in the state.
void Simulator::Impl::RecordServed(const Request& req, const Response& res) {
  // Dropped requests were already recorded by Drop, and control-path requests are never recorded,
  // so they do not crowd out page requests.
  if (req.path.rfind("/__sim/", 0) == 0 || res.has_header("X-Sim-Dropped")) return;
  auto q = req.target.find('?');
  std::lock_guard<std::mutex> lock(mu);
  state.served.push_back(
      {req.method, req.path, q == std::string::npos ? "" : req.target.substr(q + 1), res.status});
  if (state.served.size() > kServedKept) state.served.erase(state.served.begin());
}

void Simulator::Impl::LoginGet(const Request& req, Response& res) {
  ServeLogin(req, res, "", "");
}

void Simulator::Impl::Logout(const Request& req, Response& res) {
  std::string token = SessionToken(req);
  {
    std::lock_guard<std::mutex> lock(mu);
    // Erasing a token that has no session, including "", changes nothing.
    sessions.erase(token);
  }
  // An empty value with Max-Age=0 makes the browser delete the cookie.
  res.set_header("Set-Cookie", std::string(kSessionCookie) + "=; Path=/; Max-Age=0");
  RedirectToLogin(req, res);
}

void Simulator::Impl::MyTaobao(const Request& req, Response& res) {
  const Account* viewer = Viewer(req);
  if (viewer == nullptr) return RedirectToLogin(req, res);
  SendHtml(res, MyTaobaoPage({Base(req), viewer}));
}

void Simulator::Impl::Ie6(const Request& req, Response& res) {
  SendHtml(res, Ie6Page({Base(req), nullptr}));
}

void Simulator::Impl::Portal(const Request& req, Response& res) {
  SendHtml(res, PortalPage({Base(req), Viewer(req)}));
}

void Simulator::Impl::AuthorizeGet(const Request& req, Response& res) {
  Authorize(req, res, false);
}

void Simulator::Impl::AuthorizePost(const Request& req, Response& res) {
  Authorize(req, res, true);
}

void Simulator::Impl::Tips(const Request&, Response& res) {
  res.status = 200;
  // The tips text is converted to GBK like the pages, but served as plain text.
  res.set_content(dovecart::Utf8ToGbk(TipsText()), "text/plain; charset=gbk");
}

void Simulator::Impl::VersionInfo(const Request&, Response& res) {
  std::lock_guard<std::mutex> lock(mu);
  res.status = 200;
  res.set_content(faults.version, "text/html");
}

void Simulator::Impl::ReleaseProgram(const Request&, Response& res) {
  std::string bytes;
  long long cut = -1;
  {
    std::lock_guard<std::mutex> lock(mu);
    // The file is copied under the lock, so a PutRelease during a download does not change the
    // bytes being sent.
    bytes = releaseFile;
    cut = faults.releaseCut;
    // Tampering flips the lowest bit of the middle byte of the copy only (a 10-byte file changes
    // byte 5); the stored file stays intact.
    if (faults.releaseTamper && !bytes.empty()) bytes[bytes.size() / 2] ^= 0x01;
  }
  if (bytes.empty()) {
    res.status = 404;
    return res.set_content("no release", "text/plain");
  }
  res.status = 200;
  // A cut of -1, or one at or beyond the file's size, sends the whole file normally.
  if (cut < 0 || static_cast<std::size_t>(cut) >= bytes.size()) {
    res.set_content(bytes, "application/octet-stream");
    return;
  }
  // The whole length is announced, then the connection ends after `cut` bytes.
  const std::size_t total = bytes.size();
  // The full length is announced, but the provider stops at the cut. For a 1000-byte file with cut
  // 400, the client gets 400 bytes and then the connection ends.
  res.set_content_provider(total, "application/octet-stream",
                           [bytes = std::move(bytes), cut](std::size_t offset, std::size_t length,
                                                           httplib::DataSink& sink) {
                             const std::size_t limit = static_cast<std::size_t>(cut);
                             // Returning false tells the library to abort the response at this
                             // offset.
                             if (offset >= limit) return false;
                             sink.write(bytes.data() + offset, std::min(length, limit - offset));
                             return true;
                           });
}

void Simulator::Impl::ReleaseSignature(const Request&, Response& res) {
  std::lock_guard<std::mutex> lock(mu);
  if (releaseSignature.empty()) {
    res.status = 404;
    return res.set_content("no signature", "text/plain");
  }
  res.status = 200;
  res.set_content(releaseSignature, "application/octet-stream");
}

void Simulator::Impl::ReadState(const Request&, Response& res) {
  State copy;
  {
    std::lock_guard<std::mutex> lock(mu);
    // The state and the session count are copied under the lock and serialised after it is
    // released.
    copy = state;
    copy.sessions = static_cast<int>(sessions.size());
  }
  SendJson(res, StateJson(copy));
}

void Simulator::Impl::SetFaults(const Request& req, Response& res) {
  // Answers with every switch as it stands after the change, so a test can see the switches it did
  // not name.
  ApplyFaults(req);
  Faults copy;
  {
    std::lock_guard<std::mutex> lock(mu);
    copy = faults;
  }
  SendJson(res, FaultsJson(copy));
}

void Simulator::Impl::ResetAll(const Request&, Response& res) {
  {
    std::lock_guard<std::mutex> lock(mu);
    // A reset restores the defaults but keeps announcing the release version that SetRelease gave.
    faults = Faults{};
    if (!releaseVersion.empty()) faults.version = releaseVersion;
    state = State{};
    sessions.clear();
  }
  SendJson(res, "{}");
}

void Simulator::Impl::ListOrders(const Request& req, Response& res) {
  // An empty side or owner applies no filter.
  SendJson(res, OrdersJson(market, req.get_param_value("side"), req.get_param_value("owner")));
}

void Simulator::Impl::ListAccounts(const Request&, Response& res) {
  SendJson(res, AccountsJson(market));
}

// The order shipped by other means than this run (by hand, or by a run the journal lost): order,
// courier and mail_no as the marketplace then shows them.
void Simulator::Impl::ShipByHand(const Request& req, Response& res) {
  // Nothing is validated except that the order exists and is sold. Courier and mail number are
  // taken as given, and an order shipped already is shipped again, with the later shipment winning
  // in Current.
  Shipment s;
  s.order = req.get_param_value("order");
  s.courier = req.get_param_value("courier");
  s.mailNo = req.get_param_value("mail_no");
  s.via = "hand";
  const Order* o = market.find(s.order);
  if (o == nullptr || !o->sold) {
    res.status = 404;
    return SendJson(res, "{\"error\":\"no such sold order\"}");
  }
  {
    std::lock_guard<std::mutex> lock(mu);
    state.shipments.push_back(s);
  }
  SendJson(res, "{}");
}

// The body of a POST becomes the download (part=file) or its signature (part=sig).
void Simulator::Impl::PutRelease(const Request& req, Response& res) {
  // Any other part value changes nothing but still reports both sizes.
  const std::string part = req.get_param_value("part");
  std::string sizes;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (part == "file") releaseFile = req.body;
    if (part == "sig") releaseSignature = req.body;
    sizes = "{\"file\":" + std::to_string(releaseFile.size()) +
            ",\"sig\":" + std::to_string(releaseSignature.size()) + "}";
  }
  SendJson(res, sizes);
}

// Building Impl generates the market and registers the routes; the server does not listen until
// Start.
Simulator::Simulator(const Options& options) : impl_(std::make_unique<Impl>(options)) {}

Simulator::~Simulator() {
  // Stopping first joins the listening thread, which uses impl_, before impl_ is destroyed.
  Stop();
}

// Ignoring SIGPIPE is process-wide. A second Start while the thread runs returns the port it
// already has. Port 0 asks the system for a free port.
int Simulator::Start(int port) {
#ifndef _WIN32
  // A dropped connection makes the next write fail; that must not end the process.
  signal(SIGPIPE, SIG_IGN);
#endif
  if (impl_->thread.joinable()) return impl_->port;
  if (port == 0) {
    port = impl_->server.bind_to_any_port("127.0.0.1");
    if (port < 0) throw std::runtime_error("cannot bind 127.0.0.1 to an ephemeral port");
  } else if (!impl_->server.bind_to_port("127.0.0.1", port)) {
    throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(port));
  }
  // The queue is raised on the bound socket before listen_after_bind starts accepting.
  impl_->server.RaiseBacklog();
  impl_->port = port;
  // listen_after_bind blocks until server.stop(), so it runs on this thread.
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // Stop() must find the server running, or it would not end the listening thread.
  for (int i = 0; i < 5000 && !impl_->server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return port;
}

void Simulator::Stop() {
  // A second Stop returns at once, because the thread is no longer joinable after the first join.
  if (!impl_ || !impl_->thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    // The flag is raised before server.stop(), so handlers waiting in ConsignGet or
    // WaitUnlessStopping return soon instead of running out their delays.
    impl_->stopping = true;
  }
  impl_->server.stop();
  impl_->thread.join();
}

std::string Simulator::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

const Market& Simulator::market() const {
  return impl_->market;
}

// Returns a copy taken under the lock.
Faults Simulator::faults() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->faults;
}

// Replaces every switch at once, unlike the control path, which changes only the switches it
// names.
void Simulator::SetFaults(const Faults& faults) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->faults = faults;
}

State Simulator::state() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  State copy = impl_->state;
  copy.sessions = static_cast<int>(impl_->sessions.size());
  return copy;
}

// The same reset as ResetAll: faults to their defaults except the release version, with state and
// sessions emptied.
void Simulator::Reset() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->faults = Faults{};
  if (!impl_->releaseVersion.empty()) impl_->faults.version = impl_->releaseVersion;
  impl_->state = State{};
  impl_->sessions.clear();
}

// The version becomes both the current answer and the one resets restore.
void Simulator::SetRelease(const std::string& version, std::string file, std::string signature) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->releaseVersion = version;
  impl_->faults.version = version;
  impl_->releaseFile = std::move(file);
  impl_->releaseSignature = std::move(signature);
}

bool Simulator::ServeFolder(const std::string& mountPoint, const std::string& folder) {
  // Serves the folder's files under the mount point alongside the routes, returning whatever the
  // library reports.
  return impl_->server.set_mount_point(mountPoint, folder);
}

// ---------------------------------------------------------------------------------------------
// JSON

namespace {
// How the order's consign page is written (sold orders), for tests that ship it.
std::string ConsignFormJson(const Order& o) {
  // Bought orders give "", so their JSON has no consign key.
  if (!o.sold) return {};
  const ConsignForm f = ConsignFormOf(o);
  return std::string(",\"consign\":{\"fallbackOnly\":") + (f.fallbackOnly ? "true" : "false") +
         ",\"identCode\":" + (f.identCode ? "true" : "false") +
         ",\"paddedLinks\":" + (f.paddedLinks ? "true" : "false") + "}";
}
}  // namespace

// "bought" and "sold" filter the side, and any other value includes both; an empty owner includes
// everyone. These are the orders as generated: shipments recorded during a run do not show here,
// since Current is not applied.
std::string OrdersJson(const Market& market, const std::string& side, const std::string& owner) {
  std::string out = "[";
  bool first = true;
  for (const Order& o : market.orders) {
    if ((side == "bought" && o.sold) || (side == "sold" && !o.sold)) continue;
    if (!owner.empty() && o.owner != owner) continue;
    const Expected& e = o.expect;
    // A zero stamp is written as "" instead of a formatted time.
    auto stamp = [](Stamp t) { return JsonString(t == 0 ? std::string() : FormatStamp(t)); };
    // Each order starts on its own line, and an empty result is "[\n]\n".
    out += first ? "\n" : ",\n";
    first = false;
    out +=
        "{\"id\":" + JsonString(o.id) + ",\"side\":" + JsonString(o.sold ? "sold" : "bought") +
        ",\"owner\":" + JsonString(o.owner) + ",\"other\":" + JsonString(o.other) +
        ",\"status\":" + std::to_string(o.status) + ",\"listText\":" + JsonString(o.listText) +
        ",\"layout\":" + JsonString(o.layout == Layout::Tmall ? "tmall" : "taobao") +
        ",\"variant\":" + std::to_string(o.variant) +
        ",\"virtual\":" + (o.virtualGoods ? "true" : "false") + ConsignFormJson(o) +
        ",\"dealTime\":" + stamp(o.dealTime) + ",\"payTime\":" + stamp(o.payTime) +
        ",\"shipTime\":" + stamp(o.shipTime) + ",\"title\":" + JsonString(o.title) +
        ",\"quantity\":" + std::to_string(o.quantity) +
        ",\"amount\":" + JsonString(Money(o.amountCents())) +
        ",\"freight\":" + JsonString(Money(o.freightCents)) +
        ",\"courier\":" + JsonString(o.courier) + ",\"trackingNo\":" + JsonString(o.trackingNo) +
        ",\"matchId\":" + JsonString(o.matchId) + ",\"detailPath\":" + JsonString(DetailPath(o)) +
        ",\"receiver\":{\"name\":" + JsonString(o.receiver.name) +
        ",\"mobile\":" + JsonString(o.receiver.mobile) +
        ",\"phone\":" + JsonString(o.receiver.phone) +
        ",\"province\":" + JsonString(o.receiver.province) +
        ",\"city\":" + JsonString(o.receiver.city) +
        ",\"district\":" + JsonString(o.receiver.district) +
        ",\"street\":" + JsonString(o.receiver.street) + ",\"zip\":" + JsonString(o.receiver.zip) +
        "},\"expect\":{\"doctype\":" + std::to_string(e.doctype) +
        ",\"nick\":" + JsonString(e.nick) + ",\"statusText\":" + JsonString(e.statusText) +
        ",\"trade_status\":" + std::to_string(e.statusCode) +
        ",\"bizOrderId\":" + JsonString(e.bizOrderId) + ",\"dealtime\":" + JsonString(e.dealTime) +
        ",\"real_price\":" + JsonString(e.amount) + ",\"post_fee\":" + JsonString(e.freight) +
        ",\"consign_time\":" + JsonString(e.shipTime) +
        ",\"logistics_type\":" + JsonString(e.shipMethod) +
        ",\"logistics_company\":" + JsonString(e.courier) +
        ",\"logistics_id\":" + JsonString(e.trackingNo) + ",\"addr\":" + JsonString(e.addr) +
        ",\"seller_nick\":" + JsonString(e.sellerNick) +
        ",\"receiver_name\":" + JsonString(e.receiverName) +
        ",\"receiver_mobile\":" + JsonString(e.receiverMobile) +
        ",\"receiver_phone\":" + JsonString(e.receiverPhone) + "}}";
  }
  return out + "\n]\n";
}

// Names and passwords are listed so that tests can sign in as any generated account.
std::string AccountsJson(const Market& market) {
  std::string out = "[";
  for (std::size_t i = 0; i < market.accounts.size(); ++i) {
    const Account& a = market.accounts[i];
    out += (i ? ",\n" : "\n") + std::string("{\"name\":") + JsonString(a.name) +
           ",\"password\":" + JsonString(a.password) +
           ",\"seller\":" + (a.seller ? "true" : "false") + ",\"nick\":" + JsonString(a.nick()) +
           "}";
  }
  return out + "\n]\n";
}

// The session count is taken from s.sessions, which ReadState and state() fill in from the session
// map before calling.
std::string StateJson(const State& s) {
  std::string out = "{\"signIns\":[";
  for (std::size_t i = 0; i < s.signIns.size(); ++i) {
    out += (i ? "," : "") + std::string("{\"user\":") + JsonString(s.signIns[i].user) +
           ",\"ok\":" + (s.signIns[i].ok ? "true" : "false") +
           ",\"where\":" + JsonString(s.signIns[i].where) + "}";
  }
  out += "],\"pages\":{";
  bool first = true;
  for (const auto& [path, n] : s.pages) {
    out += (first ? "" : ",") + JsonString(path) + ":" + std::to_string(n);
    first = false;
  }
  out += "},\"detailFetches\":{";
  first = true;
  for (const auto& [id, n] : s.detailFetches) {
    out += (first ? "" : ",") + JsonString(id) + ":" + std::to_string(n);
    first = false;
  }
  out += "},\"shipments\":[";
  for (std::size_t i = 0; i < s.shipments.size(); ++i) {
    const Shipment& m = s.shipments[i];
    out += (i ? "," : "") + std::string("{\"order\":") + JsonString(m.order) +
           ",\"code\":" + JsonString(m.code) + ",\"company\":" + JsonString(m.company) +
           ",\"courier\":" + JsonString(m.courier) + ",\"mailNo\":" + JsonString(m.mailNo) +
           ",\"identCode\":" + JsonString(m.identCode) + ",\"via\":" + JsonString(m.via) + "}";
  }
  out += "],\"apiCalls\":[";
  for (std::size_t i = 0; i < s.apiCalls.size(); ++i) {
    const ApiCall& c = s.apiCalls[i];
    out += (i ? ",\n" : "\n") + std::string("{\"method\":") + JsonString(c.method) +
           ",\"appKey\":" + JsonString(c.appKey) + ",\"session\":" + JsonString(c.session) +
           ",\"sign\":" + JsonString(c.sign) +
           ",\"signatureOk\":" + (c.signatureOk ? "true" : "false") +
           ",\"shop\":" + JsonString(c.shop) +
           ",\"hasCodeId\":" + (c.hasCodeId ? "true" : "false") +
           ",\"codeid\":" + JsonString(c.codeid) +
           ",\"hasVersion\":" + (c.hasVersion ? "true" : "false") +
           ",\"qxversion\":" + JsonString(c.qxversion) + ",\"tid\":" + JsonString(c.tid) +
           ",\"errorCode\":" + JsonString(c.errorCode) + ",\"lines\":[";
    for (std::size_t j = 0; j < c.lines.size(); ++j) {
      out += (j ? "," : "") + JsonString(c.lines[j]);
    }
    out += "]}";
  }
  out += "],\"dropped\":" + std::to_string(s.dropped) +
         ",\"sessions\":" + std::to_string(s.sessions) + ",\"served\":[";
  // Served requests are listed oldest first, at most kServedKept of them.
  for (std::size_t i = 0; i < s.served.size(); ++i) {
    const Served& r = s.served[i];
    out += (i ? ",\n" : "\n") + std::string("{\"method\":") + JsonString(r.method) +
           ",\"path\":" + JsonString(r.path) + ",\"query\":" + JsonString(r.query) +
           ",\"status\":" + std::to_string(r.status) + "}";
  }
  return out + "]}\n";
}

// Writes every switch in a fixed order, with the error prefixes as an object of status numbers.
std::string FaultsJson(const Faults& f) {
  std::string out =
      "{\"captcha\":" + std::string(f.captcha ? "true" : "false") +
      ",\"expireAfter\":" + std::to_string(f.expireAfter) +
      ",\"loading\":" + std::to_string(f.loading) + ",\"delayMs\":" + std::to_string(f.delayMs) +
      ",\"drop\":" + std::to_string(f.drop) + ",\"landing\":" + JsonString(f.landing) +
      ",\"addressNote\":" + JsonString(f.addressNote) +
      ",\"consignNoSuccess\":" + std::to_string(f.consignNoSuccess) +
      ",\"consignHang\":" + std::string(f.consignHang ? "true" : "false") +
      ",\"consignLateMs\":" + std::to_string(f.consignLateMs) +
      ",\"afterShip\":" + JsonString(f.afterShip) +
      ",\"afterShipCount\":" + std::to_string(f.afterShipCount) +
      ",\"afterShipMs\":" + std::to_string(f.afterShipMs) +
      ",\"shipNotSuccess\":" + std::to_string(f.shipNotSuccess) +
      ",\"shipBusy\":" + std::to_string(f.shipBusy) + ",\"version\":" + JsonString(f.version) +
      ",\"releaseCut\":" + std::to_string(f.releaseCut) +
      ",\"releaseTamper\":" + std::string(f.releaseTamper ? "true" : "false") +
      ",\"apiLimit\":" + std::to_string(f.apiLimit) +
      ",\"apiTrades\":" + std::to_string(f.apiTrades) +
      ",\"quotaScript\":" + std::string(f.quotaScript ? "true" : "false") +
      ",\"boughtPager\":" + std::string(f.boughtPager ? "true" : "false") +
      ",\"listNumbers\":" + std::string(f.listNumbers ? "true" : "false") +
      ",\"listRepeat\":" + std::string(f.listRepeat ? "true" : "false") + ",\"errors\":{";
  bool first = true;
  for (const auto& [path, status] : f.errors) {
    out += (first ? "" : ",") + JsonString(path) + ":" + std::to_string(status);
    first = false;
  }
  return out + "}}\n";
}

}  // namespace marketsim
