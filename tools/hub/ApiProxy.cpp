#include "ApiProxy.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "Utf8.h"
#include "common/Gbk.h"

namespace hub {

namespace {

// The lines the client adds for the hub; the platform's signature does not cover them.
constexpr std::string_view kShopLine = "codeid";
constexpr std::string_view kVersionLine = "qxversion";
// What the platform needs of every call; without them the gateway would only refuse it.
constexpr std::string_view kRequiredLines[] = {"sign", "app_key", "session", "method"};
constexpr const char* kDeadlineMessage =
    "API服务繁忙，请求未能在时限内转发，未发送到淘宝开放平台，请稍后重试.";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The gateway's answer as UTF-8: the platform answers UTF-8, but a gateway that names a Chinese
// code page in its content type is converted rather than passed on as garbage.
bool ToUtf8(const std::string& contentType, std::string& body) {
  const std::string type = Lower(contentType);
  const auto at = type.find("charset=");
  if (at == std::string::npos) return true;
  std::string charset = type.substr(at + 8);
  charset = charset.substr(0, charset.find_first_of("; \t"));
  if (!charset.empty() && charset.front() == '"') charset = charset.substr(1, charset.size() - 2);
  try {
    if (charset == "gbk" || charset == "gb2312" || charset == "cp936") {
      body = dovecart::GbkToUtf8(body);
    } else if (charset == "gb18030") {
      dovecart::ToUtf8Converter convert("GB18030");
      body = convert(body);
    }
  } catch (const dovecart::GbkError&) {
    return false;
  }
  return true;
}

// At most `limit` bytes of what the gateway sent, as printable UTF-8 for a message.
std::string Snippet(std::string_view text, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && out.size() < limit;) {
    const std::size_t from = i;
    const long cp = NextCodePoint(text, i);
    if (cp < 0 || (cp < 0x20 && cp != ' ') || cp == 0x7F ||
        (cp >= 0x80 && IsInvisibleOrPrivate(cp)))
      out += (out.empty() || out.back() != ' ') ? " " : "";
    else
      out.append(text.substr(from, i - from));
  }
  return out;
}

std::string_view TextBetween(std::string_view text, std::string_view open, std::string_view close) {
  const auto a = text.find(open);
  if (a == std::string_view::npos) return {};
  const auto b = text.find(close, a + open.size());
  if (b == std::string_view::npos) return {};
  return text.substr(a + open.size(), b - a - open.size());
}

}  // namespace

bool IsShopName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.front() == ' ' || name.back() == ' ') return false;
  constexpr std::string_view kRefused = "\"'\\<>&%;=";
  for (std::size_t i = 0; i < name.size();) {
    const long cp = NextCodePoint(name, i);
    if (cp < 0) return false;
    if (cp < 0x80) {
      if (cp < 0x20 || cp == 0x7F || kRefused.find(static_cast<char>(cp)) != std::string_view::npos)
        return false;
    } else if (IsInvisibleOrPrivate(cp)) {
      return false;
    }
  }
  return true;
}

namespace {

// The root element's name of the platform's XML; empty when the body is no such XML.
std::string_view PlatformRoot(std::string_view body) {
  auto skipBlanks = [&](std::size_t at) {
    while (at < body.size() &&
           (body[at] == ' ' || body[at] == '\t' || body[at] == '\r' || body[at] == '\n'))
      ++at;
    return at;
  };
  std::size_t at = body.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  at = skipBlanks(at);
  if (body.substr(at, 5) == "<?xml") {
    const auto end = body.find("?>", at);
    if (end == std::string_view::npos) return {};
    at = skipBlanks(end + 2);
  }
  if (at >= body.size() || body[at] != '<') return {};
  std::size_t nameEnd = at + 1;
  while (nameEnd < body.size() && (std::isalnum(static_cast<unsigned char>(body[nameEnd])) ||
                                   body[nameEnd] == '_' || body[nameEnd] == '.'))
    ++nameEnd;
  const std::string_view name = body.substr(at + 1, nameEnd - at - 1);
  constexpr std::string_view kSuffix = "_response";
  if (name.size() <= kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix)
    return {};
  if (nameEnd >= body.size()) return {};
  const char after = body[nameEnd];
  if (after != '>' && after != '/' && after != ' ' && after != '\t' && after != '\r' &&
      after != '\n')
    return {};
  // The root must be closed at the end: a cut answer is not the platform's answer.
  std::size_t last = body.size();
  while (last > nameEnd && std::isspace(static_cast<unsigned char>(body[last - 1]))) --last;
  const std::string_view tail = body.substr(0, last);
  const std::string closing = "</" + std::string(name) + ">";
  if (tail.size() >= closing.size() && tail.substr(tail.size() - closing.size()) == closing)
    return name;
  // <name .../> alone.
  const bool alone = tail.size() >= 2 && tail.substr(tail.size() - 2) == "/>" &&
                     tail.find('>', nameEnd) == tail.size() - 1;
  return alone ? name : std::string_view();
}

}  // namespace

