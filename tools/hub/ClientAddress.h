#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Config.h"

namespace hub {

// An IP address as the hub writes and compares it (an IPv4 address mapped into IPv6 as the IPv4
// address); empty when the text, blanks around it aside, is no IP address.
std::string NormalAddress(std::string_view text);

// What the per-address limits count an address as: an IPv4 address itself; an IPv6 address by
// its network of `v6Prefix` bits ("2001:db8:1::/64"), since one host commonly holds a whole /64
// and could take each of its addresses' share otherwise.
std::string LimitGroup(const std::string& address, int v6Prefix);

// Whether text is an IP address or a network ("10.0.0.0/8", "2001:db8::/32").
bool IsNetwork(std::string_view text);
// Whether a normal address lies in one of the networks (or is one of the addresses).
bool InNetworks(const std::string& address, const std::vector<std::string>& networks);

// The client of a request. A peer that is no trusted proxy is the client itself. A trusted
// proxy's word on its client comes from the one configured header, never another that a client
// could have sent through the proxy: X-Real-IP as the proxy set it, or for X-Forwarded-For (all
// its lines, in order, as one list) the last address that is not a trusted proxy, since each
// proxy appends the address it got the request from and only what the nearest untrusted hop
// added is known to be true. When the header does not name a client this way, the proxy itself.
// `trusted` holds normal addresses.
std::string ClientAddress(const std::string& peer, const std::vector<std::string>& trusted,
                          ClientHeader header, std::string_view realIp,
                          const std::vector<std::string_view>& forwardedFor);

}  // namespace hub
