/*
 * Helpers shared by the simulator's tests. The fixture starts one simulator per suite, keeps the
 * port that Start returns, and resets the simulator before each test. Get and Post open a fresh
 * client on that port, send the session as cookie2, and wrap each reply in a Page whose body is
 * turned from GBK to UTF-8 when the content type says so. SignIn posts a GBK-encoded form and
 * pulls the session value out of Set-Cookie, and the text cuts pick values out of the returned
 * pages.
 */
#pragma once

// Shared by the simulator's tests: one simulator per test suite on an ephemeral loopback port,
// an HTTP client that speaks GBK forms, and the text cuts the order download uses.

#include <gtest/gtest.h>
#include <httplib.h>

#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Pages.h"
#include "Server.h"
#include "common/Gbk.h"

namespace simtest {

inline marketsim::Options TestOptions() {
  marketsim::Options o;
  o.seed = 7;
  o.days = 60;
  o.today = {2024, 6, 30};
  return o;
}

// TextBetween: the text after the first `a` up to the next `b`; empty when either is missing.
inline std::string Cut(const std::string& s, const std::string& a, const std::string& b) {
  std::size_t p = 0;
  if (!a.empty()) {
    p = s.find(a);
    if (p == std::string::npos) return {};
    p += a.size();
  }
  if (b.empty()) return s.substr(p);
  // For example, Cut("k=v;x", "=", ";") finds "=" at 1, starts at 2, stops at the ";" at 3 and
  // gives "v".
  auto e = s.find(b, p);
  return e == std::string::npos ? std::string() : s.substr(p, e - p);
}
inline std::string After(const std::string& s, const std::string& a) {
  return Cut(s, a, "");
}
inline std::string Before(const std::string& s, const std::string& b) {
  return Cut(s, "", b);
}
// Any byte up to 32 counts as blank, so control bytes go too; multibyte UTF-8 bytes are 0x80 or
// above and are kept.
inline std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}
inline bool Has(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}
// Only digits and at most one inner point pass: "1.5" passes, while ".5", "1.", "1.2.3" and "-1"
// fail.
inline bool IsDecimal(const std::string& s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  int points = 0;
  for (char c : s) {
    if (c == '.')
      ++points;
    else if (c < '0' || c > '9')
      return false;
  }
  return points <= 1;
}
// Empty fields are kept: Split("a,,b", ",") gives {"a", "", "b"}, and an empty string gives {""}.
inline std::vector<std::string> Split(const std::string& s, const std::string& sep) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (auto at = s.find(sep); at != std::string::npos; at = s.find(sep, from)) {
    out.push_back(s.substr(from, at - from));
    from = at + sep.size();
  }
  out.push_back(s.substr(from));
  return out;
}

inline std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += name + "=";
    // Each value is percent-encoded after conversion to GBK, so the server sees GBK bytes; a space
    // becomes %20, not '+'.
    for (unsigned char c : dovecart::Utf8ToGbk(value)) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
        out += static_cast<char>(c);
      } else {
        out += '%';
        // The high nibble comes first, then the low one, giving two upper-case hex digits per
        // byte.
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  }
  return out;
}

struct Page {
  int status = 0;
  std::string body;  // UTF-8
  std::string contentType, location, setCookie;
};

inline Page ToPage(const httplib::Result& r) {
  Page p;
  // With no reply at all, status stays 0 and every field is empty.
  if (!r) return p;
  p.status = r->status;
  p.contentType = r->get_header_value("Content-Type");
  p.location = r->get_header_value("Location");
  p.setCookie = r->get_header_value("Set-Cookie");
  // The body is decoded only when the header contains "charset=gbk" in lower case; otherwise the
  // bytes pass through as sent.
  p.body = Has(p.contentType, "charset=gbk") ? dovecart::GbkToUtf8(r->body) : r->body;
  return p;
}

// One simulator for all tests of a suite; each test starts from a reset simulator.
class SimTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sim_ = std::make_unique<marketsim::Simulator>(TestOptions());
    port_ = sim_->Start(0);
  }
  static void TearDownTestSuite() { sim_.reset(); }
  void SetUp() override { sim_->Reset(); }

  static marketsim::Simulator& sim() { return *sim_; }
  static const marketsim::Market& market() { return sim_->market(); }
  static std::string Base() { return sim_->BaseUrl(); }

  static httplib::Client Client() {
    httplib::Client c("127.0.0.1", port_);
    // Each call builds its own client, with a 10-second read timeout.
    c.set_read_timeout(10, 0);
    return c;
  }
  static httplib::Headers CookieHeader(const std::string& cookie) {
    if (cookie.empty()) return {};
    return {{"Cookie", "cookie2=" + cookie}};
  }
  static Page Get(const std::string& target, const std::string& cookie = "") {
    return ToPage(Client().Get(target, CookieHeader(cookie)));
  }
  static Page Post(const std::string& target, const std::string& body,
                   const std::string& cookie = "") {
    return ToPage(
        Client().Post(target, CookieHeader(cookie), body, "application/x-www-form-urlencoded"));
  }
  // Signs in through the sign-in form; gives the session cookie's value, or "" when refused.
  static std::string SignIn(const std::string& name, const std::string& password) {
    Page p = Post("/member/login.jhtml?style=mini",
                  FormEncode({{"TPL_username", name}, {"TPL_password", password}}));
    // Only a 302 redirect counts as a sign-in.
    if (p.status != 302) return {};
    // This gives "" when Set-Cookie has no ";" after the value.
    return Cut(p.setCookie, "cookie2=", ";");
  }
  static std::string SignInAs(const std::string& name) {
    const marketsim::Account* a = market().findAccount(name);
    EXPECT_NE(a, nullptr) << name;
    // A missing account fails the test without stopping it, and the result is "".
    return a ? SignIn(a->name, a->password) : std::string();
  }

 private:
  static inline std::unique_ptr<marketsim::Simulator> sim_;
  static inline int port_ = 0;
};

}  // namespace simtest