bool IsPlatformXml(std::string_view body) {
  return !PlatformRoot(body).empty();
}

int NotCarriedOutCode(std::string_view body) {
  if (PlatformRoot(body) != "error_response") return 0;
  const std::string_view code = TextBetween(body, "<code>", "</code>");
  int value = code.empty() ? -1 : 0;
  for (const char c : code) {
    if (c < '0' || c > '9' || value > 100000) {
      value = -1;
      break;
    }
    value = value * 10 + (c - '0');
  }
  // The method's own error: it ran, and what it did stands, unless the sub_code says the caller
  // was refused after all.
  constexpr int kMethodError = 15;
  if (value != kMethodError) return value;
  const std::string_view sub = TextBetween(body, "<sub_code>", "</sub_code>");
  for (const std::string_view refused :
       {"invalid-sessionkey", "isv.invalid-signature", "isv.appkey-not-exists",
        "isv.session-expired", "isv.missing-session"})
    if (sub == refused) return value;
  return 0;
}

std::vector<std::string> SplitFormBody(std::string_view body) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= body.size()) {
    const std::size_t amp = std::min(body.find('&', start), body.size());
    if (amp > start) lines.emplace_back(body.substr(start, amp - start));
    start = amp + 1;
  }
  return lines;
}

std::string_view LineName(std::string_view line) {
  return line.substr(0, line.find('='));
}

std::string_view LineValue(std::string_view line) {
  const auto eq = line.find('=');
  return eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += c == '+' ? ' ' : c;
    }
  }
  return out;
}

std::string DeadlineAnswer() {
  return ErrorResponse(kNotForwarded, kDeadlineMessage);
}

std::string CurrentMonth() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m", &local);
  return text;
}

ApiProxy::ApiProxy(const HubConfig& config, CounterStore& store, std::function<std::string()> month,
                   Metrics* metrics)
    : config_(config),
      store_(store),
      gateway_(config),
      month_(std::move(month)),
      metrics_(metrics) {}

long long ApiProxy::Remaining(const std::string& shop) const {
  const auto began = std::chrono::steady_clock::now();
  const long long used = store_.Used(shop, month_());
  if (metrics_) metrics_->CounterStoreCall(std::chrono::steady_clock::now() - began);
  return std::max(0LL, config_.monthlyAllowance - used);
}

void ApiProxy::Describe(std::string_view body, std::string& shop, std::string& method) {
  for (const std::string& line : SplitFormBody(body)) {
    const std::string_view name = LineName(line), value = LineValue(line);
    if (name == kShopLine && shop.empty()) {
      std::string decoded = PercentDecode(value);
      if (!IsShopName(decoded)) return;
      shop = std::move(decoded);
    } else if (name == "method" && method.empty()) {
      method = value;
    }
  }
}

