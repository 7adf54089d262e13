#include "Hub.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Release.h"

namespace hub {
namespace fs = std::filesystem;

namespace {

using httplib::Request;
using httplib::Response;

bool ReadWhole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

void NotFound(Response& res, LogEntry& entry) {
  res.status = 404;
  res.set_content("not found", "text/plain; charset=utf-8");
  entry.outcome = "not-found";
}

// Streams a file of the release folder in pieces; a HEAD gives its length alone.
void ServeFile(const std::string& path, Response& res, LogEntry& entry) {
  auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (!*file || ec) return NotFound(res, entry);
  res.status = 200;
  entry.outcome = "served";
  res.set_content_provider(
      static_cast<std::size_t>(size), "application/octet-stream",
      [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        char buffer[64 * 1024];
        file->seekg(static_cast<std::streamoff>(offset));
        file->read(buffer, static_cast<std::streamsize>(std::min(length, sizeof buffer)));
        const std::streamsize got = file->gcount();
        // A file cut shorter while it is sent ends the transfer short; the updater then keeps
        // the old program.
        if (got <= 0) return false;
        sink.write(buffer, static_cast<std::size_t>(got));
        return true;
      });
}

// The library listens with a backlog of 5: fifty clients connecting at once would see dropped
// connection attempts (retried only after a second). Listening again on the bound socket raises
// the backlog.
template <class Base>
class WideBacklog : public Base {
 public:
  using Base::Base;
  void RaiseBacklog() { ::listen(this->svr_sock_, 1024); }
};

void RaiseListenBacklog(httplib::Server& server) {
  if (auto* plain = dynamic_cast<WideBacklog<httplib::Server>*>(&server)) plain->RaiseBacklog();
  if (auto* tls = dynamic_cast<WideBacklog<httplib::SSLServer>*>(&server)) tls->RaiseBacklog();
}

}  // namespace

std::unique_ptr<httplib::Server> MakeServer(const HubConfig& config, std::string& error) {
  if (config.tlsCert.empty()) return std::make_unique<WideBacklog<httplib::Server>>();
  auto server = std::make_unique<WideBacklog<httplib::SSLServer>>(config.tlsCert.c_str(),
                                                                  config.tlsKey.c_str());
  if (!server->is_valid()) {
    error = "the certificate " + config.tlsCert + " and key " + config.tlsKey +
            " do not load as a TLS certificate and its private key";
    return nullptr;
  }
  return server;
}

Hub::Hub(const HubConfig& config, CounterStore& store, RequestLog& log,
         std::function<std::string()> month)
    : config_(config), log_(log), proxy_(config, store, std::move(month)) {}

Hub::~Hub() {
  Stop();
}

int Hub::Bind() {
  std::string error;
  server_ = MakeServer(config_, error);
  if (!server_) throw std::runtime_error(error);
  const int threads = config_.threads;
  server_->new_task_queue = [threads] {
    return new httplib::ThreadPool(static_cast<std::size_t>(threads));
  };
  server_->set_payload_max_length(1 << 20);
  Route(*server_);
  port_ = config_.port == 0
              ? server_->bind_to_any_port(config_.listenHost)
              : (server_->bind_to_port(config_.listenHost, config_.port) ? config_.port : -1);
  if (port_ < 0) {
    throw std::runtime_error("cannot listen on " + config_.listenHost + ":" +
                             std::to_string(config_.port));
  }
  RaiseListenBacklog(*server_);
  return port_;
}

void Hub::Serve() {
  server_->listen_after_bind();
}

void Hub::Stop() {
  if (server_) server_->stop();
}

std::string Hub::BaseUrl() const {
  const bool v6 = config_.listenHost.find(':') != std::string::npos;
  return std::string(config_.tlsCert.empty() ? "http://" : "https://") + (v6 ? "[" : "") +
         config_.listenHost + (v6 ? "]" : "") + ":" + std::to_string(port_);
}

void Hub::Route(httplib::Server& server) {
  // Every route answers through here, so every request leaves exactly one log line.
  using Handler = std::function<void(const Request&, Response&, LogEntry&)>;
  auto logged = [this](Handler handler) {
    return [this, handler](const Request& req, Response& res) {
      const auto start = std::chrono::steady_clock::now();
      LogEntry entry;
      entry.path = req.path;
      try {
        handler(req, res, entry);
      } catch (const std::exception&) {
        res.status = 500;
        res.set_content("internal error", "text/plain; charset=utf-8");
        entry.outcome = "failed:internal";
      }
      entry.status = res.status;
      entry.duration = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - start);
      log_.Write(entry);
    };
  };

  server.Post("/openapi/getdata.aspx",
              logged([this](const Request& req, Response& res, LogEntry& entry) {
                ProxyResult result = proxy_.Forward(req.body);
                entry.shop = result.shop;
                entry.method = result.method;
                entry.outcome = result.outcome;
                // Errors too answer 200: the client reads an error answer's <msg> only from a
                // normal answer; an error status would hide it behind its own text.
                res.status = 200;
                res.set_content(std::move(result.body), "text/xml; charset=utf-8");
              }));

  server.Get("/DovecartHub/getflow.asp",
             logged([this](const Request& req, Response& res, LogEntry& entry) {
               entry.shop = req.get_param_value("codeid");
               if (entry.shop.empty()) {
                 res.status = 400;
                 res.set_content("codeid?", "text/plain; charset=utf-8");
                 entry.outcome = "refused:missing-codeid";
                 return;
               }
               res.status = 200;
               res.set_content(std::to_string(proxy_.Remaining(entry.shop)),
                               "text/plain; charset=utf-8");
               entry.outcome = "flow";
             }));

  // The client asks for DOROVU.asp below whatever folder its tips address names.
  server.Get(R"((/.*)?/DOROVU\.asp)",
             logged([this](const Request&, Response& res, LogEntry& entry) {
               std::string tips;
               if (!ReadWhole(config_.tipsFile, tips)) return NotFound(res, entry);
               res.status = 200;
               res.set_content(tips, "text/plain; charset=gbk");
               entry.outcome = "served";
             }));

  server.Get("/Dovecart/versioninfo.asp",
             logged([this](const Request&, Response& res, LogEntry& entry) {
               const auto version = ReadAnnouncedVersion(config_.releaseFolder);
               if (!version) return NotFound(res, entry);
               res.status = 200;
               res.set_content(*version, "text/plain");
               entry.outcome = "served";
             }));
  server.Get("/Dovecart/Dovecart.exe",
             logged([this](const Request&, Response& res, LogEntry& entry) {
               ServeFile((fs::path(config_.releaseFolder) / kReleaseProgram).string(), res, entry);
             }));
  server.Get(
      "/Dovecart/Dovecart.exe.sig", logged([this](const Request&, Response& res, LogEntry& entry) {
        ServeFile((fs::path(config_.releaseFolder) / kReleaseSignature).string(), res, entry);
      }));

  auto notFound =
      logged([](const Request&, Response& res, LogEntry& entry) { NotFound(res, entry); });
  server.Get(".*", notFound);
  server.Post(".*", notFound);
}

}  // namespace hub
