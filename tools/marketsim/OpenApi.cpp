/*
 * Reads the proxy post into ordered name-value pairs, looks names up in them and recomputes the
 * signature a call should carry. The other helpers give the pieces an XML answer is built from:
 * error bodies, platform status keys, the address line and courier names. No state is kept, and
 * each function works only on its arguments.
 */
#include "OpenApi.h"

#include <algorithm>

#include "Pages.h"
#include "crypto/Md5.h"

namespace marketsim {

ApiParams ParseApiForm(const std::string& body) {
  ApiParams params;
  std::size_t from = 0;
  // Using <= lets the part after the final "&" be read. For example, "a=1&&b" gives a=1, then an
  // empty part that is skipped, then b with an empty value.
  while (from <= body.size()) {
    std::size_t end = body.find('&', from);
    if (end == std::string::npos) end = body.size();
    std::string part = body.substr(from, end - from);
    if (!part.empty()) {
      const std::size_t eq = part.find('=');
      std::string name = part.substr(0, eq);
      std::string value = eq == std::string::npos ? std::string() : part.substr(eq + 1);
      if (name == "codeid") value = PercentDecode(value);
      params.emplace_back(std::move(name), std::move(value));
    }
    from = end + 1;
  }
  return params;
}

// The first pair with the name wins. An absent name and an empty value both give "", which
// HasParam tells apart.
std::string ParamOf(const ApiParams& params, const std::string& name) {
  for (const auto& [n, v] : params) {
    if (n == name) return v;
  }
  return {};
}

bool HasParam(const ApiParams& params, const std::string& name) {
  return std::any_of(params.begin(), params.end(), [&](const auto& p) { return p.first == name; });
}

std::string PercentDecode(const std::string& text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" without two hex digits after it, as in "%4" or "%zz", is copied as it stands. A "+" is
    // not turned into a space.
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string ExpectedSignature(const ApiParams& params, const std::string& secret) {
  std::vector<std::pair<std::string, std::string>> signedParams;
  for (const auto& [name, value] : params) {
    if (name == "sign" || name == "codeid" || name == "qxversion") continue;
    signedParams.emplace_back(name, value);
  }
  // Pairs sort by name, then by value for repeated names. For example, secret "s" with a=x=y and
  // b=2 hashes "saxyb2s".
  std::sort(signedParams.begin(), signedParams.end());
  std::string text = secret;
  for (const auto& [name, value] : signedParams) {
    text += name;
    for (char c : value) {
      if (c != '=') text += c;
    }
  }
  text += secret;
  return dovecart::Md5Hex(text);
}

std::string ErrorResponse(int code, const std::string& msg, const std::string& subCode,
                          const std::string& subMsg) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\" ?><error_response><code>" +
         std::to_string(code) + "</code><msg>" + XmlText(msg) + "</msg><sub_code>" +
         XmlText(subCode) + "</sub_code><sub_msg>" + XmlText(subMsg) +
         "</sub_msg></error_response>";
}

std::string ApiStatusKey(int code) {
  switch (code) {
    case 1:
      return "WAIT_BUYER_CONFIRM_GOODS";
    case 2:
      return "WAIT_SELLER_SEND_GOODS";
    case 3:
      return "WAIT_BUYER_PAY";
    case 4:
      return "TRADE_CLOSED";
    case 5:
      return "TRADE_FINISHED";
    default:
      return "";
  }
}

int ApiStatusCode(const std::string& key) {
  // Searching the key table keeps both directions in step. An empty or unknown key gives -1.
  for (int code = 1; code <= 5; ++code) {
    if (ApiStatusKey(code) == key) return code;
  }
  return -1;
}

std::string ApiAddress(const Receiver& r) {
  // Parts are joined even when empty, so an empty district leaves two spaces.
  return r.province + " " + r.city + " " + r.district + " " + r.street;
}

std::string CourierOfCompanyCode(const std::string& code) {
  if (code == "OTHER") return "其他";
  for (const ConsignCourier& c : ConsignCouriers()) {
    // Entries with an empty code are skipped, so an empty argument matches none. An unknown code
    // gives "".
    if (*c.code != 0 && code == c.code) return c.name;
  }
  return {};
}

}  // namespace marketsim
