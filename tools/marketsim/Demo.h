#pragma once

// The sandbox of `make demo`: a Dovecart program folder whose database points every outside
// role at the running simulator and already holds the simulator's accounts.

#include <string>

#include "Data.h"

namespace marketsim {

// Opens <folder>/TBData/TBDataPX.db (made by mkdb), points settings 100..112 at `baseUrl` (the
// tips base address as "<base>/tips/", stored encoded twice), stores the demo credential pairs
// (settings 120..123), stores every account of the market
// with its password enciphered as the account store keeps it (shops also with their OAuth
// tokens for credential pair A), and chooses the first buyer and seller. Running it again
// replaces those accounts instead of adding them twice. Throws on any failure.
void PrepareDemoFolder(const std::string& folder, const std::string& baseUrl, const Market& market);

}  // namespace marketsim
