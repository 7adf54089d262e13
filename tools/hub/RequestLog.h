#pragma once

#include <chrono>
#include <mutex>
#include <ostream>
#include <string>

namespace hub {

// One line per request: when, which shop, which platform method, what came of it, how long it
// took. Session keys, signatures and the rest of the form never reach the log.
struct LogEntry {
  std::string client;  // the client's address (the one a trusted proxy names)
  std::string path;
  std::string shop;     // the decoded codeid; empty when the request named none
  std::string method;   // the platform method of an API call
  std::string outcome;  // "forwarded", "refused:allowance", "failed:gateway-timeout", ...
  int status = 0;       // what the hub answered
  std::chrono::microseconds duration{0};
};

// "2026-12-13T20:30:00.123 client=203.0.113.7 path="/openapi/getdata.aspx" shop="鹿鸣小铺"
// method=... outcome=... status=200 ms=12.3". In the path and shop, quotes and backslashes are
// escaped, and so is everything outside printable text (controls, invisible and direction
// characters, bytes that are no UTF-8), so one request is always one line that shows what came; a
// method that is not a method name shows as "?". The path is cut at 200 bytes: it comes from
// anyone.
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
