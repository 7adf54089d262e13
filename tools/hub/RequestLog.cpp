/*
 * Writes one line per request to a log file opened for appending, counting each in Metrics when
 * one is set. A client's repeated outcome is written in full only kFreeLines times and then only
 * tallied; Flush turns the tallies into summary lines and starts over. One mutex, mu_, guards the
 * stream and the tallies, and lines are formatted outside it.
 */
#include "RequestLog.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "Metrics.h"
#include "Utf8.h"

namespace hub {

namespace {

// Text in quotes as a reader sees it: printable characters as they are, quotes and backslashes
// after a backslash, and every byte of anything else (controls of either set, invisible and
// direction characters, bytes that are no UTF-8) as \xNN, so a line shows what came and hides
// nothing.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  // NextCodePoint moves i past one code point, so from..i spans its bytes; a negative result is
  // escaped byte by byte like an unprintable one.
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t from = i;
    const long cp = NextCodePoint(text, i);
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp >= 0 && IsPrintable(cp)) {
      out.append(text.substr(from, i - from));
    } else {
      for (std::size_t k = from; k < i; ++k) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(text[k]));
        out += hex;
      }
    }
  }
  return out + "\"";
}

bool IsMethodName(const std::string& m) {
  if (m.empty() || m.size() > 100) return false;
  for (const char c : m)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_')) return false;
  return true;
}

}  // namespace

std::string FormatLogLine(const LogEntry& e, std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  // The milliseconds are the remainder of the epoch count: a count ending in 61234 prints ".234".
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  char tail[64];
  // The duration's count is divided by 1000 and shown with one decimal: 12345 prints as ms=12.3.
  std::snprintf(tail, sizeof tail, " status=%d ms=%.1f", e.status,
                static_cast<double>(e.duration.count()) / 1000.0);

  std::string line = stamp;
  char ms[8];
  std::snprintf(ms, sizeof ms, ".%03d", static_cast<int>(millis));
  line += ms;
  // The address is one the socket or a trusted proxy gave, checked as an IP address.
  line += " client=" + (e.client.empty() ? std::string("-") : e.client);
  // Paths over 200 bytes are cut to 200 and marked "..." before quoting.
  line += " path=" + Quoted(e.path.size() > 200 ? e.path.substr(0, 200) + "..." : e.path);
  line += " shop=" + Quoted(e.shop);
  // A method of anything but letters, digits, dots and underscores, or over 100 long, is written
  // as "?" rather than as sent.
  line += " method=" + (e.method.empty()         ? std::string("-")
                        : IsMethodName(e.method) ? e.method
                                                 : "?");
  line += " outcome=" + (e.outcome.empty() ? std::string("-") : e.outcome);
  line += tail;
  return line;
}

std::string FormatSummaryLine(const std::string& client, const std::string& outcome,
                              long long count, std::chrono::system_clock::time_point when) {
  // An empty entry is formatted only for its timestamp, the text before the first space.
  LogEntry stamp;
  const std::string line = FormatLogLine(stamp, when);
  return line.substr(0, line.find(' ')) + " client=" + client + " outcome=" + outcome +
         " count=" + std::to_string(count);
}

RequestLog::RequestLog(const std::string& path)
    : path_(path), file_(std::make_unique<std::ofstream>(path, std::ios::app)) {
  if (!*file_) throw std::runtime_error("cannot write the log file " + path);
  out_ = file_.get();
}

std::string RequestLog::Reopen() {
  if (!file_) return {};
  // The new stream is opened before the lock, so writers are not held up by the open, and a
  // failure leaves the old stream in use.
  auto reopened = std::make_unique<std::ofstream>(path_, std::ios::app);
  if (!*reopened) return "cannot write the log file " + path_;
  std::lock_guard<std::mutex> lock(mu_);
  file_ = std::move(reopened);
  out_ = file_.get();
  return {};
}

void RequestLog::WriteLine(const std::string& line) {
  *out_ << line << '\n';
  out_->flush();
}

void RequestLog::Write(const LogEntry& entry) {
  if (metrics_) metrics_->Request(entry.path, entry.outcome);
  Append(entry);
}

void RequestLog::Append(const LogEntry& entry) {
  const std::string line = FormatLogLine(entry, std::chrono::system_clock::now());
  std::lock_guard<std::mutex> lock(mu_);
  WriteLine(line);
}

RequestLog::Tally& RequestLog::TallyOf(const std::string& client, const std::string& outcome) {
  std::pair<std::string, std::string> key(client.empty() ? "-" : client, outcome);
  // Once kMostSummarised keys exist, a new client joins the shared "*" tally for its outcome, so
  // the map stops growing.
  if (tallies_.size() >= kMostSummarised && !tallies_.count(key)) key.first = "*";
  return tallies_[key];
}

void RequestLog::WriteRepeated(const LogEntry& entry) {
  if (metrics_) metrics_->Request(entry.path, entry.outcome);
  std::unique_lock<std::mutex> lock(mu_);
  Tally& tally = TallyOf(entry.client, entry.outcome);
  if (tally.written >= kFreeLines) {
    ++tally.counted;
    return;
  }
  ++tally.written;
  // The lock is let go before Append, which takes mu_ itself.
  lock.unlock();
  Append(entry);
}

void RequestLog::Count(const std::string& client, const std::string& outcome) {
  if (metrics_) {
    const auto colon = outcome.find(':');
    // Metrics get the outcome after its first colon, or all of it when there is none.
    metrics_->Closed(colon == std::string::npos ? outcome : outcome.substr(colon + 1));
  }
  std::lock_guard<std::mutex> lock(mu_);
  ++TallyOf(client, outcome).counted;
}

void RequestLog::Flush() {
  std::lock_guard<std::mutex> lock(mu_);
  const auto now = std::chrono::system_clock::now();
  for (const auto& [key, tally] : tallies_)
    if (tally.counted > 0) WriteLine(FormatSummaryLine(key.first, key.second, tally.counted, now));
  // Clearing also resets the written counts, so each client again gets kFreeLines full lines after
  // a flush.
  tallies_.clear();
}

}  // namespace hub
