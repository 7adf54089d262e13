#include "lists/ListRow.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "common/Text.h"
#include "common/TradeStatus.h"
#include "lists/ListStatements.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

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

// A block of its own (aligned as new[] aligns, for the offsets at its start).
std::shared_ptr<char> OwnBlock(std::size_t size) {
  return std::shared_ptr<char>(new char[size], std::default_delete<char[]>());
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

int TextCountOf(Side side) {
  return side == Side::Sold ? 18 : 17;
}

ListRow::ListRow(const std::vector<std::string>& pieces) {
  if (pieces.size() > static_cast<std::size_t>(kMaxPieces)) {
    throw std::out_of_range("too many texts for a list row");
  }
  std::array<std::string_view, kMaxPieces> views;
  for (std::size_t i = 0; i < pieces.size(); ++i) views[i] = pieces[i];
  assign(views.data(), static_cast<int>(pieces.size()), nullptr);
}

ListRow::ListRow(const std::string_view* pieces, int count, ListRowArena* arena) {
  assign(pieces, count, arena);
}

// A copy has a block of its own, so that a row kept apart does not hold a whole arena piece.
ListRow::ListRow(const ListRow& other) : checked(other.checked) {
  const std::vector<std::string_view> views = other.pieces();
  assign(views.data(), static_cast<int>(views.size()), nullptr);
}

ListRow& ListRow::operator=(const ListRow& other) {
  if (this != &other) *this = ListRow(other);
  return *this;
}

std::vector<std::string_view> ListRow::pieces() const {
  std::vector<std::string_view> views;
  views.reserve(count_);
  for (int i = 0; i < count_; ++i) views.push_back(piece(i));
  return views;
}

void ListRow::assign(const std::string_view* pieces, int count, ListRowArena* arena) {
  if (count < 0 || count > kMaxPieces) throw std::out_of_range("too many texts for a list row");
  if (count == 0) {
    block_.reset();
    count_ = 0;
    return;
  }
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].size();
  if (total > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("list row texts too long");
  }
  const std::size_t head = sizeof(std::uint32_t) * static_cast<std::size_t>(count);
  std::shared_ptr<char> block = arena ? arena->Take(head + total) : OwnBlock(head + total);
  std::uint32_t end = 0;
  for (int i = 0; i < count; ++i) {
    const std::string_view p = pieces[i];
    if (!p.empty()) std::memcpy(block.get() + head + end, p.data(), p.size());
    end += static_cast<std::uint32_t>(p.size());
    std::memcpy(block.get() + sizeof(std::uint32_t) * static_cast<std::size_t>(i), &end,
                sizeof end);
  }
  block_ = std::move(block);
  count_ = static_cast<std::uint8_t>(count);
}

void ListRow::setText(int index, std::string_view value) {
  if (index < 0 || index + 1 >= count_) return;
  std::vector<std::string_view> views = pieces();
  // The value may lie inside this row's own block: the new block is written before the old goes.
  views[static_cast<std::size_t>(index + 1)] = value;
  assign(views.data(), count_, nullptr);
}

namespace {

// Arena pieces: 2 MB, the size of a huge page, so that the system can back each with one.
constexpr std::size_t kArenaPiece = std::size_t{2} << 20;
// A row larger than this takes a block of its own rather than leave much of a piece unused.
constexpr std::size_t kArenaLargest = kArenaPiece / 16;

std::atomic<std::size_t> arenaHeld{0};

std::shared_ptr<char> NewArenaPiece() {
  arenaHeld += kArenaPiece;
#ifdef __linux__
  // Mapped at a huge-page boundary (twice the size mapped, the ends given back) and marked for
  // huge pages; where the system keeps none, it is ordinary memory.
  void* mapped =
      mmap(nullptr, 2 * kArenaPiece, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped != MAP_FAILED) {
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kArenaPiece - 1) & ~(kArenaPiece - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    const std::uintptr_t tail = start + 2 * kArenaPiece - (aligned + kArenaPiece);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + kArenaPiece), tail);
    char* piece = reinterpret_cast<char*>(aligned);
    madvise(piece, kArenaPiece, MADV_HUGEPAGE);
    return std::shared_ptr<char>(piece, [](char* p) {
      munmap(p, kArenaPiece);
      arenaHeld -= kArenaPiece;
    });
  }
