#pragma once

#include <memory>
#include <string>

#include "ApiProxy.h"
#include "Config.h"
#include "CounterStore.h"
#include "HttpServer.h"
#include "Metrics.h"
#include "RequestLog.h"

namespace hub {

// The maker's service: the open-platform proxy with its allowance, the quota page, the tips
// page and the release the updater downloads. API calls run on the pool of `threads` within the
// request deadline, the quota page on the counter store's own lane; the tips, version and
// release never wait for either.
//
//   POST /openapi/getdata.aspx           the client's signed API call
//   GET  /DovecartHub/getflow.asp?codeid= the calls the shop has left this month
//   GET  <any folder>/DOROVU.asp         the tips file, as it is
//   GET  /Dovecart/versioninfo.asp       the announced version (version.txt)
//   GET|HEAD /Dovecart/Dovecart.exe      the release program; .sig its signature
//   GET  /healthz, /metrics              for operators, from operator_addresses only
class Hub {
 public:
  Hub(const HubConfig& config, CounterStore& store, RequestLog& log,
      std::function<std::string()> month = CurrentMonth);
  ~Hub();

  // Builds the server (HTTPS when the configuration names a certificate) and binds it; the
  // port it listens on (the configured one, or a free one for port 0). Throws
  // std::runtime_error when the certificate cannot be loaded or the address cannot be bound.
  int Bind();
  // Serves until Stop(); call after Bind().
  void Serve();
  void Stop();
  // "http://127.0.0.1:8080" once bound.
  std::string BaseUrl() const;

 private:
  RoutePlan Plan(const HttpRequest& req) const;
  bool FromOperator(const HttpRequest& req) const;
  void Handle(const HttpRequest& req, RequestGate& gate, HttpAnswer& res, LogEntry& entry);
  void Late(const HttpRequest& req, HttpAnswer& res, LogEntry& entry) const;

  const HubConfig& config_;
  CounterStore& store_;
  RequestLog& log_;
  Metrics metrics_;
  ApiProxy proxy_;
  HttpServer server_;
  int port_ = -1;
};

}  // namespace hub
