// The shop overview's figures over plain rows: local times and their zones, percentiles, the
// deadlines of waiting sold orders, the suppliers' ship times and the margin per day.

#include <gtest/gtest.h>

#include <QTimeZone>
#include <optional>
#include <string>
#include <vector>

#include "overview/Overview.h"
#include "overview/OverviewStatements.h"

namespace dovecart {
namespace {

LocalClock Shanghai() {
  return LocalClock(QTimeZone("Asia/Shanghai"));
}

std::int64_t EpochOf(const LocalClock& clock, const std::string& text) {
  const std::optional<std::int64_t> epoch = clock.ToEpoch(text);
  EXPECT_TRUE(epoch.has_value()) << text;
  return epoch.value_or(0);
}

TEST(OverviewTimes, StoredTextsReadOnlyWhenTheyAreRealDates) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"2024-02-29 10:00:00", true},
      {"2023-02-29 10:00:00", false},  // no leap year
      {"2024-04-31 10:00:00", false},
      {"2024-13-01 10:00:00", false},
      {"2024-01-31 24:00:00", false},
      {"2024-01-31 23:60:00", false},
      {"2024-01-31", true},
      {"2024-01-31 08:00:00.250", true},
      {"2024-01-31 08:00:00.", false},
      {"2024-01-31 08:00:00 ", false},
      {"2024/01/31 08:00:00", false},
      {"2024-01-31 8:00:00", false},
      {"2024-01-31T08:00:00", false},
      {"", false},
      {"'' is not a valid", false},
      {"2000-02-29 00:00:00", true},
      {"1900-02-29 00:00:00", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CivilSeconds(c.text).has_value(), c.valid) << c.text;
  }
  // A date alone is its midnight; the fraction of a second does not count.
  EXPECT_EQ(CivilSeconds("2024-01-31"), CivilSeconds("2024-01-31 00:00:00"));
  EXPECT_EQ(CivilSeconds("2024-01-31 08:00:00.999"), CivilSeconds("2024-01-31 08:00:00"));
  EXPECT_EQ(CivilSeconds("1970-01-01 00:00:00"), 0);
  EXPECT_EQ(CivilSeconds("1969-12-31 23:00:00"), -3600);
}

TEST(OverviewTimes, HoursBetweenLocalTimesAreRealHoursInTheirZone) {
  struct Case {
    const char* zone;
    const char* from;
    const char* to;
    double hours;
  };
  const Case cases[] = {
      {"Asia/Shanghai", "2024-01-31 23:00:00", "2024-02-01 01:00:00", 2},   // month end
      {"Asia/Shanghai", "2024-02-28 23:00:00", "2024-03-01 01:00:00", 26},  // leap day between
      {"Asia/Shanghai", "2023-02-28 23:00:00", "2023-03-01 01:00:00", 2},   // none
      {"Asia/Shanghai", "2023-12-31 22:00:00", "2024-01-01 02:00:00", 4},   // year end
      {"Europe/Berlin", "2024-03-31 01:00:00", "2024-03-31 05:00:00", 3},   // clocks go forward
      {"Europe/Berlin", "2024-10-27 01:00:00", "2024-10-27 05:00:00", 5},   // and back
      {"Europe/Berlin", "2024-03-30 12:00:00", "2024-04-01 12:00:00", 47},  // a 48 h promise
      {"America/New_York", "2024-03-10 01:30:00", "2024-03-10 03:30:00", 1},
      {"UTC", "2024-03-31 01:00:00", "2024-03-31 05:00:00", 4},
  };
  for (const Case& c : cases) {
    const LocalClock clock{QTimeZone(c.zone)};
    EXPECT_DOUBLE_EQ((EpochOf(clock, c.to) - EpochOf(clock, c.from)) / 3600.0, c.hours)
        << c.zone << " " << c.from << " .. " << c.to;
  }
  // The stored text is the zone's wall clock: 08:00 in Shanghai is midnight UTC.
  EXPECT_EQ(EpochOf(Shanghai(), "2024-03-01 08:00:00"), 1709251200);
  EXPECT_EQ(EpochOf(LocalClock(QTimeZone("Europe/Berlin")), "2024-07-01 02:00:00"), 1719792000);
}

