#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/Side.h"
#include "store/Statement.h"

namespace dovecart {

// The filters of one side, as read from the window when a list is loaded.
struct ListFilter {
  std::string nick;              // Nick_SRC / Nick_OBJ
  std::array<bool, 5> status{};  // boxes for codes 1..5
  std::string keyword;           // as typed; blanks around it are dropped
  std::string dateFrom;          // "yyyy-mm-dd"; empty when the date edit is empty
  std::string dateTo;            // "yyyy-mm-dd"; empty when the date edit is empty
  int linkMode = 0;              // sold side only, 0..4
  bool joinOnly = false;         // sold side only: "仅显关联"
};

// Building a statement failed (an empty date edit). `partial` is the statement as far as it was
// built, for the memo's "ERR:" line.
class StatementError : public std::runtime_error {
 public:
  StatementError(const std::string& message, Statement partial)
      : std::runtime_error(message), partial_(std::move(partial)) {}
  const Statement& partial() const { return partial_; }

 private:
  Statement partial_;
};

// "-1" followed by ",N" for each checked box N: unknown rows always pass the filter.
std::string StatusList(const std::array<bool, 5>& status);

// The join condition of link mode 1..4 between sold order a and bought order b; "" otherwise.
std::string_view LinkCondition(int linkMode);

// The statements that load the bought and the sold list. The lines are joined with "\n".
// Throw StatementError when a date of the range is empty.
Statement BuildSourceStatement(const ListFilter& filter);
Statement BuildObjectStatement(const ListFilter& filter);
Statement BuildListStatement(Side side, const ListFilter& filter);

}  // namespace dovecart
