#pragma once

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>

namespace hub {

class Metrics;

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

// "2026-12-13T20:31:00.000 client=203.0.113.7 outcome=refused:connections count=4523": what one
// address was refused or cut off for, beyond the lines it left, since the last summary.
std::string FormatSummaryLine(const std::string& client, const std::string& outcome,
                              long long count, std::chrono::system_clock::time_point when);

// The request log: one line per request, and for what one address repeats (refusals and cut-offs
// of the server), only its first kFreeLines lines of each kind between two summaries, then one
// summary line per address and kind, so that no client can grow the log faster than that. The
// server writes the summaries once a minute and when it stops. Safe from many threads.
class RequestLog {
 public:
  static constexpr int kFreeLines = 20;
  // Past this many addresses with something to summarise, the others are summarised as "*".
  static constexpr std::size_t kMostSummarised = 10000;

  explicit RequestLog(std::ostream& out) : out_(&out) {}
  // The log appended to a file of its own, which Reopen() opens again (after log rotation).
  // Throws std::runtime_error when the file cannot be written.
  explicit RequestLog(const std::string& path);
  // Every line and count is also counted here (requests by route and outcome, closed
  // connections).
  void CountInto(Metrics* metrics) { metrics_ = metrics; }
  // Opens the log's file again; what is wrong when it cannot, empty when it could (or the log
  // writes to a stream).
  std::string Reopen();
  void Write(const LogEntry& entry);
  // A refusal or cut-off of the server: written while its address and outcome have lines left,
  // counted for the summary after that.
  void WriteRepeated(const LogEntry& entry);
  // Something that leaves no line of its own (an idle connection cut off): counted only.
  void Count(const std::string& client, const std::string& outcome);
  // The summary lines of what was counted, and a fresh start of every address's lines.
  void Flush();

 private:
  struct Tally {
    int written = 0;
    long long counted = 0;
  };
  Tally& TallyOf(const std::string& client, const std::string& outcome);
  void Append(const LogEntry& entry);
  void WriteLine(const std::string& line);

  std::ostream* out_;
  std::string path_;
  std::unique_ptr<std::ofstream> file_;
  Metrics* metrics_ = nullptr;
  std::mutex mu_;
  std::map<std::pair<std::string, std::string>, Tally> tallies_;  // address, outcome
};

}  // namespace hub
