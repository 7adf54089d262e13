/*
 * Turns stored wall-clock texts into numbers and computes the three overview summaries from plain
 * rows. CivilSeconds reads a text as zone-less seconds, and LocalClock subtracts the zone offset,
 * which it caches per wall-clock hour as mutable state inside const calls. SummarizeDeadlines
 * sorts waiting sold orders into buckets by hours left and keeps the urgent ones;
 * SummarizeSuppliers takes those urgent rows to count orders to chase next to each supplier's
 * shipping hours. SummarizeMargin spreads the sold orders over the days of a range and charges
 * each bought order once.
 */
#include "overview/Overview.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace dovecart {
namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kHour = 3600;

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at a year's end; an era is 400 years or
  // 146097 days. Example: 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe 135080, and
  // 4·146097 + 135080 − 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool IsLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1..12; CivilSeconds checks that before calling.
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// The number of `width` digits at `at`, or -1.
int Digits(std::string_view text, std::size_t at, std::size_t width) {
  // Digit values are never negative, so -1 cannot be mistaken for a number; a text too short for
  // the field also gives -1.
  if (at + width > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The floor of a / b for a positive b.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  // Example: FloorDiv(-1, 3600) is -1 where plain division gives 0, so a second before the epoch
  // falls in the hour before it.
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

}  // namespace

std::optional<std::int64_t> CivilSeconds(std::string_view text) {
  const int y = Digits(text, 0, 4);
  const int m = Digits(text, 5, 2);
  const int d = Digits(text, 8, 2);
  // The digit checks run first and only pass on texts of 10 or more characters, so text[4] and
  // text[7] are read only then; year 0000 is refused.
  if (y < 1 || m < 1 || m > 12 || d < 1 || text[4] != '-' || text[7] != '-' ||
      d > DaysInMonth(y, m)) {
    return std::nullopt;
  }
  std::int64_t seconds = 0;
  if (text.size() > 10) {
    const int h = Digits(text, 11, 2);
    const int n = Digits(text, 14, 2);
    const int s = Digits(text, 17, 2);
    // The length check comes before text[13] and text[16] are read; a second value of 60 is
    // refused.
    if (text[10] != ' ' || text.size() < 19 || text[13] != ':' || text[16] != ':' || h < 0 ||
        h > 23 || n < 0 || n > 59 || s < 0 || s > 59) {
      return std::nullopt;
    }
    if (text.size() > 19) {
      // A dot must be followed by at least one digit: "…:05." is refused, while the digits of
      // "…:05.123" are only checked.
      if (text[19] != '.' || text.size() == 20) return std::nullopt;
      for (std::size_t i = 20; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
      }
    }
    seconds = h * kHour + n * 60 + s;
  }
  // Example: "1970-01-02" gives 86400 and "1970-01-01 01:00:00" gives 3600.
  return DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) * kDay + seconds;
}

LocalClock::LocalClock() : zone_(QTimeZone::systemTimeZone()) {}

LocalClock::LocalClock(QTimeZone zone) : zone_(std::move(zone)) {}

int LocalClock::OffsetAt(std::int64_t civilSeconds) const {
  // The cache key is the floored wall-clock hour, so every time within one hour uses the offset
  // found at that hour's start.
  const std::int64_t hour = FloorDiv(civilSeconds, kHour);
  const auto found = offsetByHour_.find(hour);
  if (found != offsetByHour_.end()) return found->second;
  // The offset at the wall-clock time read as UTC is off by at most the offset itself; the
  // offset at the instant that first guess gives is the one in force (a time a change to summer
  // time skips takes the offset from before the change).
  const std::int64_t at = hour * kHour;
  const int guess = zone_.offsetFromUtc(QDateTime::fromSecsSinceEpoch(at, QTimeZone::utc()));
  // Example for a zone at UTC+8: wall-clock 10:00 read as UTC gives 28800; the instant 02:00 UTC
  // also has 28800, so ToEpoch subtracts 8 hours.
  const int offset =
      zone_.offsetFromUtc(QDateTime::fromSecsSinceEpoch(at - guess, QTimeZone::utc()));
  offsetByHour_.emplace(hour, offset);
  return offset;
}

std::optional<std::int64_t> LocalClock::ToEpoch(std::string_view text) const {
  const std::optional<std::int64_t> civil = CivilSeconds(text);
  if (!civil) return std::nullopt;
  return *civil - OffsetAt(*civil);
}

