#pragma once

#include <chrono>
#include <mutex>
#include <ostream>
#include <string>

namespace hub {

// One line per request: when, which shop, which platform method, what came of it, how long it
// took. Session keys, signatures and the rest of the form never reach the log.
struct LogEntry {
  std::string path;
  std::string shop;     // the decoded codeid; empty when the request named none
  std::string method;   // the platform method of an API call
  std::string outcome;  // "forwarded", "refused:allowance", "failed:gateway-timeout", ...
  int status = 0;       // what the hub answered
  std::chrono::microseconds duration{0};
};

// "2026-12-13T20:30:00.123 path=/openapi/getdata.aspx shop="鹿鸣小铺" method=... outcome=...
// status=200 ms=12.3". Quotes, backslashes and control bytes of the shop are escaped, so one
// request is always one line; a method that is not a method name shows as "?".
std::string FormatLogLine(const LogEntry& entry, std::chrono::system_clock::time_point when);

class RequestLog {
 public:
  explicit RequestLog(std::ostream& out) : out_(out) {}
  void Write(const LogEntry& entry);

 private:
  std::ostream& out_;
  std::mutex mu_;
};

}  // namespace hub