TEST(OverviewPercentile, MedianAndNinetiethOfEvenOddAndSingleCounts) {
  struct Case {
    std::vector<double> values;
    double p;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {{3, 1, 2}, 0.5, 2},       // odd: the middle one, whatever the order given
      {{4, 1, 3, 2}, 0.5, 2.5},  // even: the mean of the middle two
      {{7}, 0.5, 7},             // one value is every percentile
      {{7}, 0.9, 7},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0.9, 9.1},
      {{10, 20, 30, 60}, 0.9, 51},  // between the last two ranks
      {{5, 5, 5, 100}, 0.5, 5},
      {{2, 8}, 0.9, 7.4},
      {{1, 2, 3}, 1.0, 3},
      {{1, 2, 3}, 0.0, 1},
      {{}, 0.5, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<double> got = Percentile(c.values, c.p);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_NEAR(*got, *c.expected, 1e-9) << "p=" << c.p << " of " << c.values.size();
    }
  }
}

TEST(OverviewDeadlines, BucketsAcrossMidnightMonthEndsAndTheirEdges) {
  struct Case {
    const char* dealtime;
    const char* now;
    int promise;
    DeadlineBucket bucket;
    double hoursLeft;
  };
  const Case cases[] = {
      {"2024-03-14 23:30:00", "2024-03-16 20:00:00", 48, DeadlineBucket::Under6h, 3.5},
      {"2024-02-28 12:00:00", "2024-03-01 12:00:00", 48, DeadlineBucket::Under6h, 0},  // due now
      {"2023-02-28 12:00:00", "2023-03-02 12:00:01", 48, DeadlineBucket::Late, -1 / 3600.0},
      {"2023-12-31 20:00:00", "2024-01-02 02:00:00", 48, DeadlineBucket::Under24h, 18},
      {"2024-03-14 10:00:00", "2024-03-15 22:00:00", 42, DeadlineBucket::Under24h, 6},  // 6 h
      {"2024-03-14 10:00:00", "2024-03-15 10:00:00", 48, DeadlineBucket::Under24h, 24},
      {"2024-03-14 10:00:00", "2024-03-15 09:59:59", 48, DeadlineBucket::Later, 24 + 1 / 3600.0},
      {"2024-03-01 00:00:00", "2024-03-10 00:00:00", 48, DeadlineBucket::Late, -168},
      {"2024-03-16 10:00:00", "2024-03-16 09:00:00", 48, DeadlineBucket::Later, 49},  // clock
  };
  const LocalClock clock = Shanghai();
  for (const Case& c : cases) {
    WaitingOrder order;
    order.orderId = c.dealtime;
    order.dealtime = c.dealtime;
    const DeadlineSummary s = SummarizeDeadlines({order}, EpochOf(clock, c.now), c.promise, clock);
    EXPECT_EQ(s.Count(c.bucket), 1) << c.dealtime << " at " << c.now;
    const bool urgent = c.bucket == DeadlineBucket::Late || c.bucket == DeadlineBucket::Under6h;
    ASSERT_EQ(s.urgent.size(), urgent ? 1u : 0u) << c.dealtime;
    EXPECT_EQ(s.UrgentCount(), urgent ? 1 : 0);
    if (urgent) {
      EXPECT_NEAR(s.urgent[0].hoursLeft, c.hoursLeft, 1e-9) << c.dealtime;
    }
  }
}

