#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Side.h"
#include "store/Database.h"

namespace dovecart {

// Text indexes of a list row (the caption is doctype).
namespace col {
inline constexpr int kStatus = 0;         // 交易状态
inline constexpr int kDealTime = 1;       // 成交日期
inline constexpr int kOrderId = 2;        // own order number
inline constexpr int kOtherOrderId = 3;   // the other side's order number
inline constexpr int kRealPrice = 4;      // 金额-含运费
inline constexpr int kPostFee = 5;        // 运费
inline constexpr int kConsignTime = 6;    // 发货时间
inline constexpr int kLogisticsType = 7;  // 发货方式
inline constexpr int kCompany = 8;        // 物流公司
inline constexpr int kTrackingId = 9;     // 运单号码
inline constexpr int kAddr = 10;          // 收货地址
inline constexpr int kReceiver = 11;      // 收货人
inline constexpr int kMobile = 12;        // 手机
inline constexpr int kPhone = 13;         // 电话
inline constexpr int kSellerNick = 14;    // 卖家昵称
inline constexpr int kNick = 15;          // 下单旺旺
inline constexpr int kUniqid = 16;        // uniqid (no visible column on the bought list)
inline constexpr int kIdentCode = 17;     // 识别码, sold list only
}  // namespace col

// The shipping method that marks virtual goods.
inline constexpr std::string_view kVirtualGoods = "虚拟物品";

// Number of texts of a row on each side (17 bought, 18 sold).
int TextCountOf(Side side);

class ListRowArena;

// One list row: a caption and its texts by index, held in one block (the end offset of each
// piece, then the bytes) that is never written once made, so that a list of a hundred thousand
// orders stays small and a row moves as cheaply as a pointer. Rows read from the database share
// big blocks of memory (ListRowArena); a copied or changed row gets a block of its own. Texts
// that have no visible column are kept as well.
class ListRow {
 public:
  static constexpr int kMaxPieces = 19;  // caption + 18 texts

  ListRow() = default;
  // Caption first, then the texts in index order.
  explicit ListRow(const std::vector<std::string>& pieces);
  // The same from views; throws std::out_of_range beyond kMaxPieces. With an arena the block is
  // taken from it.
  ListRow(const std::string_view* pieces, int count, ListRowArena* arena = nullptr);
  ListRow(const ListRow& other);
  ListRow& operator=(const ListRow& other);
  // A row moved from is empty.
  ListRow(ListRow&& other) noexcept
      : checked(other.checked),
        block_(std::move(other.block_)),
        count_(std::exchange(other.count_, 0)) {}
  ListRow& operator=(ListRow&& other) noexcept {
    checked = other.checked;
    block_ = std::move(other.block_);
    count_ = std::exchange(other.count_, 0);
    return *this;
  }

  std::string_view caption() const { return count_ > 0 ? piece(0) : std::string_view(); }
  // The text with the index; "" for an index the row does not have.
  std::string_view text(int index) const {
    return (index >= 0 && index + 1 < count_) ? piece(index + 1) : std::string_view();
  }
  int textCount() const { return count_ > 0 ? count_ - 1 : 0; }
  void setText(int index, std::string_view value);

  bool checked = false;

 private:
  const std::uint32_t* ends() const { return reinterpret_cast<const std::uint32_t*>(block_.get()); }
  const char* bytes() const { return block_.get() + sizeof(std::uint32_t) * count_; }
  std::string_view piece(int i) const {
    const std::uint32_t begin = i == 0 ? 0 : ends()[i - 1];
    return std::string_view(bytes() + begin, ends()[i] - begin);
  }
  std::vector<std::string_view> pieces() const;
  void assign(const std::string_view* pieces, int count, ListRowArena* arena);

  std::shared_ptr<const char> block_;
  std::uint8_t count_ = 0;
};

// Hands out the blocks of the rows of one load from big shared pieces of memory: one allocation
// (and, where the system offers huge pages, one page fault) serves thousands of rows instead of
// one allocation and a fault every few rows. A piece is given back when the last row in it goes.
class ListRowArena {
 public:
  // `size` bytes aligned for the row's offsets, owned by the returned pointer and the piece.
  std::shared_ptr<char> Take(std::size_t size);
  // Bytes of all arena pieces that rows still hold, in the whole process (for measurements).
  static std::size_t HeldBytes();

 private:
  std::shared_ptr<char> piece_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
};

// Amount in the fixed format "0.00": money as stored to four places, shown to two, halves away
// from zero; no thousands separator.
std::string FormatAmount(double value);
// The same written into `out`, which holds kAmountChars; gives the length.
inline constexpr std::size_t kAmountChars = 352;
std::size_t FormatAmountTo(double value, char* out);

// The auto-check rule: a paid order (status 2) with a tracking number or shipped as virtual goods.
bool IsReadyToShip(std::string_view trackingId, std::string_view logisticsType, int tradeStatus);

// Turns result rows of a list statement into list rows. The bought side's statement selects
// "*", so its columns are found by name once; the sold side's are fixed, with the last four
// (linked or own bizOrderId_fk, logistics_type, logistics_company, logistics_id) taken from the
// end of the row.
class ListRowReader {
 public:
  ListRowReader(Side side, const std::vector<std::string>& columns);
  // The cursor's current row, read in place.
  ListRow Read(const DbCursor& row) const;

 private:
  Side side_;
  // Result column of the caption and of each text index; -1 when absent.
  int doctype_ = -1;
  int tradeStatus_ = -1;
  std::array<int, 18> text_{};
  // Texts made while a row is read (the rare value that is not stored as shown); kept to reuse
  // their room.
  mutable std::array<std::string, ListRow::kMaxPieces> made_;
  mutable ListRowArena arena_;
};

}  // namespace dovecart
