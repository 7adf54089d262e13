#include "lists/ListRow.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "common/Text.h"
#include "common/TradeStatus.h"
#include "lists/ListStatements.h"

namespace dovecart {
namespace {

enum class Kind { Text, Status, Date, Amount };

Kind KindOf(int index) {
  switch (index) {
    case col::kStatus:
      return Kind::Status;
    case col::kDealTime:
    case col::kConsignTime:
      return Kind::Date;
    case col::kRealPrice:
    case col::kPostFee:
      return Kind::Amount;
    default:
      return Kind::Text;
  }
}

std::string IntegerText(std::int64_t v) {
  return std::to_string(v);
}

std::string RealText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// NULL reads as the empty text.
std::string AsText(const DbValueView& v) {
  if (const auto* s = std::get_if<std::string_view>(&v)) return std::string(*s);
  if (const auto* i = std::get_if<std::int64_t>(&v)) return IntegerText(*i);
  if (const auto* d = std::get_if<double>(&v)) return RealText(*d);
  return {};
}

// NULL reads as 0.
std::int64_t AsInteger(const DbValueView& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  if (const auto* s = std::get_if<std::string_view>(&v)) {
    return std::strtoll(std::string(*s).c_str(), nullptr, 10);
  }
  return 0;
}

double AsReal(const DbValueView& v) {
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (const auto* s = std::get_if<std::string_view>(&v)) {
    return std::strtod(std::string(*s).c_str(), nullptr);
  }
  return 0;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Stored date-times are "yyyy-mm-dd hh:nn:ss" already, which is what DateTime_To_Str writes.
bool IsStoredDateTime(std::string_view stored) {
  static constexpr std::string_view kShape = "9999-99-99 99:99:99";
  if (stored.size() != kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    if (kShape[i] == '9' ? !IsDigit(stored[i]) : stored[i] != kShape[i]) return false;
  }
  return true;
}

// Anything else is read and written again; what cannot be read shows as stored.
std::string DateText(const DbValueView& v) {
  if (std::holds_alternative<std::monostate>(v)) return {};
  std::string stored = AsText(v);
  if (IsStoredDateTime(stored)) return stored;
  std::string normalised;
  if (ParseDateTimeText(stored, normalised)) return normalised;
  return stored;
}

// The display texts of the status codes, made once.
std::string_view StatusText(int code) {
  static const std::array<std::string, 7> kTexts = [] {
    std::array<std::string, 7> t;
    for (int c = 0; c <= 5; ++c) t[static_cast<size_t>(c)] = TradeStatus_To_Str(c);
    t[6] = TradeStatus_To_Str(-1);
    return t;
  }();
  return (code >= 0 && code <= 5) ? kTexts[static_cast<size_t>(code)] : kTexts[6];
}

int FindColumn(const std::vector<std::string>& columns, std::string_view name) {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (EqualsFoldedAscii(columns[i], name)) return static_cast<int>(i);
  }
  return -1;
}

// Text index -> column name of the order tables.
constexpr std::array<std::string_view, 18> kColumnOfText = {
    "trade_status", "dealtime",      "bizOrderId",      "bizOrderId_fk",     "real_price",
    "post_fee",     "consign_time",  "logistics_type",  "logistics_company", "logistics_id",
    "addr",         "receiver_name", "receiver_mobile", "receiver_phone",    "seller_nick",
    "nick",         "uniqid",        "identcode"};

}  // namespace

int TextCountOf(int side) {
  return side == kSoldSide ? 18 : 17;
}

ListRow::ListRow(const std::vector<std::string>& pieces) {
  for (const auto& p : pieces) append(p);
}

void ListRow::append(std::string_view p) {
  if (count_ >= kMaxPieces) throw std::out_of_range("too many texts for a list row");
  data_.append(p);
  ends_[count_++] = static_cast<std::uint32_t>(data_.size());
}

void ListRow::setText(int index, std::string_view value) {
  if (index < 0 || index + 1 >= count_) return;
  const int i = index + 1;
  const std::uint32_t begin = ends_[i - 1];
  const std::uint32_t oldLength = ends_[i] - begin;
  data_.replace(begin, oldLength, value);
  const std::int64_t delta = static_cast<std::int64_t>(value.size()) - oldLength;
  for (int k = i; k < count_; ++k) ends_[k] = static_cast<std::uint32_t>(ends_[k] + delta);
}

std::string FormatAmount(double value) {
  if (!std::isfinite(value)) value = 0;
  // Money is kept to four decimal places; the display rounds those to cents.
  const double scaled = std::round(value * 10000.0);
  if (std::fabs(scaled) > 9.0e18) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", value);
    return buf;
  }
  const std::int64_t tenThousandths = static_cast<std::int64_t>(scaled);
  const bool negative = tenThousandths < 0;
  const std::uint64_t magnitude = negative ? static_cast<std::uint64_t>(-tenThousandths)
                                           : static_cast<std::uint64_t>(tenThousandths);
  const std::uint64_t cents = (magnitude + 50) / 100;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%llu.%02llu", (negative && cents != 0) ? "-" : "",
                static_cast<unsigned long long>(cents / 100),
                static_cast<unsigned long long>(cents % 100));
  return buf;
}

