/*
 * Routes the hub's public HTTP requests. Plan picks each request's lane on an I/O thread, Handle
 * answers it on that lane, and Late answers in its place when the lane's deadline comes first. API
 * POSTs go to the proxy on the Api lane, while the quota page and an operator's health check use
 * the Store lane. Everything else is answered inline: metrics, tips, version, release files and
 * not-found. The constructor builds the proxy and server and wires the log's counts and the
 * open-connection count into the metrics.
 */
#include "Hub.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ClientAddress.h"
#include "Release.h"

namespace hub {
namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes; false only when it cannot be opened.
bool ReadWhole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

void NotFound(HttpAnswer& res, LogEntry& entry) {
  res.status = 404;
  res.body = "not found";
  entry.outcome = "not-found";
}

// A file of the release folder, read as it is sent.
void ServeFile(const std::string& path, HttpAnswer& res, LogEntry& entry) {
  std::error_code ec;
  // Only a regular file is served: a missing path, a folder or a failed status check each give
  // 404. The session reads the bytes later, as it sends them.
  if (!fs::is_regular_file(path, ec)) return NotFound(res, entry);
  res.status = 200;
  res.contentType = "application/octet-stream";
  res.file = path;
  entry.outcome = "served";
}

// The first value of a query or form line, decoded.
std::string ParamValue(const std::string& query, std::string_view name) {
  for (const std::string& line : SplitFormBody(query))
    if (LineName(line) == name) return PercentDecode(LineValue(line));
  return {};
}

bool EndsWith(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

Hub::Hub(const HubConfig& config, CounterStore& store, RequestLog& log,
         std::function<std::string()> month)
    : config_(config),
      store_(store),
      log_(log),
      proxy_(config, store, std::move(month), &metrics_),
      server_(
          config,
          HttpServer::Handlers{[this](const HttpRequest& req) { return Plan(req); },
                               [this](const HttpRequest& req, RequestGate& gate, HttpAnswer& res,
                                      LogEntry& entry) { Handle(req, gate, res, entry); },
                               [this](const HttpRequest& req, HttpAnswer& res, LogEntry& entry) {
                                 Late(req, res, entry);
                               }},
          log) {
  // The log counts into metrics_ only while the hub lives; the destructor unsets it.
  log.CountInto(&metrics_);
  metrics_.OpenConnectionsFrom([this] { return server_.OpenConnections(); });
}

Hub::~Hub() {
  Stop();
  // The log may outlive the hub; the serving threads have ended by now.
  log_.CountInto(nullptr);
}

bool Hub::FromOperator(const HttpRequest& req) const {
  return InNetworks(req.client, config_.operatorAddresses);
}

int Hub::Bind() {
  port_ = server_.Bind();
  return port_;
}

void Hub::Serve() {
  server_.Serve();
}

void Hub::Stop() {
  server_.Stop();
}

std::string Hub::BaseUrl() const {
  const bool v6 = config_.listenHost.find(':') != std::string::npos;
  return std::string(config_.tlsCert.empty() ? "http://" : "https://") + (v6 ? "[" : "") +
         config_.listenHost + (v6 ? "]" : "") + ":" + std::to_string(port_);
}

namespace {
constexpr std::string_view kApiPath = "/openapi/getdata.aspx";
constexpr std::string_view kFlowPath = "/DovecartHub/getflow.asp";
constexpr std::string_view kHealthPath = "/healthz";
constexpr std::string_view kMetricsPath = "/metrics";
// Health answers within this even when the counter store stalls.
constexpr std::chrono::milliseconds kHealthDeadline(1000);
}  // namespace

RoutePlan Hub::Plan(const HttpRequest& req) const {
  const std::chrono::milliseconds deadline(config_.requestDeadlineMs);
  // Only a POST to the API path takes the Api lane; any other method there runs inline and gets
  // 404 from Handle.
  if (req.path == kApiPath && req.method == "POST") return {Lane::Api, deadline};
  // The quota path takes the Store lane for every method; a method other than GET or HEAD still
  // gets its 404, only on that lane.
  if (req.path == kFlowPath) return {Lane::Store, deadline};
  // A refusal of the health check needs no counter store.
  if (req.path == kHealthPath && FromOperator(req)) return {Lane::Store, kHealthDeadline};
  // Inline requests get no deadline and so never reach Late.
  return {Lane::Inline, {}};
}

void Hub::Late(const HttpRequest& req, HttpAnswer& res, LogEntry& entry) const {
  if (req.path == kApiPath) {
    // The late API answer still fills shop and method for the log and keeps status 200, as Handle
    // does for every API answer.
    ApiProxy::Describe(req.body, entry.shop, entry.method);
    entry.outcome = "refused:deadline-before-forwarding";
    res.status = 200;
    res.contentType = "text/xml; charset=utf-8";
    res.body = DeadlineAnswer();
    return;
  }
  // Only an operator's health check can be late; all other health requests run inline.
  if (req.path == kHealthPath) {
    entry.outcome = "unhealthy:counter-deadline";
    res.status = 503;
    res.body = "the counter store does not answer\n";
    return;
  }
  // The quota page only informs: the client shows "-" for an error status.
  entry.outcome = "failed:counter-deadline";
  // What is left here is the quota page, the only other path on a lane.
  res.status = 503;
  res.body = "busy";
}

void Hub::Handle(const HttpRequest& req, RequestGate& gate, HttpAnswer& res, LogEntry& entry) {
  const bool get = req.method == "GET" || req.method == "HEAD";
  if (req.path == kApiPath && req.method == "POST") {
    // Forward receives the gate; by the server's rule, once a request is forwarded its deadline no
    // longer answers it through Late.
    ProxyResult result = proxy_.Forward(req.body, gate);
    entry.shop = result.shop;
    entry.method = result.method;
    entry.outcome = result.outcome;
    // Errors too answer 200: the client reads an error answer's <msg> only from a normal
    // answer; an error status would hide it behind its own text.
    res.status = 200;
    res.contentType = "text/xml; charset=utf-8";
    res.body = std::move(result.body);
    return;
  }
  // A method other than GET, HEAD, or the API's POST gets 404; HEAD runs as GET and the session
  // drops the body.
  if (!get) return NotFound(res, entry);

  if (req.path == kHealthPath || req.path == kMetricsPath) {
    if (!FromOperator(req)) {
      res.status = 403;
      res.body = "not for this address\n";
      entry.outcome = "refused:operator-address";
      return;
    }
    if (req.path == kMetricsPath) {
      res.status = 200;
      res.contentType = "text/plain; version=0.0.4; charset=utf-8";
      res.body = metrics_.Render();
      entry.outcome = "served";
      return;
    }
    try {
      // A thrown std::exception means unhealthy; a stall instead of a throw is bounded by the
      // health deadline and answered by Late.
      store_.Check();
    } catch (const std::exception&) {
      res.status = 503;
      res.body = "the counter store cannot be reached\n";
      entry.outcome = "unhealthy:counter";
      return;
    }
    res.status = 200;
    res.body = "ok\n";
    entry.outcome = "healthy";
    return;
  }

  if (req.path == kFlowPath) {
    // The codeid is read from the query only; an empty or invalid one gets 400, with an outcome
    // telling which.
    const std::string shop = ParamValue(req.query, "codeid");
    if (!IsShopName(shop)) {
      res.status = 400;
      res.body = "codeid?";
      entry.outcome = shop.empty() ? "refused:missing-codeid" : "refused:bad-codeid";
      return;
    }
    entry.shop = shop;
    res.status = 200;
    // The remaining count goes out as decimal text.
    res.body = std::to_string(proxy_.Remaining(shop));
    entry.outcome = "flow";
    return;
  }
  // The client asks for DOROVU.asp below whatever folder its tips address names.
  if (!req.path.empty() && req.path[0] == '/' && EndsWith(req.path, "/DOROVU.asp")) {
    std::string tips;
    if (!ReadWhole(config_.tipsFile, tips)) return NotFound(res, entry);
    res.status = 200;
    res.contentType = "text/plain; charset=gbk";
    res.body = std::move(tips);
    entry.outcome = "served";
    return;
  }
  if (req.path == "/Dovecart/versioninfo.asp") {
    // The version text comes from the release folder; when none is announced the answer is 404.
    const auto version = ReadAnnouncedVersion(config_.releaseFolder);
    if (!version) return NotFound(res, entry);
    res.status = 200;
    res.contentType = "text/plain";
    res.body = *version;
    entry.outcome = "served";
    return;
  }
  // Each release file has a fixed name joined to the release folder, so no part of the request
  // path becomes part of a file path.
  if (req.path == "/Dovecart/Dovecart.exe")
    return ServeFile((fs::path(config_.releaseFolder) / kReleaseProgram).string(), res, entry);
  if (req.path == "/Dovecart/Dovecart.exe.sig")
    return ServeFile((fs::path(config_.releaseFolder) / kReleaseSignature).string(), res, entry);
  // Every other GET or HEAD path gets 404.
  NotFound(res, entry);
}

}  // namespace hub
