#pragma once

#include <QTimeZone>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The shop overview's computations over plain rows: how long the waiting sold orders have left
// until the promised ship time, how fast each supplier ships, and the margin of the linked orders
// per day. No database and no window here; OverviewStatements.h reads the rows.

namespace dovecart {

// The stored deal and ship times are wall-clock texts of the zone the program runs in
// ("yyyy-mm-dd hh:nn:ss"). Durations between them are real hours, so a text is turned into
// seconds since the epoch through the zone's offset at that moment (a change to or from summer
// time in between counts as the hour it is). Offsets are looked up once per hour of wall-clock
// time: a hundred thousand orders share a few hundred hours.
class LocalClock {
 public:
  LocalClock();  // the system's zone
  explicit LocalClock(QTimeZone zone);
  // Seconds since the epoch of a stored text; nothing when it is no valid date and time.
  std::optional<std::int64_t> ToEpoch(std::string_view text) const;

 private:
  int OffsetAt(std::int64_t civilSeconds) const;
  QTimeZone zone_;
  mutable std::unordered_map<std::int64_t, int> offsetByHour_;
};

// A stored date-time text read as wall-clock seconds counted from 1970-01-01 00:00:00 of the
// same calendar, with no zone. "yyyy-mm-dd hh:nn:ss" or a date alone ("yyyy-mm-dd", midnight);
// a fraction of a second after the seconds is ignored. Nothing for any other text or an
// impossible date (2023-02-29, 24:00:00).
std::optional<std::int64_t> CivilSeconds(std::string_view text);

// The value below which the share p (0..1) of the values lie, interpolated between the two
// nearest ranks (the spreadsheet's PERCENTILE.INC): the median of an even count is the mean of
// the middle two. Nothing for no values. `values` need not be sorted.
std::optional<double> Percentile(std::vector<double> values, double p);

// --- deadlines -----------------------------------------------------------------------------

// A bought order linked to a waiting sold order.
struct SupplierLink {
  std::string orderId;   // the supplier order's own number
  std::string supplier;  // its seller_nick
  bool shipped = false;
};

// A sold order that is paid and waits for shipment, with every bought order linked to it.
struct WaitingOrder {
  std::int64_t uniqid = 0;
  std::string orderId;
  std::string receiver;
  std::string dealtime;  // as stored; empty when NULL
  std::vector<SupplierLink> links;
};

// How long a waiting order has left until the promised ship time.
enum class DeadlineBucket { Under6h, Under24h, Later, Late };
inline constexpr std::array<DeadlineBucket, 4> kDeadlineBuckets = {
    DeadlineBucket::Under6h, DeadlineBucket::Under24h, DeadlineBucket::Later, DeadlineBucket::Late};
// Hours left: below 0 late, below 6 "< 6 h", up to 24 "6–24 h", more "> 24 h".
DeadlineBucket BucketOf(double hoursLeft);

struct DeadlineRow {
  WaitingOrder order;
  double hoursLeft = 0;  // negative once late
  DeadlineBucket bucket = DeadlineBucket::Later;
  // Some linked supplier order has not shipped: the supplier is the one to chase.
  bool SupplierPending() const;
};

struct DeadlineSummary {
  std::array<int, 4> counts{};  // by DeadlineBucket
  int undated = 0;              // waiting orders whose deal time is missing or unreadable
  // The late and nearly late orders (under 6 hours left), fewest hours left first.
  std::vector<DeadlineRow> urgent;
  int Count(DeadlineBucket b) const { return counts[static_cast<std::size_t>(b)]; }
  // The orders within 6 hours of the promise or past it: what the status line warns of.
  int UrgentCount() const { return Count(DeadlineBucket::Under6h) + Count(DeadlineBucket::Late); }
};

// `nowEpoch`: seconds since the epoch; `promiseHours`: the promised ship time after the deal.
DeadlineSummary SummarizeDeadlines(const std::vector<WaitingOrder>& waiting, std::int64_t nowEpoch,
                                   int promiseHours, const LocalClock& clock);

// --- suppliers -----------------------------------------------------------------------------

// A bought order as the supplier figures read it.
struct BoughtOrder {
  std::string supplier;     // seller_nick
  std::string dealtime;     // our purchase; empty when NULL
  std::string consignTime;  // their shipment; empty when NULL
  int tradeStatus = -1;
};

// Whether a bought order has left the supplier: it has a ship time, or its status says shipped
// (卖家已发货) or done (交易成功).
bool SupplierShipped(int tradeStatus, bool hasConsignTime);
// Orders waiting for payment or closed were never the supplier's to ship: they are no orders of
// the supplier figures.
bool CountsForSupplier(int tradeStatus, bool hasConsignTime);

struct SupplierStats {
  std::string supplier;
  int orders = 0;     // bought orders that count (CountsForSupplier)
  int timed = 0;      // shipped ones with both times readable, the ship hours' base
  int late = 0;       // of those, shipped later than the promise
  int unshipped = 0;  // not shipped yet
  int toChase = 0;    // waiting sold orders near or past the promise that wait for this supplier
  std::optional<double> medianHours;
  std::optional<double> p90Hours;
  // The share of the timed orders shipped later than the promise; nothing without timed orders.
  std::optional<double> LateShare() const;
};

// One row per supplier shop, slowest median first; suppliers without a timed shipment after
// them by name. A supplier with no name is "". `urgent` (DeadlineSummary::urgent) gives each
// supplier its orders to chase, once per sold order; a supplier found only there gets a row too.
std::vector<SupplierStats> SummarizeSuppliers(const std::vector<BoughtOrder>& bought,
                                              int promiseHours, const LocalClock& clock,
                                              const std::vector<DeadlineRow>& urgent = {});

// --- margin --------------------------------------------------------------------------------

// One row of the sold orders joined to their linked bought orders: a sold order linked to
// several bought orders comes once per bought order; one without a link once, with no bought
// order.
struct MarginRow {
  std::int64_t soldId = 0;
  std::string dealtime;  // the sold order's; its first ten characters are its day
  std::optional<double> soldAmount;
  std::optional<std::int64_t> boughtId;
  std::optional<double> boughtAmount;
};

struct MarginDay {
  std::string day;     // "yyyy-mm-dd"
  int linked = 0;      // sold orders with at least one linked bought order
  int unlinked = 0;    // sold orders without one: left out of the margin
  int incomplete = 0;  // linked ones left out because an amount is missing (a subset of linked)
  double revenue = 0;  // what the counted sold orders took
  double cost = 0;     // what their bought orders cost
  double Margin() const { return revenue - cost; }
  int Orders() const { return linked + unlinked; }
};

struct MarginSummary {
  std::vector<MarginDay> days;  // every day of the range, in order
  int undated = 0;              // rows whose deal time names no day of the range
  MarginDay Total() const;      // the range's sums (its `day` is empty)
};

// The amounts are those stored: what was paid, freight included, negative for a refund. Each
// sold order counts once, whatever number of bought orders it links to, and each bought order
// once, on the first day (then the lowest sold order) that links to it. `dayFrom`..`dayTo`:
// "yyyy-mm-dd", both included.
MarginSummary SummarizeMargin(std::vector<MarginRow> rows, std::string_view dayFrom,
                              std::string_view dayTo);

}  // namespace dovecart
