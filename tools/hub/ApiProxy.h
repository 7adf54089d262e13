#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Config.h"
#include "CounterStore.h"

namespace hub {

// The lines of a form body as the client sent them ("name=value", split at "&"), without the
// empty ones. Values stay exactly as they came: the platform's signature covers them.
std::vector<std::string> SplitFormBody(std::string_view body);
// The name of a line: what stands before its first "=" (the whole line without one).
std::string_view LineName(std::string_view line);
std::string_view LineValue(std::string_view line);
// %XX sequences to bytes, "+" to a blank; a "%" not followed by two hexadecimal digits stays.
std::string PercentDecode(std::string_view text);

// The answer the client's error path reads: <error_response><msg>…</msg></error_response>.
std::string ErrorResponse(const std::string& message);

// The current month in local time, "2026-12": the period the allowance counts.
std::string CurrentMonth();

// What came of one API call through the hub.
struct ProxyResult {
  std::string body;  // UTF-8: the platform's answer, or an error answer of ours
  std::string shop;  // decoded codeid
  std::string method;
  std::string outcome;  // for the log: "forwarded", "refused:allowance", "failed:gateway-timeout"…
};

// The open-platform proxy and the allowance: checks a client's form post, counts it against the
// shop's monthly allowance and forwards it to the gateway without the hub's own two lines.
class ApiProxy {
 public:
  ApiProxy(const HubConfig& config, CounterStore& store,
           std::function<std::string()> month = CurrentMonth);

  ProxyResult Forward(std::string_view body) const;
  // The calls the shop has left this month, as the quota page shows them.
  long long Remaining(const std::string& shop) const;

 private:
  const HubConfig& config_;
  CounterStore& store_;
  std::function<std::string()> month_;
};

}  // namespace hub