TEST(OverviewDeadlines, OrdersWithoutADealTimeAreCountedApartAndTheMostUrgentComeFirst) {
  const LocalClock clock = Shanghai();
  const std::int64_t now = EpochOf(clock, "2024-03-16 12:00:00");
  auto order = [](std::int64_t id, const char* dealtime, std::vector<SupplierLink> links = {}) {
    WaitingOrder o;
    o.uniqid = id;
    o.orderId = "S" + std::to_string(id);
    o.dealtime = dealtime;
    o.links = std::move(links);
    return o;
  };
  const std::vector<WaitingOrder> waiting = {
      order(1, "2024-03-14 14:00:00", {{"B1", "快", true}}),                       // 2 h left
      order(2, ""),                                                                // NULL deal time
      order(3, "2024-03-13 12:00:00", {{"B3", "慢", false}, {"B4", "快", true}}),  // 24 h late
      order(4, "not a time"),
      order(5, "2024-03-16 11:00:00"),                         // 47 h left
      order(6, "2024-03-14 13:00:00", {{"B6", "慢", false}}),  // 1 h left
  };
  const DeadlineSummary s = SummarizeDeadlines(waiting, now, 48, clock);
  EXPECT_EQ(s.undated, 2);
  EXPECT_EQ(s.Count(DeadlineBucket::Late), 1);
  EXPECT_EQ(s.Count(DeadlineBucket::Under6h), 2);
  EXPECT_EQ(s.Count(DeadlineBucket::Later), 1);
  EXPECT_EQ(s.UrgentCount(), 3);
  ASSERT_EQ(s.urgent.size(), 3u);
  EXPECT_EQ(s.urgent[0].order.orderId, "S3");
  EXPECT_EQ(s.urgent[1].order.orderId, "S6");
  EXPECT_EQ(s.urgent[2].order.orderId, "S1");
  EXPECT_TRUE(s.urgent[0].SupplierPending());
  EXPECT_EQ(SupplierShippedText(s.urgent[0].order), "部分发货");
  EXPECT_EQ(SupplierShippedText(s.urgent[1].order), "未发货");
  EXPECT_EQ(SupplierShippedText(s.urgent[2].order), "已发货");
  EXPECT_EQ(SupplierShippedText(waiting[4]), "");
  EXPECT_EQ(LinkedOrdersText(s.urgent[0].order), "B3、B4");
  EXPECT_EQ(LinkedSuppliersText(s.urgent[0].order), "慢、快");
}