ProxyResult ApiProxy::Forward(std::string_view body, RequestGate& gate) const {
  ProxyResult r;
  std::vector<std::string> kept;
  bool named[std::size(kRequiredLines)] = {};
  bool badShop = false, otherFormat = false;
  for (std::string& line : SplitFormBody(body)) {
    const std::string_view name = LineName(line), value = LineValue(line);
    // The hub reads the platform's XML only: an answer in another format would be neither
    // checked nor counted.
    if (name == "format" && value != "xml") otherFormat = true;
    if (name == kShopLine) {
      // The first codeid counts; one that is no shop name touches neither counters nor log.
      if (r.shop.empty() && !badShop) {
        std::string shop = PercentDecode(value);
        if (IsShopName(shop))
          r.shop = std::move(shop);
        else
          badShop = !value.empty();
      }
      continue;
    }
    if (name == kVersionLine) continue;
    for (std::size_t i = 0; i < std::size(kRequiredLines); ++i)
      if (name == kRequiredLines[i] && !value.empty()) named[i] = true;
    if (name == "method" && r.method.empty()) r.method = value;
    kept.push_back(std::move(line));
  }
  const auto refuse = [&](std::string outcome, const std::string& message) {
    r.outcome = std::move(outcome);
    r.body = ErrorResponse(kNotForwarded, message);
    return r;
  };
  if (badShop) return refuse("refused:bad-codeid", "codeid不是有效的店铺名(UTF-8, 最多64字节).");

  std::string missing;
  for (std::size_t i = 0; i < std::size(kRequiredLines); ++i)
    if (!named[i]) missing += (missing.empty() ? "" : ",") + std::string(kRequiredLines[i]);
  if (r.shop.empty()) missing += (missing.empty() ? "" : ",") + std::string(kShopLine);
  if (!missing.empty()) return refuse("refused:missing-" + missing, "请求缺少参数: " + missing);
  if (otherFormat) return refuse("refused:format", "API服务只转发format=xml的请求.");

  // A call goes to the gateway only while the deadline leaves it time to answer; one that waited
  // too long for a worker or the counters is refused, unforwarded, however far it got.
  using std::chrono::milliseconds;
  const milliseconds least(std::min(kLeastGatewayMs, config_.gatewayTimeoutMs));
  constexpr const char* kLate = "refused:deadline-before-forwarding";
  if (gate.Left() < least) return refuse(kLate, kDeadlineMessage);

  const std::string month = month_();
  // Refused as spent only when answered calls spent the allowance: while calls in flight that
  // may be given back hold it, the call waits for them, within its deadline.
  for (;;) {
    Take take;
    try {
      const auto began = std::chrono::steady_clock::now();
      take = store_.TryTake(r.shop, month, config_.monthlyAllowance);
      if (metrics_) metrics_->CounterStoreCall(std::chrono::steady_clock::now() - began);
    } catch (const std::exception&) {
      return refuse("failed:counter", "API服务计数出错，请稍后重试.");
    }
    if (take == Take::Taken) break;
    if (take == Take::Spent)
      return refuse("refused:allowance", "本店铺本月的API调用次数(" +
                                             std::to_string(config_.monthlyAllowance) +
                                             "次)已用完，请下月再试或联系软件客服.");
    if (!WaitForSettling(gate.deadline() - least))
      return refuse("refused:allowance-in-flight",
                    "本店铺本月的API调用次数已被尚未返回的调用占用，请稍后重试.");
  }
  // The last moment the call can still be refused: past it, only the gateway's answer (or its
  // absence) says what happened, and the deadline no longer answers for the call.
  if (gate.Left() < least || !gate.Forward()) {
    Settle(r.shop, month, false, false);
    return refuse(kLate, kDeadlineMessage);
  }
  if (metrics_) metrics_->Forwarded();
  bool keep = true;
  try {
    keep = Complete(r, kept, gate);
  } catch (const std::exception&) {
    r.outcome = "failed:internal";
    r.body = ErrorResponse(kNoAnswer, "API服务内部错误，请求可能已发送到淘宝开放平台.");
  }
  Settle(r.shop, month, keep, true);
  return r;
}

void ApiProxy::Settle(const std::string& shop, const std::string& month, bool kept,
                      bool forwarded) const {
  const auto began = std::chrono::steady_clock::now();
  try {
    store_.Settle(shop, month, kept);
  } catch (const std::exception&) {
    // The call stays counted and in flight until the store's in-flight time ends.
  }
  if (metrics_) {
    metrics_->CounterStoreCall(std::chrono::steady_clock::now() - began);
    if (forwarded)
      metrics_->Settled(kept);
    else if (!kept)
      metrics_->GivenBack();
  }
  { std::lock_guard<std::mutex> lock(settledMu_); }
  settled_.notify_all();
}

