#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Config.h"
#include "CounterStore.h"
#include "ErrorAnswer.h"
#include "GatewayClient.h"
#include "Metrics.h"
#include "RequestGate.h"

namespace hub {

// The lines of a form body as the client sent them ("name=value", split at "&"), without the
// empty ones. Values stay exactly as they came: the platform's signature covers them.
std::vector<std::string> SplitFormBody(std::string_view body);
// The name of a line: what stands before its first "=" (the whole line without one).
std::string_view LineName(std::string_view line);
std::string_view LineValue(std::string_view line);
// %XX sequences to bytes, "+" to a blank; a "%" not followed by two hexadecimal digits stays.
std::string PercentDecode(std::string_view text);

// Whether a decoded codeid can be a shop's name: 1..64 bytes of UTF-8, letters of any script,
// digits, blanks inside, and the punctuation nicks use; no control, invisible or direction
// characters and none of " ' \ < > & % ; = (they serve only to break a log or a page).
bool IsShopName(std::string_view name);

// Whether a gateway answer is the platform's XML: an optional declaration, then one root element
// named "error_response" or "…_response", closed at the end.
bool IsPlatformXml(std::string_view body);

// The code of an <error_response> of a call the platform did not carry out, -1 when it names no
// code; 0 for an answer of a call it did carry out. A call is carried out when the method ran: a
// normal answer, or an error of the method's own business (code 15, unless its sub_code is a
// refusal of the caller's session, signature or app key). Everything else (the call limit of
// code 7, the gateway's checks of key, signature, session, timestamp, method, format and
// version, missing or invalid arguments, a service that is not available) comes before the
// method, and mostly before anything proves who sent the call.
int NotCarriedOutCode(std::string_view body);

// The current month in local time, "2026-12": the period the allowance counts.
std::string CurrentMonth();

// What came of one API call through the hub.
struct ProxyResult {
  std::string body;  // UTF-8: the platform's answer, or an error answer of ours
  std::string shop;  // decoded codeid
  std::string method;
  std::string outcome;  // for the log: "forwarded", "refused:allowance", "failed:gateway-timeout"…
};

// The hub's own answer to a call whose deadline came before it was forwarded.
std::string DeadlineAnswer();

// The open-platform proxy and the allowance: checks a client's form post, counts it against the
// shop's monthly allowance and forwards it to the gateway without the hub's own two lines.
class ApiProxy {
 public:
  // `metrics`, when given, counts the calls (see Metrics).
  ApiProxy(const HubConfig& config, CounterStore& store,
           std::function<std::string()> month = CurrentMonth, Metrics* metrics = nullptr);

  // Checks, counts and forwards one call. The gate's deadline bounds the whole call: the call is
  // forwarded only while it leaves the gateway time, and only through gate.Forward(), so a call
  // whose deadline answered it is never sent later (its count is given back).
  ProxyResult Forward(std::string_view body, RequestGate& gate) const;
  // The shop and method a call names, for the log line of a call answered by its deadline.
  static void Describe(std::string_view body, std::string& shop, std::string& method);
  // The calls the shop has left this month, as the quota page shows them.
  long long Remaining(const std::string& shop) const;

 private:
  // The forwarded call's way through the gateway, and what its answer means: whether the call
  // stays counted.
  bool Complete(ProxyResult& r, const std::vector<std::string>& kept,
                const RequestGate& gate) const;
  // Ends a counted call (`forwarded`: one sent to the gateway), and wakes the calls that wait for
  // calls in flight.
  void Settle(const std::string& shop, const std::string& month, bool kept, bool forwarded) const;
  // Waits a moment for calls in flight to settle; false when `until` has come.
  bool WaitForSettling(std::chrono::steady_clock::time_point until) const;

  const HubConfig& config_;
  CounterStore& store_;
  GatewayClient gateway_;
  std::function<std::string()> month_;
  Metrics* metrics_;
  mutable std::mutex settledMu_;
  mutable std::condition_variable settled_;
};

}  // namespace hub
