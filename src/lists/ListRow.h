#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
int TextCountOf(int side);

// One list row: a caption and its texts by index, packed in one buffer so that a list of a
// hundred thousand orders stays small. Texts that have no visible column are kept as well.
class ListRow {
 public:
  static constexpr int kMaxPieces = 19;  // caption + 18 texts

  ListRow() = default;
  // Caption first, then the texts in index order.
  explicit ListRow(const std::vector<std::string>& pieces);

  std::string_view caption() const { return piece(0); }
  // The text with the index; "" for an index the row does not have.
  std::string_view text(int index) const {
    return (index >= 0 && index + 1 < count_) ? piece(index + 1) : std::string_view();
  }
  int textCount() const { return count_ > 0 ? count_ - 1 : 0; }
  void setText(int index, std::string_view value);

  bool checked = false;

  // Building: call append for the caption and each text in order (reserve the bytes first).
  void append(std::string_view piece);
  void reserve(size_t bytes) { data_.reserve(bytes); }

 private:
  std::string_view piece(int i) const {
    const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(data_).substr(begin, ends_[i] - begin);
  }
  std::string data_;
  std::array<std::uint32_t, kMaxPieces> ends_{};
  std::uint8_t count_ = 0;
};

// Amount in the fixed format "0.00": money as stored to four places, shown to two, halves away
// from zero; no thousands separator.
std::string FormatAmount(double value);

// The auto-check rule: a paid order (status 2) with a tracking number or shipped as virtual goods.
bool IsReadyToShip(std::string_view trackingId, std::string_view logisticsType, int tradeStatus);

// Turns result rows of a list statement into list rows. The bought side's statement selects
// "*", so its columns are found by name once; the sold side's are fixed, with the last four
// (linked or own bizOrderId_fk, logistics_type, logistics_company, logistics_id) taken from the
// end of the row.
class ListRowReader {
 public:
  ListRowReader(int side, const std::vector<std::string>& columns);
  // The cursor's current row, read in place.
  ListRow Read(const DbCursor& row) const;

 private:
  int side_;
  // Result column of the caption and of each text index; -1 when absent.
  int doctype_ = -1;
  int tradeStatus_ = -1;
  std::array<int, 18> text_{};
};

}  // namespace dovecart