bool ApiProxy::WaitForSettling(std::chrono::steady_clock::time_point until) const {
  // Calls of this hub wake the waiters when they settle; those of other hubs are seen at the
  // next look.
  constexpr auto kLookAgain = std::chrono::milliseconds(50);
  const auto now = std::chrono::steady_clock::now();
  if (now >= until) return false;
  std::unique_lock<std::mutex> lock(settledMu_);
  settled_.wait_until(lock, std::min(until, now + kLookAgain));
  return true;
}

bool ApiProxy::Complete(ProxyResult& r, const std::vector<std::string>& kept,
                        const RequestGate& gate) const {
  std::string form;
  for (const std::string& line : kept) form += (form.empty() ? "" : "&") + line;
  // Which limit ends the call when no answer comes: the request's deadline, or the gateway's own.
  const bool deadlineFirst =
      gate.deadline() <
      std::chrono::steady_clock::now() + std::chrono::milliseconds(config_.gatewayTimeoutMs);
  const auto began = std::chrono::steady_clock::now();
  const GatewayReply answer = gateway_.Post(form, gate.deadline());
  if (metrics_) metrics_->GatewayCall(std::chrono::steady_clock::now() - began);

  // A call counts once the platform may have carried it out: when the method answered it, or
  // when its answer did not come (in time, or whole). One that never got there, that the gateway
  // failed or that the platform refused before the method ran is given back.
  bool keep = true;
  const auto giveBack = [&] { keep = false; };
  const auto fail = [&](std::string_view code, std::string outcome, const std::string& message) {
    r.outcome = std::move(outcome);
    r.body = ErrorResponse(code, message);
    return keep;
  };
  using Failure = GatewayReply::Failure;
  switch (answer.failure) {
    case Failure::None:
      break;
    case Failure::Timeout:
      return fail(kNoAnswer, deadlineFirst ? "failed:gateway-deadline" : "failed:gateway-timeout",
                  "淘宝开放平台网关应答超时，请稍后重试.");
    case Failure::Broken:
      return fail(kNoAnswer, "failed:gateway-broken",
                  "淘宝开放平台网关的应答中断(" + answer.detail + ")，请稍后重试.");
    case Failure::TooLarge:
      return fail(kNoAnswer, "failed:gateway-too-large", "淘宝开放平台网关的应答超过1MB，未转发.");
    case Failure::Certificate:
      giveBack();
      return fail(kNotForwarded, "failed:gateway-certificate",
                  "淘宝开放平台网关的证书未通过验证，请求未发送.");
    case Failure::Unreachable:
      giveBack();
      return fail(kNotForwarded, "failed:gateway-unreachable",
                  "无法连接淘宝开放平台网关(" + answer.detail + ")，请稍后重试.");
  }
  if (answer.status < 200 || answer.status > 299) {
    giveBack();
    return fail(kNoAnswer, "failed:gateway-status-" + std::to_string(answer.status),
                "淘宝开放平台网关返回错误状态" + std::to_string(answer.status) + "，请稍后重试.");
  }
  r.body = answer.body;
  if (!ToUtf8(answer.contentType, r.body)) {
    giveBack();
    return fail(kNoAnswer, "failed:gateway-encoding", "淘宝开放平台网关的应答无法转换为UTF-8.");
  }
  if (!IsPlatformXml(r.body)) {
    // A maintenance page, an empty answer, anything a box in front of the platform says: the
    // client must not take it for the platform's answer. Nothing proves the call was carried
    // out, so it is not counted.
    giveBack();
    return fail(kNoAnswer, "failed:gateway-not-xml",
                "淘宝开放平台网关的应答不是开放平台的XML(" + Snippet(answer.contentType, 40) +
                    "): " + (r.body.empty() ? std::string("空应答") : Snippet(r.body, 120)));
  }
  if (const int code = NotCarriedOutCode(r.body); code != 0) {
    r.outcome = "refused-by-platform:" + std::to_string(code);
    return false;
  }
  r.outcome = "forwarded";
  return true;
}

}  // namespace hub
