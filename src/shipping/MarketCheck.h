#pragma once

#include <memory>

#include "shipping/ShipJournal.h"

namespace dovecart {

class Browser;
class OpenPlatform;
class Workbench;

// Where "向淘宝核对" asks the marketplace what became of an order an interrupted run left
// "attempting": the order's detail page in the web way, the sold-trades query in the API way.
class MarketOrderSource {
 public:
  virtual ~MarketOrderSource() = default;
  virtual ShipWay Way() const = 0;
  // Before a batch of orders; false when the marketplace cannot be asked (the reason was shown).
  virtual bool Prepare() { return true; }
  // What the marketplace shows of the entry's order. Keeps the window live while it waits.
  virtual MarketOrderView Look(const JournalEntry& entry) = 0;
};

// The detail page in `browser` (signed in as the seller), read by the download's reader.
std::unique_ptr<MarketOrderSource> MakeWebOrderSource(Workbench& workbench, Browser& browser);
// taobao.trades.sold.get over the days around the order's deal time, all statuses.
std::unique_ptr<MarketOrderSource> MakeApiOrderSource(Workbench& workbench, OpenPlatform& platform);

}  // namespace dovecart