TEST(OverviewSuppliers, ShipTimesPerSupplierSlowestFirst) {
  const LocalClock clock = Shanghai();
  auto bought = [](const char* supplier, const char* deal, const char* consign, int status) {
    return BoughtOrder{supplier, deal, consign, status};
  };
  const std::vector<BoughtOrder> orders = {
      // One order: its hours are the median and the 90th percentile.
      bought("单店", "2024-03-01 10:00:00", "2024-03-02 22:00:00", 1),  // 36 h
      // Four timed: 10, 20, 30 and 60 hours (across a month end); one late of a 48 h promise.
      bought("四单", "2024-02-29 20:00:00", "2024-03-01 06:00:00", 1),
      bought("四单", "2024-03-01 00:00:00", "2024-03-01 20:00:00", 5),
      bought("四单", "2024-03-01 00:00:00", "2024-03-02 06:00:00", 1),
      bought("四单", "2024-03-01 00:00:00", "2024-03-03 12:00:00", 1),
      // Not shipped yet; shipped without a time; closed and unpaid orders are none of its.
      bought("四单", "2024-03-05 00:00:00", "", 2), bought("四单", "2024-03-05 00:00:00", "", 1),
      bought("四单", "2024-03-05 00:00:00", "", 4), bought("四单", "2024-03-05 00:00:00", "", 3),
      // A ship time before the purchase is no ship time.
      bought("快店", "2024-03-05 10:00:00", "2024-03-05 09:00:00", 1),
      bought("快店", "2024-03-05 10:00:00", "2024-03-05 14:00:00", 1),  // 4 h
      // Only unshipped orders: no median, after those with one.
      bought("未发", "2024-03-05 10:00:00", "", 2),
      bought("", "2024-03-05 10:00:00", "2024-03-06 10:00:00", 1),  // 24 h, no nick
  };
  DeadlineRow chase;
  chase.order.links = {{"X1", "未发", false}, {"X2", "未发", false}, {"X3", "快店", true}};
  DeadlineRow alsoChase;
  alsoChase.order.links = {{"X4", "别家", false}};
  const std::vector<SupplierStats> s = SummarizeSuppliers(orders, 48, clock, {chase, alsoChase});

  std::vector<std::string> names;
  for (const SupplierStats& x : s) names.push_back(x.supplier);
  EXPECT_EQ(names, (std::vector<std::string>{"单店", "四单", "", "快店", "别家", "未发"}));
  const SupplierStats& one = s[0];
  EXPECT_EQ(one.orders, 1);
  EXPECT_DOUBLE_EQ(*one.medianHours, 36);
  EXPECT_DOUBLE_EQ(*one.p90Hours, 36);
  EXPECT_DOUBLE_EQ(*one.LateShare(), 0);
  const SupplierStats& four = s[1];
  EXPECT_EQ(four.orders, 6);
  EXPECT_EQ(four.timed, 4);
  EXPECT_EQ(four.unshipped, 1);
  EXPECT_DOUBLE_EQ(*four.medianHours, 25);
  EXPECT_DOUBLE_EQ(*four.p90Hours, 51);
  EXPECT_DOUBLE_EQ(*four.LateShare(), 0.25);
  EXPECT_EQ(ShareText(four.LateShare()), "25.0%");
  EXPECT_EQ(SupplierName(s[2].supplier), "未知");
  const SupplierStats& fast = s[3];
  EXPECT_EQ(fast.orders, 2);
  EXPECT_EQ(fast.timed, 1);
  EXPECT_DOUBLE_EQ(*fast.medianHours, 4);
  EXPECT_EQ(fast.toChase, 0);  // its link had shipped
  // A sold order waiting for two orders of one supplier is one order to chase.
  EXPECT_EQ(s[5].toChase, 1);
  EXPECT_EQ(s[5].unshipped, 1);
  EXPECT_FALSE(s[5].medianHours.has_value());
  EXPECT_FALSE(s[5].LateShare().has_value());
  EXPECT_EQ(ShareText(s[5].LateShare()), "");
  // Found only as a link of an order to chase.
  EXPECT_EQ(s[4].orders, 0);
  EXPECT_EQ(s[4].toChase, 1);
}

class OverviewMargin : public ::testing::Test {
 protected:
  static MarginRow Row(std::int64_t sold, const char* dealtime, std::optional<double> amount,
                       std::optional<std::int64_t> bought = std::nullopt,
                       std::optional<double> cost = std::nullopt) {
    return MarginRow{sold, dealtime, amount, bought, cost};
  }
  static const MarginDay& Day(const MarginSummary& m, const std::string& day) {
    for (const MarginDay& d : m.days) {
      if (d.day == day) return d;
    }
    ADD_FAILURE() << "no day " << day;
    return m.days.front();
  }
};

