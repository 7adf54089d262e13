/*
 * Keeps the hub's operator counters and writes them out in the Prometheus text format. Request and
 * Closed update maps under mu_, the call counters are atomics, and each histogram has its own
 * lock, so any thread may count while Render reads. Paths fold into a few route names and outcomes
 * into their kind, which keeps the number of series bounded however varied the requests are.
 */
#include "Metrics.h"

#include <cstdio>

namespace hub {

namespace {

// substr clamps to the text's length, so a text shorter than head compares unequal instead of
// throwing.
bool StartsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A label value: backslash, quote and line break escaped as the text format wants.
std::string Label(std::string_view value) {
  std::string out;
  for (const char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

void Header(std::string& out, const char* name, const char* type, const char* help) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

// Nine significant digits without trailing zeros: 0.005 prints as "0.005", 1 as "1".
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

}  // namespace

std::string_view Metrics::Route(std::string_view path) {
  if (path == "/openapi/getdata.aspx") return "api";
  if (path == "/DovecartHub/getflow.asp") return "flow";
  // Any folder gives the tips route: "/a/b/DOROVU.asp" and "/DOROVU.asp" both do.
  if (!path.empty() && path[0] == '/' && EndsWith(path, "/DOROVU.asp")) return "tips";
  if (path == "/Dovecart/versioninfo.asp") return "version";
  if (path == "/Dovecart/Dovecart.exe" || path == "/Dovecart/Dovecart.exe.sig") return "release";
  if (path == "/healthz") return "healthz";
  if (path == "/metrics") return "metrics";
  return "other";
}

// Only the three listed prefixes lose their varying tail, cut to the prefix less its last
// character: "refused:missing-sign" gives "refused:missing", "failed:gateway-status-502" gives
// "failed:gateway-status"; an empty outcome gives "-", and any other stays whole.
std::string Metrics::OutcomeLabel(std::string_view outcome) {
  for (const std::string_view kind :
       {"refused:missing-", "failed:gateway-status-", "refused-by-platform:"})
    if (StartsWith(outcome, kind)) return std::string(kind.substr(0, kind.size() - 1));
  return std::string(outcome.empty() ? "-" : outcome);
}

void Metrics::Request(std::string_view path, std::string_view outcome) {
  // Both labels are worked out before mu_ is taken, so the lock covers only the map updates.
  const std::string label = OutcomeLabel(outcome);
  // The API calls refused before they reached the gateway, by reason.
  const bool refusedCall =
      Route(path) == "api" &&
      (StartsWith(label, "refused:") || label == "failed:counter" ||
       label == "failed:gateway-unreachable" || label == "failed:gateway-certificate");
  std::lock_guard<std::mutex> lock(mu_);
  ++requests_[{std::string(Route(path)), label}];
  // The reason is the label after its first colon: "refused:missing" counts as "missing",
  // "failed:counter" as "counter".
  if (refusedCall) ++refused_[label.substr(label.find(':') + 1)];
}

void Metrics::Closed(std::string_view reason) {
  std::lock_guard<std::mutex> lock(mu_);
  ++closed_[std::string(reason)];
}

void Metrics::Histogram::Add(Duration took) {
  const double seconds = std::chrono::duration<double>(took).count();
  std::lock_guard<std::mutex> lock(mu);
  // Buckets are cumulative: a call of 0.03 s raises the seven buckets from 0.05 to 5, and one over
  // 5 s raises none and shows only in count and sum.
  for (std::size_t i = 0; i < kBounds.size(); ++i)
    if (seconds <= kBounds[i]) ++buckets[i];
  ++count;
  sum += seconds;
}

void Metrics::Histogram::Render(std::string& out, const char* name, const char* help) const {
  Header(out, name, "histogram", help);
  std::lock_guard<std::mutex> lock(mu);
  for (std::size_t i = 0; i < kBounds.size(); ++i)
    out += std::string(name) + "_bucket{le=\"" + Number(kBounds[i]) + "\"} " +
           std::to_string(buckets[i]) + "\n";
  // The +Inf bucket is the total count, which includes the calls past the last bound.
  out += std::string(name) + "_bucket{le=\"+Inf\"} " + std::to_string(count) + "\n";
  out += std::string(name) + "_sum " + Number(sum) + "\n";
  out += std::string(name) + "_count " + std::to_string(count) + "\n";
}

std::string Metrics::Render() const {
  std::string out;
  {
    std::lock_guard<std::mutex> lock(mu_);
    Header(out, "dovecart_hub_requests_total", "counter",
           "Requests answered or refused, by route and outcome.");
    for (const auto& [key, n] : requests_)
      out += "dovecart_hub_requests_total{route=\"" + Label(key.first) + "\",outcome=\"" +
             Label(key.second) + "\"} " + std::to_string(n) + "\n";
    Header(out, "dovecart_hub_calls_refused_total", "counter",
           "API calls refused before they reached the gateway, by reason.");
    for (const auto& [reason, n] : refused_)
      out += "dovecart_hub_calls_refused_total{reason=\"" + Label(reason) + "\"} " +
             std::to_string(n) + "\n";
    Header(out, "dovecart_hub_connections_closed_total", "counter",
           "Connections the server closed without a request of their own, by reason.");
    for (const auto& [reason, n] : closed_)
      out += "dovecart_hub_connections_closed_total{reason=\"" + Label(reason) + "\"} " +
             std::to_string(n) + "\n";
  }
  // The atomics are read after mu_ is let go, so the sections of one rendering are taken at
  // slightly different moments.
  Header(out, "dovecart_hub_calls_forwarded_total", "counter", "API calls sent to the gateway.");
  out += "dovecart_hub_calls_forwarded_total " + std::to_string(forwarded_.load()) + "\n";
  Header(out, "dovecart_hub_calls_given_back_total", "counter",
         "Counted API calls given back to the shop's allowance.");
  out += "dovecart_hub_calls_given_back_total " + std::to_string(givenBack_.load()) + "\n";
  Header(out, "dovecart_hub_calls_in_flight", "gauge",
         "API calls sent to the gateway and not yet answered.");
  out += "dovecart_hub_calls_in_flight " + std::to_string(inFlight_.load()) + "\n";
  gateway_.Render(out, "dovecart_hub_gateway_seconds",
                  "Time of a gateway call, from connecting to the answer's last byte.");
  store_.Render(out, "dovecart_hub_counter_store_seconds",
                "Time of a counter-store statement (count, settle, read).");
  Header(out, "dovecart_hub_open_connections", "gauge", "Client connections open now.");
  // Without a source from OpenConnectionsFrom, open connections read 0.
  out += "dovecart_hub_open_connections " + std::to_string(open_ ? open_() : 0) + "\n";
  return out;
}

}  // namespace hub
