#pragma once

// What every target shares: the input as text, and a check that stops the run (libFuzzer keeps
// the input) when a reader breaks a promise of its header.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/Endpoints.h"

namespace dovecart::fuzz {

inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline void Require(bool ok, const char* promise) {
  if (!ok) {
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
  }
}

// Every outside role at one address, as the demo points them at the simulator; the seeds are
// written against it.
inline constexpr const char* kBase = "http://127.0.0.1:8080";

inline Endpoints OneHostEndpoints() {
  Endpoints e;
  for (std::string* role : {&e.login, &e.personal, &e.portal, &e.trade, &e.tmallTrade,
                            &e.tradeArchive, &e.unitBuyerTrade, &e.buyerTrade, &e.logistics,
                            &e.oauth, &e.service, &e.tipsBase, &e.webHost}) {
    *role = kBase;
  }
  return e;
}

}  // namespace dovecart::fuzz