bool IsReadyToShip(std::string_view trackingId, std::string_view logisticsType, int tradeStatus) {
  return (!trackingId.empty() || logisticsType == kVirtualGoods) && tradeStatus == kStatusPaid;
}

ListRowReader::ListRowReader(int side, const std::vector<std::string>& columns) : side_(side) {
  text_.fill(-1);
  if (side == kSoldSide) {
    // The sold statement's fixed select list; see BuildObjectStatement.
    const int n = static_cast<int>(columns.size());
    doctype_ = 1;
    tradeStatus_ = 3;
    text_[col::kStatus] = 3;
    text_[col::kDealTime] = 4;
    text_[col::kOrderId] = 5;
    text_[col::kRealPrice] = 6;
    text_[col::kPostFee] = 7;
    text_[col::kConsignTime] = 8;
    text_[col::kAddr] = 9;
    text_[col::kReceiver] = 10;
    text_[col::kMobile] = 11;
    text_[col::kPhone] = 12;
    text_[col::kSellerNick] = 13;
    text_[col::kUniqid] = 14;
    text_[col::kIdentCode] = 0;
    text_[col::kNick] = 2;
    // With a join both tables have these names: take them by position from the end.
    text_[col::kOtherOrderId] = n - 4;
    text_[col::kLogisticsType] = n - 3;
    text_[col::kCompany] = n - 2;
    text_[col::kTrackingId] = n - 1;
    if (n < 19) throw std::runtime_error("the sold list statement gives too few columns");
  } else {
    doctype_ = FindColumn(columns, "doctype");
    tradeStatus_ = FindColumn(columns, "trade_status");
    for (int i = 0; i < TextCountOf(side); ++i) text_[i] = FindColumn(columns, kColumnOfText[i]);
  }
}

ListRow ListRowReader::Read(const DbCursor& row) const {
  auto value = [&](int column) -> DbValueView {
    return column < 0 ? DbValueView() : row.ValueAt(column);
  };
  const int count = TextCountOf(side_);
  const int status = static_cast<int>(AsInteger(value(tradeStatus_)));
  // Each piece is looked at where it lies when it can be; the row is then written in one go.
  std::array<std::string, ListRow::kMaxPieces> made;
  std::array<std::string_view, ListRow::kMaxPieces> pieces;
  made[0] = IntegerText(AsInteger(value(doctype_)));
  pieces[0] = made[0];
  for (int i = 0; i < count; ++i) {
    const DbValueView v = value(text_[i]);
    std::string& own = made[static_cast<size_t>(i + 1)];
    std::string_view& piece = pieces[static_cast<size_t>(i + 1)];
    const auto* stored = std::get_if<std::string_view>(&v);
    switch (KindOf(i)) {
      case Kind::Status:
        piece = StatusText(status);
        break;
      case Kind::Date:
        if (stored && IsStoredDateTime(*stored)) {
          piece = *stored;
        } else {
          own = DateText(v);
          piece = own;
        }
        break;
      case Kind::Amount:
        own = FormatAmount(AsReal(v));
        piece = own;
        break;
      case Kind::Text:
        if (stored) {
          piece = *stored;
        } else {
          own = AsText(v);
          piece = own;
        }
        break;
    }
  }
  size_t total = 0;
  for (int i = 0; i <= count; ++i) total += pieces[static_cast<size_t>(i)].size();
  ListRow out;
  out.reserve(total);
  for (int i = 0; i <= count; ++i) out.append(pieces[static_cast<size_t>(i)]);
  out.checked = IsReadyToShip(out.text(col::kTrackingId), out.text(col::kLogisticsType), status);
  return out;
}

}  // namespace dovecart
