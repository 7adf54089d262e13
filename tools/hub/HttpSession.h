#pragma once

// One connection of the server: reading a request within its limits, handing it to its lane,
// answering. The members are defined in two headers (HttpSessionRead.h, HttpSessionWrite.h),
// each instantiated for plain and for TLS streams in a file of its own, so that no single
// compile step carries all of Beast's instantiations.

#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ErrorAnswer.h"
#include "HttpServerImpl.h"

namespace hub::serving {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// After a refusal the rest of what the client sends is read and dropped for a moment, so that
// closing does not reset the connection before the client has read the answer.
inline constexpr auto kDrainTime = milliseconds(500);
inline constexpr std::size_t kDrainBytes = 1 << 20;
// A client that keeps knocking after this many refusals in a row gets the next ones slowly: each
// of its connections waits out the pause before its 429, so a flood costs the hub a timer per
// connection instead of a stream of answers and log lines, and leaves the cores to the others.
inline constexpr int kRefusalsBeforePause = 20;
inline constexpr auto kRefusalPause = std::chrono::seconds(1);
inline constexpr const char* kTooManyRequests = "请求过于频繁，请稍后重试";
inline constexpr const char* kTooManyConnections = "连接过多，请稍后重试";

// A release file on its way out: the head of the answer first, then the file piece by piece.
struct Download {
  explicit Download(std::FILE* f) : file(f) {}
  ~Download() { std::fclose(file); }
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  std::FILE* file;
  std::vector<char> buffer = std::vector<char>(64 * 1024);  // what is on its way
  std::size_t length = 0, done = 0;                         // of the buffer
  std::uint64_t left = 0;                                   // of the file, still to read
  std::uint64_t sent = 0;                                   // in all
  Clock::time_point began;
};

template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
 public:
  Session(Stream stream, HttpServer::Impl& server, std::string peer, bool counted, bool capped)
      : stream_(std::move(stream)),
        server_(server),
        peer_(std::move(peer)),
        counted_(counted),
        capped_(capped),
        buffer_(kMaxHeaderBytes + kMaxBodyBytes + 16 * 1024),
        deadline_(Lowest().get_executor()),
        laneTimer_(Lowest().get_executor()) {}
  ~Session() {
    if (counted_)
      server_.limits.Close(peer_, capped_);
    else
      --server_.refusedConnections;
  }

  void Start();

 private:
  beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }

  // Reading a request (HttpSessionRead.h).
  void ReadHeader();
  std::string ClientOf(const http::request<http::string_body>& req) const;
  void OnHeader(beast::error_code ec);
  void RefuseRate();
  void ReadBody();
  void OnReadError(beast::error_code ec);
  void Handle();
  void Run(const HttpRequest& request, RequestGate& gate, HttpAnswer& answer, LogEntry& entry);
  // Logs the request's line and sends its answer.
  void Answer(const HttpAnswer& answer, LogEntry& entry, bool head);

  // Answering and refusing (HttpSessionWrite.h).
  void Log(int status, const std::string& outcome);
  // A refusal of the server itself: nothing of the request went anywhere.
  void Refuse(int status, const std::string& outcome, const std::string& reason);
  // Sends FIN, then reads and drops what the client still sends, for a bounded time and
  // amount, before closing.
  void Drain();
  void DrainSome();
  void Close();
  // What follows a written answer: the next request (or the end of a connection that is not
  // kept), the body of a request that waited for 100 Continue, or the drain of a refusal.
  enum class After { NextRequest, RequestBody, Drain };
  // Every answer but a release download goes out here, as bytes AnswerHead began: the hub's few
  // headers need none of Beast's writing of messages, and each kind of stream one instantiation
  // of Asio's write.
  void Transmit(std::shared_ptr<std::string> bytes, Clock::duration time, After after);
  // A release download may go to a slow line, and holds two descriptors (the connection and the
  // file) while it lasts: it goes out piece by piece, no write may wait longer than the request
  // time-out, and past that time the download must keep kLeastDownloadBytesPerSecond on average.
  // So a client that reads slowly or not at all lets go of both within seconds, while a slow line
  // still gets the whole program.
  void SendFile(std::shared_ptr<Download> download);
  void Write(const HttpAnswer& answer, bool head);

  Stream stream_;
  HttpServer::Impl& server_;
  const std::string peer_;
  const bool counted_, capped_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  LogEntry entry_;
  Clock::time_point start_;
  bool keepAlive_ = false;
  asio::steady_timer deadline_;
  bool timedOut_ = false;
  asio::steady_timer laneTimer_;  // the deadline of a handler on a pool
  char drain_[16 * 1024];
  std::size_t drained_ = 0;
};

}  // namespace hub::serving