std::optional<double> Percentile(std::vector<double> values, double p) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  // Example: {1,2,3,4} at p 0.5 gives rank 1.5 and so 2 + (3−2)·0.5 = 2.5; at p 1 the rank is 3
  // and `above` is held to the last index.
  const double rank = std::clamp(p, 0.0, 1.0) * static_cast<double>(values.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(rank));
  const std::size_t above = std::min(below + 1, values.size() - 1);
  const double part = rank - static_cast<double>(below);
  return values[below] + (values[above] - values[below]) * part;
}

// --- deadlines -----------------------------------------------------------------------------

DeadlineBucket BucketOf(double hoursLeft) {
  // Exactly 0 hours left is Under6h, exactly 6 and exactly 24 are Under24h.
  if (hoursLeft < 0) return DeadlineBucket::Late;
  if (hoursLeft < 6) return DeadlineBucket::Under6h;
  if (hoursLeft <= 24) return DeadlineBucket::Under24h;
  return DeadlineBucket::Later;
}

bool DeadlineRow::SupplierPending() const {
  // An order without links has no pending supplier.
  return std::any_of(order.links.begin(), order.links.end(),
                     [](const SupplierLink& l) { return !l.shipped; });
}

DeadlineSummary SummarizeDeadlines(const std::vector<WaitingOrder>& waiting, std::int64_t nowEpoch,
                                   int promiseHours, const LocalClock& clock) {
  DeadlineSummary summary;
  for (const WaitingOrder& order : waiting) {
    const std::optional<std::int64_t> deal = clock.ToEpoch(order.dealtime);
    // An unreadable deal time is counted but put in no bucket.
    if (!deal) {
      ++summary.undated;
      continue;
    }
    const double hoursLeft =
        static_cast<double>(*deal + std::int64_t{promiseHours} * kHour - nowEpoch) / kHour;
    const DeadlineBucket bucket = BucketOf(hoursLeft);
    ++summary.counts[static_cast<std::size_t>(bucket)];
    if (bucket == DeadlineBucket::Late || bucket == DeadlineBucket::Under6h) {
      summary.urgent.push_back(DeadlineRow{order, hoursLeft, bucket});
    }
  }
  std::stable_sort(
      summary.urgent.begin(), summary.urgent.end(), [](const DeadlineRow& a, const DeadlineRow& b) {
        // Equal hours are ordered by uniqid.
        return std::tie(a.hoursLeft, a.order.uniqid) < std::tie(b.hoursLeft, b.order.uniqid);
      });
  return summary;
}

// --- suppliers -----------------------------------------------------------------------------

bool SupplierShipped(int tradeStatus, bool hasConsignTime) {
  return hasConsignTime || tradeStatus == 1 || tradeStatus == 5;
}

bool CountsForSupplier(int tradeStatus, bool hasConsignTime) {
  // A recorded ship time makes statuses 3 and 4 count again.
  return hasConsignTime || (tradeStatus != 3 && tradeStatus != 4);
}

std::optional<double> SupplierStats::LateShare() const {
  if (timed == 0) return std::nullopt;
  return static_cast<double>(late) / timed;
}

std::vector<SupplierStats> SummarizeSuppliers(const std::vector<BoughtOrder>& bought,
                                              int promiseHours, const LocalClock& clock,
                                              const std::vector<DeadlineRow>& urgent) {
  struct Gathered {
    SupplierStats stats;
    std::vector<double> hours;
  };
  std::map<std::string, Gathered> bySupplier;
  // The first use of a supplier makes its row and names it; the deadline rows use this too, so a
  // supplier known only from them gets a row with no orders.
  auto at = [&bySupplier](const std::string& supplier) -> Gathered& {
    Gathered& g = bySupplier[supplier];
    g.stats.supplier = supplier;
    return g;
  };
  for (const BoughtOrder& order : bought) {
    const bool hasConsignTime = !order.consignTime.empty();
    // A skipped order makes no row for its supplier.
    if (!CountsForSupplier(order.tradeStatus, hasConsignTime)) continue;
    Gathered& g = at(order.supplier);
    ++g.stats.orders;
    if (!SupplierShipped(order.tradeStatus, hasConsignTime)) {
      ++g.stats.unshipped;
      continue;
    }
    const auto deal = clock.ToEpoch(order.dealtime);
    const auto shipped = clock.ToEpoch(order.consignTime);
    // A ship time before the purchase is a wrong record, not a fast supplier.
    if (!deal || !shipped || *shipped < *deal) continue;
    const double hours = static_cast<double>(*shipped - *deal) / kHour;
    g.hours.push_back(hours);
    ++g.stats.timed;
    // Exactly promiseHours is on time; only a longer wait is late.
    if (hours > promiseHours) ++g.stats.late;
  }
  for (const DeadlineRow& row : urgent) {
    // The set counts a sold order once per supplier even when it waits for two of that supplier's
    // orders; shipped links add nothing.
    std::set<std::string> waitedFor;
    for (const SupplierLink& link : row.order.links) {
      if (!link.shipped) waitedFor.insert(link.supplier);
    }
    for (const std::string& supplier : waitedFor) ++at(supplier).stats.toChase;
  }

  std::vector<SupplierStats> out;
  out.reserve(bySupplier.size());
  for (auto& [name, g] : bySupplier) {
    g.stats.medianHours = Percentile(g.hours, 0.5);
    // The median is taken from a copy before the hours are moved into the second call, so these
    // two lines must stay in this order.
    g.stats.p90Hours = Percentile(std::move(g.hours), 0.9);
    out.push_back(std::move(g.stats));
  }
  // Slowest first; the map gave them by name, which stays the order among equals.
  std::stable_sort(out.begin(), out.end(), [](const SupplierStats& a, const SupplierStats& b) {
    // Suppliers with a median come first; those without all compare equal and keep their name
    // order.
    if (a.medianHours.has_value() != b.medianHours.has_value()) return a.medianHours.has_value();
    return a.medianHours.value_or(0) > b.medianHours.value_or(0);
  });
  return out;
}

