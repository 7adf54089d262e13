/*
 * Writes a session's answers and refusals, drains after a refusal, and closes. Every answer but a
 * file download leaves through Transmit as one prebuilt byte string, and its After value picks
 * what follows: the next request on a kept connection, the body after 100 Continue, or the drain.
 * A file answer is streamed by SendFile, which refills one buffer from the file and checks the
 * pace after each write. Refuse logs before it sends and always ends in a drain, so a refused
 * connection is never kept.
 */
#pragma once

// What a session does to answer or refuse a request, and to close.

#include <algorithm>
#include <filesystem>

#include "HttpSession.h"

namespace hub::serving {

// Fills the session's own entry_, not a handler's copy, and writes it with WriteRepeated; the
// duration counts from start_, the request's arrival or, when none arrived, the session's start.
template <class Stream>
void Session<Stream>::Log(int status, const std::string& outcome) {
  entry_.status = status;
  entry_.outcome = outcome;
  entry_.duration = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_);
  server_.log.WriteRepeated(entry_);
}

// A refusal of the server itself: nothing of the request went anywhere.
template <class Stream>
void Session<Stream>::Refuse(int status, const std::string& outcome, const std::string& reason) {
  // Cancelled first so the request deadline cannot fire and cancel the socket while the refusal is
  // being written.
  deadline_.cancel();
  Log(status, outcome);
  const std::string body = ErrorResponse(kNotForwarded, reason + "，请求未转发.");
  auto bytes = std::make_shared<std::string>(
      AnswerHead(status, "text/xml; charset=utf-8", body.size(), false) + body);
  Transmit(bytes, milliseconds(server_.config.requestTimeoutMs), After::Drain);
}

// Sends FIN, then reads and drops what the client still sends, for a bounded time and
// amount, before closing.
template <class Stream>
void Session<Stream>::Drain() {
  beast::error_code ignored;
  // Only the sending side is shut: reading goes on, so the client's remaining bytes are consumed,
  // and the stream's time-out now bounds the whole drain to kDrainTime.
  Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
  Lowest().expires_after(kDrainTime);
  DrainSome();
}

template <class Stream>
void Session<Stream>::DrainSome() {
  Lowest().async_read_some(asio::buffer(drain_),
                           [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                             self->drained_ += n;
                             // Ends at the first error (the client's FIN, the kDrainTime expiry)
                             // or past kDrainBytes: with full 16 KiB reads, 64 reads make exactly
                             // 1 MiB, so the 65th ends it.
                             if (ec || self->drained_ > kDrainBytes) return self->Close();
                             self->DrainSome();
                           });
}

template <class Stream>
void Session<Stream>::Close() {
  deadline_.cancel();
  beast::error_code ignored;
  // Errors are ignored because the peer may already have shut or reset the socket.
  Lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
  Lowest().close();
}

template <class Stream>
void Session<Stream>::Transmit(std::shared_ptr<std::string> bytes, Clock::duration time,
                               After after) {
  // The stream's time-out covers the whole write; when it passes, async_write fails with a timeout
  // error.
  Lowest().expires_after(time);
  asio::async_write(
      stream_, asio::buffer(*bytes),
      [self = this->shared_from_this(), bytes, after](beast::error_code ec, std::size_t) {
        switch (after) {
          case After::Drain:
            // The drain follows a refusal whether or not its write succeeded.
            return self->Drain();
          case After::RequestBody:
            if (ec) return self->OnReadError(ec);
            return self->ReadBody();
          case After::NextRequest:
            // Only a successful write on a kept connection reads another request; ReadHeader
            // resets the parser, entry and deadlines.
            if (!ec && self->keepAlive_) return self->ReadHeader();
            return self->Close();
        }
      });
}

template <class Stream>
void Session<Stream>::SendFile(std::shared_ptr<Download> d) {
  // When the buffer has gone out, the download is finished if nothing of the file is left;
  // otherwise the next piece, at most the buffer's size or what is left, is read. The first piece
  // is the answer head that Write put there.
  if (d->done == d->length) {
    if (d->left == 0) {
      if (keepAlive_) return ReadHeader();
      return Close();
    }
    const std::size_t n = std::fread(
        d->buffer.data(), 1,
        static_cast<std::size_t>(std::min<std::uint64_t>(d->buffer.size(), d->left)), d->file);
    if (n == 0) return Close();  // the file became shorter than its announced length
    d->length = n;
    d->done = 0;
    d->left -= n;
  }
  const auto piece = milliseconds(server_.config.requestTimeoutMs);
  // Each write_some gets a fresh request time-out, so this bounds only one stalled write, not the
  // whole download.
  Lowest().expires_after(piece);
  stream_.async_write_some(
      asio::buffer(d->buffer.data() + d->done, d->length - d->done),
      [self = this->shared_from_this(), d, piece](beast::error_code ec, std::size_t n) {
        if (ec) {
          if (ec == beast::error::timeout)
            self->server_.log.Count(self->peer_, "closed:slow-download");
          return self->Close();
        }
        d->done += n;
        d->sent += n;
        const auto took = Clock::now() - d->began;
        const double seconds = std::chrono::duration<double>(took).count();
        // The pace check applies only once the download has lasted longer than one time-out: with
        // a 10 s time-out, after 12 s at least 12 × kLeastDownloadBytesPerSecond bytes, head
        // included, must have gone out.
        if (took > piece && static_cast<double>(d->sent) < seconds * kLeastDownloadBytesPerSecond) {
          self->server_.log.Count(self->peer_, "closed:slow-download");
          return self->Close();
        }
        self->SendFile(d);
      });
}

template <class Stream>
void Session<Stream>::Write(const HttpAnswer& answer, bool head) {
  const auto time = milliseconds(server_.config.requestTimeoutMs);
  if (!answer.file.empty()) {
    std::error_code ec;
    std::FILE* file = std::fopen(answer.file.c_str(), "rb");
    // Both a failed open and a failed size lead to a 404 with keepAlive_ cleared, so the
    // connection closes after it.
    const std::uint64_t size = std::filesystem::file_size(answer.file, ec);
    if (!file || ec) {
      if (file) std::fclose(file);
      keepAlive_ = false;
      HttpAnswer gone;
      gone.status = 404;
      gone.body = "not found";
      return Write(gone, head);
    }
    auto d = std::make_shared<Download>(file);
    const std::string start = AnswerHead(answer.status, answer.contentType, size, keepAlive_);
    // HEAD sends only the head with the file's length; the Download still owns the file and closes
    // it as it goes.
    if (head) return Transmit(std::make_shared<std::string>(start), time, After::NextRequest);
    // The head becomes the first piece of the buffer, which grows if the head is longer; `left` is
    // the file's size alone.
    if (d->buffer.size() < start.size()) d->buffer.resize(start.size());
    std::copy(start.begin(), start.end(), d->buffer.begin());
    d->length = start.size();
    d->left = size;
    d->began = Clock::now();
    return SendFile(d);
  }
  auto bytes = std::make_shared<std::string>(
      AnswerHead(answer.status, answer.contentType, answer.body.size(), keepAlive_));
  if (!head) *bytes += answer.body;
  Transmit(bytes, time, After::NextRequest);
}

}  // namespace hub::serving