TEST_F(OverviewMargin, EachSoldAndEachBoughtOrderCountsOnce) {
  const std::vector<MarginRow> rows = {
      // Linked to two bought orders: its 100 once, both costs.
      Row(1, "2024-03-01 09:00:00", 100, 11, 30),
      Row(1, "2024-03-01 09:00:00", 100, 12, 40),
      // Not linked: counted, left out of the margin.
      Row(2, "2024-03-01 10:00:00", 55),
      // Bought order 13 linked to sold orders of two days: paid for on the first.
      Row(4, "2024-03-02 08:00:00", 80, 13, 50),
      Row(3, "2024-03-01 23:59:59", 70, 13, 50),
      // A refund: negative amounts stay negative.
      Row(5, "2024-03-02 09:00:00", -20, 14, -15),
      // An amount is missing (an order downloaded through the API keeps none): left out.
      Row(6, "2024-03-02 10:00:00", std::nullopt, 15, 10),
      Row(7, "2024-03-02 11:00:00", 30, 16, std::nullopt),
      // Outside the range, and a deal time that names no day.
      Row(8, "2024-02-29 12:00:00", 999, 17, 1),
      Row(9, "", 999),
  };
  const MarginSummary m = SummarizeMargin(rows, "2024-03-01", "2024-03-03");
  ASSERT_EQ(m.days.size(), 3u);
  const MarginDay& first = Day(m, "2024-03-01");
  EXPECT_EQ(first.linked, 2);
  EXPECT_EQ(first.unlinked, 1);
  EXPECT_DOUBLE_EQ(first.revenue, 170);
  EXPECT_DOUBLE_EQ(first.cost, 120);
  EXPECT_DOUBLE_EQ(first.Margin(), 50);
  const MarginDay& second = Day(m, "2024-03-02");
  EXPECT_EQ(second.linked, 4);
  EXPECT_EQ(second.incomplete, 2);
  EXPECT_DOUBLE_EQ(second.revenue, 60);  // 80 and the -20 refund
  EXPECT_DOUBLE_EQ(second.cost, -15);    // 13 was paid for the day before
  EXPECT_DOUBLE_EQ(second.Margin(), 75);
  const MarginDay& empty = Day(m, "2024-03-03");
  EXPECT_EQ(empty.Orders(), 0);
  EXPECT_DOUBLE_EQ(empty.Margin(), 0);
  EXPECT_EQ(m.undated, 2);
  const MarginDay total = m.Total();
  EXPECT_EQ(total.linked, 6);
  EXPECT_EQ(total.unlinked, 1);
  EXPECT_EQ(total.incomplete, 2);
  EXPECT_DOUBLE_EQ(total.Margin(), 125);
}

TEST_F(OverviewMargin, DaysAreTheStoredLocalDatesAcrossMonthEnds) {
  // 23:59:59 stays on its own day in any zone: the stored text is the local date already.
  const MarginSummary m = SummarizeMargin(
      {Row(1, "2024-02-29 23:59:59", 10, 1, 4), Row(2, "2024-03-01 00:00:00", 10, 2, 5)},
      "2024-02-28", "2024-03-01");
  ASSERT_EQ(m.days.size(), 3u);
  EXPECT_EQ(m.days[0].day, "2024-02-28");
  EXPECT_EQ(m.days[1].day, "2024-02-29");
  EXPECT_EQ(m.days[2].day, "2024-03-01");
  EXPECT_DOUBLE_EQ(m.days[1].Margin(), 6);
  EXPECT_DOUBLE_EQ(m.days[2].Margin(), 5);
  // A year's end, and ranges that hold no day.
  EXPECT_EQ(SummarizeMargin({}, "2023-12-30", "2024-01-02").days.size(), 4u);
  EXPECT_TRUE(SummarizeMargin({}, "2024-03-02", "2024-03-01").days.empty());
  EXPECT_TRUE(SummarizeMargin({}, "", "2024-03-01").days.empty());
}

TEST(OverviewTexts, NumbersAsTheWindowAndTheFilesShowThem) {
  EXPECT_EQ(HoursText(3.26), "3.3");
  EXPECT_EQ(HoursText(-0.04), "0.0");  // no "-0.0"
  EXPECT_EQ(HoursText(-12), "-12.0");
  EXPECT_EQ(MoneyText(1234.5), "1234.50");
  EXPECT_EQ(MoneyText(-3), "-3.00");
  EXPECT_EQ(ShareText(1.0 / 3), "33.3%");
}

}  // namespace
}  // namespace dovecart
