#include "ApiProxy.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "common/Gbk.h"

namespace hub {

namespace {

// The lines the client adds for the hub; the platform's signature does not cover them.
constexpr std::string_view kShopLine = "codeid";
constexpr std::string_view kVersionLine = "qxversion";
// What the platform needs of every call; without them the gateway would only refuse it.
constexpr std::string_view kRequiredLines[] = {"sign", "app_key", "session", "method"};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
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

}  // namespace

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

std::string ErrorResponse(const std::string& message) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\" ?><error_response><msg>" + XmlEscaped(message) +
         "</msg></error_response>";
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

ApiProxy::ApiProxy(const HubConfig& config, CounterStore& store, std::function<std::string()> month)
    : config_(config), store_(store), month_(std::move(month)) {}

long long ApiProxy::Remaining(const std::string& shop) const {
  return std::max(0LL, config_.monthlyAllowance - store_.Used(shop, month_()));
}

ProxyResult ApiProxy::Forward(std::string_view body) const {
  ProxyResult r;
  std::vector<std::string> kept;
  bool named[std::size(kRequiredLines)] = {};
  for (std::string& line : SplitFormBody(body)) {
    const std::string_view name = LineName(line), value = LineValue(line);
    if (name == kShopLine) {
      if (r.shop.empty()) r.shop = PercentDecode(value);
      continue;
    }
    if (name == kVersionLine) continue;
    for (std::size_t i = 0; i < std::size(kRequiredLines); ++i)
      if (name == kRequiredLines[i] && !value.empty()) named[i] = true;
    if (name == "method" && r.method.empty()) r.method = value;
    kept.push_back(std::move(line));
  }

  std::string missing;
  for (std::size_t i = 0; i < std::size(kRequiredLines); ++i)
    if (!named[i]) missing += (missing.empty() ? "" : ",") + std::string(kRequiredLines[i]);
  if (r.shop.empty()) missing += (missing.empty() ? "" : ",") + std::string(kShopLine);
  if (!missing.empty()) {
    r.outcome = "refused:missing-" + missing;
    r.body = ErrorResponse("请求缺少参数: " + missing);
    return r;
  }

  const std::string month = month_();
  try {
    if (!store_.TryTake(r.shop, month, config_.monthlyAllowance)) {
      r.outcome = "refused:allowance";
      r.body = ErrorResponse("本店铺本月的API调用次数(" + std::to_string(config_.monthlyAllowance) +
                             "次)已用完，请下月再试或联系软件客服.");
      return r;
    }
  } catch (const std::exception&) {
    r.outcome = "failed:counter";
    r.body = ErrorResponse("API服务计数出错，请稍后重试.");
    return r;
  }

  std::string form;
  for (const std::string& line : kept) form += (form.empty() ? "" : "&") + line;

  GatewayAddress gateway;
  SplitGatewayAddress(config_.gateway, gateway);
  httplib::Client client(gateway.schemeHostPort);
  // Up to a second to connect, the rest of the time for the answer: together they stay
  // below the client's own time-out.
  const int connectMs = std::min(1000, config_.gatewayTimeoutMs / 2);
  client.set_connection_timeout(std::chrono::milliseconds(connectMs));
  client.set_read_timeout(std::chrono::milliseconds(config_.gatewayTimeoutMs - connectMs));
  client.set_write_timeout(std::chrono::milliseconds(config_.gatewayTimeoutMs - connectMs));
  client.set_keep_alive(false);
  // An https gateway must show a certificate we trust for its name: the calls carry session
  // keys.
  if (!config_.gatewayCaFile.empty()) client.set_ca_cert_path(config_.gatewayCaFile.c_str());
  const httplib::Result answer =
      client.Post(gateway.path, form, "application/x-www-form-urlencoded");

  // A call counts once the platform may have carried it out: when it answered, or when its
  // answer did not come in time. One that never got there, or a gateway failure, is given back.
  auto giveBack = [&] {
    try {
      store_.GiveBack(r.shop, month);
    } catch (const std::exception&) {
    }
  };
  if (!answer) {
    const httplib::Error error = answer.error();
    if (error == httplib::Error::Read) {
      r.outcome = "failed:gateway-timeout";
      r.body = ErrorResponse("淘宝开放平台网关应答超时，请稍后重试.");
    } else if (error == httplib::Error::SSLServerVerification) {
      giveBack();
      r.outcome = "failed:gateway-certificate";
      r.body = ErrorResponse("淘宝开放平台网关的证书未通过验证，请求未发送.");
    } else {
      giveBack();
      r.outcome = "failed:gateway-unreachable";
      r.body =
          ErrorResponse("无法连接淘宝开放平台网关(" + httplib::to_string(error) + ")，请稍后重试.");
    }
    return r;
  }
  if (answer->status < 200 || answer->status > 299) {
    giveBack();
    r.outcome = "failed:gateway-status-" + std::to_string(answer->status);
    r.body = ErrorResponse("淘宝开放平台网关返回错误状态" + std::to_string(answer->status) +
                           "，请稍后重试.");
    return r;
  }
  r.body = answer->body;
  if (!ToUtf8(answer->get_header_value("Content-Type"), r.body)) {
    r.outcome = "failed:gateway-encoding";
    r.body = ErrorResponse("淘宝开放平台网关的应答无法转换为UTF-8.");
    return r;
  }
  r.outcome = "forwarded";
  return r;
}

}  // namespace hub