// --- margin --------------------------------------------------------------------------------

MarginDay MarginSummary::Total() const {
  MarginDay total;
  for (const MarginDay& d : days) {
    total.linked += d.linked;
    total.unlinked += d.unlinked;
    total.incomplete += d.incomplete;
    total.revenue += d.revenue;
    total.cost += d.cost;
  }
  return total;
}

MarginSummary SummarizeMargin(std::vector<MarginRow> rows, std::string_view dayFrom,
                              std::string_view dayTo) {
  MarginSummary summary;
  const std::optional<std::int64_t> from = CivilSeconds(dayFrom);
  const std::optional<std::int64_t> to = CivilSeconds(dayTo);
  // A bad or reversed range gives no days at all, so every row is left uncounted.
  if (!from || !to || *to < *from) return summary;
  const std::int64_t firstDay = *from / kDay;
  // Example: "2024-03-01" to "2024-03-03" gives 3 days.
  const std::int64_t dayCount = *to / kDay - firstDay + 1;
  summary.days.resize(static_cast<std::size_t>(dayCount));
  for (std::int64_t i = 0; i < dayCount; ++i) {
    const QDate date = QDate(1970, 1, 1).addDays(firstDay + i);
    summary.days[static_cast<std::size_t>(i)].day = date.toString("yyyy-MM-dd").toStdString();
  }

  // Each sold order's rows together, the days in order, so that a bought order linked to
  // several sold orders is paid for by the first of them.
  std::sort(rows.begin(), rows.end(), [](const MarginRow& a, const MarginRow& b) {
    return std::tie(a.dealtime, a.soldId) < std::tie(b.dealtime, b.soldId);
  });
  std::set<std::int64_t> paidFor;
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t end = i;
    while (end < rows.size() && rows[end].soldId == rows[i].soldId) ++end;
    const MarginRow& sold = rows[i];
    // Only the date part is read; a sold order outside the range counts once as undated, however
    // many rows it has.
    const std::optional<std::int64_t> civil = CivilSeconds(sold.dealtime.substr(0, 10));
    const std::int64_t index = civil ? *civil / kDay - firstDay : -1;
    if (index < 0 || index >= dayCount) {
      ++summary.undated;
      i = end;
      continue;
    }
    MarginDay& day = summary.days[static_cast<std::size_t>(index)];
    std::vector<std::pair<std::int64_t, std::optional<double>>> bought;
    for (std::size_t r = i; r < end; ++r) {
      // A row without boughtId is the single row of an unlinked sold order.
      if (rows[r].boughtId) bought.emplace_back(*rows[r].boughtId, rows[r].boughtAmount);
    }
    i = end;
    if (bought.empty()) {
      ++day.unlinked;
      continue;
    }
    ++day.linked;
    // An incomplete order adds neither revenue nor cost and marks none of its bought orders as
    // paid, so a later sold order linked to them still pays for them.
    const bool complete =
        sold.soldAmount && std::all_of(bought.begin(), bought.end(),
                                       [](const auto& b) { return b.second.has_value(); });
    if (!complete) {
      ++day.incomplete;
      continue;
    }
    day.revenue += *sold.soldAmount;
    for (const auto& [id, amount] : bought) {
      // Example: bought order 7 linked to sold orders on 03-01 and 03-02 costs only on 03-01,
      // because the second insert finds it already there.
      if (paidFor.insert(id).second) day.cost += *amount;
    }
  }
  return summary;
}

}  // namespace dovecart