#endif
  return std::shared_ptr<char>(new char[kArenaPiece], [](char* p) {
    delete[] p;
    arenaHeld -= kArenaPiece;
  });
}

}  // namespace

std::size_t ListRowArena::HeldBytes() {
  return arenaHeld;
}

std::shared_ptr<char> ListRowArena::Take(std::size_t size) {
  // Blocks start at multiples of 8: the offsets at a block's start are read as integers.
  const std::size_t rounded = (size + 7) & ~std::size_t{7};
  if (rounded > kArenaLargest) return OwnBlock(size);
  if (!piece_ || capacity_ - used_ < rounded) {
    piece_ = NewArenaPiece();
    used_ = 0;
    capacity_ = kArenaPiece;
  }
  std::shared_ptr<char> block(piece_, piece_.get() + used_);
  used_ += rounded;
  return block;
}

std::size_t FormatAmountTo(double value, char* out) {
  if (!std::isfinite(value)) value = 0;
  // Money is kept to four decimal places; the display rounds those to cents.
  const double scaled = std::round(value * 10000.0);
  if (std::fabs(scaled) > 9.0e18) {
    const int n = std::snprintf(out, kAmountChars, "%.2f", value);
    return n > 0 ? std::min(static_cast<std::size_t>(n), kAmountChars - 1) : 0;
  }
  const std::int64_t tenThousandths = static_cast<std::int64_t>(scaled);
  const bool negative = tenThousandths < 0;
  const std::uint64_t magnitude = negative ? static_cast<std::uint64_t>(-tenThousandths)
                                           : static_cast<std::uint64_t>(tenThousandths);
  const std::uint64_t cents = (magnitude + 50) / 100;
  char* p = out;
  if (negative && cents != 0) *p++ = '-';
  p = std::to_chars(p, out + kAmountChars, cents / 100).ptr;
  *p++ = '.';
  *p++ = static_cast<char>('0' + cents % 100 / 10);
  *p++ = static_cast<char>('0' + cents % 10);
  return static_cast<std::size_t>(p - out);
}

std::string FormatAmount(double value) {
  char buf[kAmountChars];
  return std::string(buf, FormatAmountTo(value, buf));
}

bool IsReadyToShip(std::string_view trackingId, std::string_view logisticsType, int tradeStatus) {
  return (!trackingId.empty() || logisticsType == kVirtualGoods) && tradeStatus == kStatusPaid;
}

ListRowReader::ListRowReader(Side side, const std::vector<std::string>& columns) : side_(side) {
  text_.fill(-1);
  if (side == Side::Sold) {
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
  std::array<std::string_view, ListRow::kMaxPieces> pieces;
  char caption[24];
  const auto captionEnd =
      std::to_chars(caption, caption + sizeof caption, AsInteger(value(doctype_))).ptr;
  pieces[0] = std::string_view(caption, static_cast<std::size_t>(captionEnd - caption));
  char amounts[2][kAmountChars];
  for (int i = 0; i < count; ++i) {
    const DbValueView v = value(text_[static_cast<std::size_t>(i)]);
    std::string_view& piece = pieces[static_cast<std::size_t>(i + 1)];
    const auto* stored = std::get_if<std::string_view>(&v);
    switch (KindOf(i)) {
      case Kind::Status:
        piece = StatusText(status);
        break;
      case Kind::Date:
        if (stored && IsStoredDateTime(*stored)) {
          piece = *stored;
        } else {
          std::string& own = made_[static_cast<std::size_t>(i + 1)];
          own = DateText(v);
          piece = own;
        }
        break;
      case Kind::Amount: {
        char* out = amounts[i == col::kRealPrice ? 0 : 1];
        piece = std::string_view(out, FormatAmountTo(AsReal(v), out));
        break;
      }
      case Kind::Text:
        if (stored) {
          piece = *stored;
        } else if (std::holds_alternative<std::monostate>(v)) {
          piece = {};
        } else {
          std::string& own = made_[static_cast<std::size_t>(i + 1)];
          own = AsText(v);
          piece = own;
        }
        break;
    }
  }
  ListRow out(pieces.data(), count + 1, &arena_);
  out.checked =
      IsReadyToShip(pieces[col::kTrackingId + 1], pieces[col::kLogisticsType + 1], status);
  return out;
}

}  // namespace dovecart
