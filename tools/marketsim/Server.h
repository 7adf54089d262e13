#pragma once

// The simulated marketplace on loopback: every role of the endpoint table served by path under
// one base address, pages GBK-encoded, faults switched and state read back through "/__sim/".

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Data.h"
#include "OpenApi.h"
#include "store/Version.h"

namespace marketsim {

struct Options {
  std::uint64_t seed = 1;
  int days = 60;
  Date today;  // year 0: the machine's local day
};

// Faults a test switches on (also through "/__sim/faults", see README.md).
struct Faults {
  bool captcha = false;  // the sign-in page asks for a picture code
  int expireAfter = -1;  // sessions end after this many more signed-in page requests
  int loading = 0;       // the next K detail pages show "正在加载中" for the address
  int delayMs = 0;       // every answer waits this long
  int drop = 0;          // the next K requests lose their connection without an answer
  std::map<std::string, int> errors;  // path prefix -> HTTP status answered instead of the page
  std::string landing = "my_taobao";  // where a sign-in lands: my_taobao, portal or ie6
  std::string addressNote;            // words a buyer typed at the end of every receiver street
  // The order lists: the bought list without its pager, the sold list's pager without page
  // numbers, and both lists answering their first page (with more pages offered) whatever page
  // is asked.
  bool boughtPager = true;
  bool listNumbers = true;
  bool listRepeat = false;
  int consignNoSuccess = 0;  // the next K accepted consign forms answer without the success text
  bool consignHang = false;  // consign pages never complete (until the switch is cleared)
  // Consign pages start their submission this long after the click (0: at once).
  int consignLateMs = 0;
  // What becomes of the answer to the next `afterShipCount` shipments the marketplace accepted
  // (consign forms and platform calls; -1: every one): "drop" (the connection closes without an
  // answer), "502" (an error page with that status), "busy" (a "系统繁忙" page), "processing" (the
  // page that says the request is being handled; a platform answer without is_success), "late"
  // (the normal answer, `afterShipMs` later). The shipment itself stands.
  std::string afterShip;
  int afterShipCount = 0;
  int afterShipMs = 5000;
  // The next K platform shipping calls answer is_success false and ship nothing.
  int shipNotSuccess = 0;
  // The next K shipments (consign forms and platform shipping calls) meet a busy marketplace:
  // a "系统繁忙" page, and nothing shipped.
  int shipBusy = 0;
  // The maker's web host: the announced version text (served as it stands), a download cut
  // after this many bytes (-1: whole), a download whose bytes differ from the signed file.
  std::string version = dovecart::GetVersionText();
  long long releaseCut = -1;
  bool releaseTamper = false;
  // The open platform: the next K calls hit the call-frequency limit; trades.sold.get finds at
  // most N trades (-1: all); the quota page's text is followed by a script block.
  int apiLimit = 0;
  int apiTrades = -1;
  bool quotaScript = false;
};

struct SignIn {
  std::string user;
  bool ok = false;
  std::string where;  // "login" or "oauth"
};

// A shipment the consign form was accepted with.
struct Shipment {
  std::string order;
  std::string code;     // the courier's own button code; "" for the drop-down or no courier
  std::string company;  // the drop-down's company identifier; "" otherwise
  std::string courier;  // the courier's name; "" for virtual goods
  std::string mailNo;
  std::string identCode;
  std::string via = "consign";  // "consign" (the web form) or "api" (an open-platform call)
};
struct Served {
  std::string method, path, query;
  int status = 0;  // 0: connection dropped
};

// What the simulator has seen since its start or its last reset.
struct State {
  std::vector<SignIn> signIns;
  std::map<std::string, int> pages;          // path -> requests
  std::map<std::string, int> detailFetches;  // order number -> detail page requests
  std::vector<Served> served;                // the newest few thousand requests, oldest first
  int dropped = 0;
  int sessions = 0;                 // sessions alive now
  std::vector<Shipment> shipments;  // accepted consign forms and API shipments, oldest first
  std::vector<ApiCall> apiCalls;    // every call of the open platform, oldest first
};

class Simulator {
 public:
  explicit Simulator(const Options& options);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Binds 127.0.0.1 (port 0: an ephemeral one) and serves on a thread of its own; gives the
  // port. Throws std::runtime_error when the port cannot be bound.
  int Start(int port = 0);
  void Stop();
  // "http://127.0.0.1:PORT"
  std::string BaseUrl() const;

  const Market& market() const;
  Faults faults() const;
  void SetFaults(const Faults& faults);
  State state() const;
  // Clears faults, sessions and the state.
  void Reset();
  // Serves `file` with its signed statement as the maker's download and announces `version`
  // (also after a reset).
  void SetRelease(const std::string& version, std::string file, std::string signature);
  // Serves the files below `folder` as they stand under the path `mountPoint` ("/apt": the
  // sandbox's package repository). False when the folder does not exist.
  bool ServeFolder(const std::string& mountPoint, const std::string& folder);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// JSON of the market (accounts and orders with their expected page readings), of the state and
// of the faults: what "/__sim/orders", "/__sim/accounts", "/__sim/state" and "/__sim/faults" give.
std::string OrdersJson(const Market& market, const std::string& side, const std::string& owner);
std::string AccountsJson(const Market& market);
std::string StateJson(const State& state);
std::string FaultsJson(const Faults& faults);

}  // namespace marketsim
