#include "ClientAddress.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <vector>

namespace hub {

namespace {

std::string_view Trimmed(std::string_view text) {
  const auto b = text.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return text.substr(b, text.find_last_not_of(" \t") - b + 1);
}

}  // namespace

std::string NormalAddress(std::string_view text) {
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(std::string(Trimmed(text)), ec);
  if (ec) return {};
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6())
        .to_string();
  return address.to_string();
}

std::string LimitGroup(const std::string& address, int v6Prefix) {
  if (address.find(':') == std::string::npos || v6Prefix >= 128) return address;
  boost::system::error_code ec;
  auto bytes = boost::asio::ip::make_address_v6(address, ec).to_bytes();
  if (ec) return address;
  const int prefix = std::max(0, v6Prefix);
  for (int bit = prefix; bit < 128; ++bit)
    bytes[static_cast<std::size_t>(bit / 8)] &= static_cast<unsigned char>(~(0x80u >> (bit % 8)));
  return boost::asio::ip::address_v6(bytes).to_string() + "/" + std::to_string(prefix);
}

namespace {

// The bytes of an address (4 or 16) and a prefix length; false for no address or network.
bool ParseNetwork(std::string_view text, std::vector<unsigned char>& bytes, int& prefix) {
  text = Trimmed(text);
  const auto slash = text.find('/');
  const std::string address = NormalAddress(text.substr(0, slash));
  if (address.empty()) return false;
  boost::system::error_code ec;
  const auto parsed = boost::asio::ip::make_address(address, ec);
  if (parsed.is_v4()) {
    const auto b = parsed.to_v4().to_bytes();
    bytes.assign(b.begin(), b.end());
  } else {
    const auto b = parsed.to_v6().to_bytes();
    bytes.assign(b.begin(), b.end());
  }
  const int most = static_cast<int>(bytes.size()) * 8;
  prefix = most;
  if (slash == std::string_view::npos) return true;
  const std::string_view digits = text.substr(slash + 1);
  if (digits.empty() || digits.size() > 3) return false;
  prefix = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    prefix = prefix * 10 + (c - '0');
  }
  return prefix <= most;
}

}  // namespace

bool IsNetwork(std::string_view text) {
  std::vector<unsigned char> bytes;
  int prefix = 0;
  return ParseNetwork(text, bytes, prefix);
}

bool InNetworks(const std::string& address, const std::vector<std::string>& networks) {
  std::vector<unsigned char> own;
  int ownPrefix = 0;
  if (!ParseNetwork(address, own, ownPrefix)) return false;
  for (const std::string& network : networks) {
    std::vector<unsigned char> bytes;
    int prefix = 0;
    if (!ParseNetwork(network, bytes, prefix) || bytes.size() != own.size()) continue;
    bool inside = true;
    for (int bit = 0; bit < prefix && inside; ++bit) {
      const unsigned mask = 0x80u >> (bit % 8);
      inside = (own[static_cast<std::size_t>(bit / 8)] & mask) ==
               (bytes[static_cast<std::size_t>(bit / 8)] & mask);
    }
    if (inside) return true;
  }
  return false;
}

std::string ClientAddress(const std::string& peer, const std::vector<std::string>& trusted,
                          ClientHeader header, std::string_view realIp,
                          const std::vector<std::string_view>& forwardedFor) {
  const auto isTrusted = [&](const std::string& a) {
    return std::find(trusted.begin(), trusted.end(), a) != trusted.end();
  };
  if (!isTrusted(peer)) return peer;
  if (header == ClientHeader::RealIp) {
    const std::string named = NormalAddress(realIp);
    return named.empty() ? peer : named;
  }
  std::vector<std::string_view> hops;
  for (std::string_view line : forwardedFor) {
    for (std::size_t start = 0; start <= line.size();) {
      const std::size_t comma = std::min(line.find(',', start), line.size());
      hops.push_back(line.substr(start, comma - start));
      start = comma + 1;
    }
  }
  for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
    const std::string address = NormalAddress(*hop);
    // Something no proxy of ours wrote, nearer than any client address: nothing to trust.
    if (address.empty()) return peer;
    if (!isTrusted(address)) return address;
  }
  return peer;
}

}  // namespace hub
