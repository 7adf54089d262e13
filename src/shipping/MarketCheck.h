#pragma once

#include <memory>

#include "shipping/ShipRun.h"

namespace dovecart {

class Browser;
class OpenPlatform;
class Workbench;

// The detail page in `browser` (signed in as the seller), read by the download's reader.
std::unique_ptr<MarketOrderSource> MakeWebOrderSource(Workbench& workbench, Browser& browser);
// taobao.trades.sold.get over the days around the order's deal time, all statuses.
std::unique_ptr<MarketOrderSource> MakeApiOrderSource(Workbench& workbench, OpenPlatform& platform);

}  // namespace dovecart
