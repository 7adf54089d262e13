#pragma once

// The forms a courier's tracking numbers take (TB_Logistics_Form, by the courier's Company_ID),
// and the check a shipping run makes with them before it starts: numbers that do not fit their
// courier's form, numbers that look like another courier's, and one number on two orders.
//
// A courier's forms are written as alternatives separated by "|". In an alternative:
//   #n   n digits            @n   n letters A-Z (letter case ignored)
//   *    the check digit of the postal S10 form over the 8 digits just before it
//   A-Z, 0-9   that character itself (letter case ignored)
// A count takes every digit after its sign, so a fixed digit cannot follow a count directly.
// Examples: "SF#13|#12" (SF and 13 digits, or 12 digits), "E@#8*@2" (EMS international).

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovecart {

class Database;

// One alternative, read.
struct TrackingPattern {
  enum class Kind { Literal, Digits, Letters, S10Check };
  struct Part {
    Kind kind = Kind::Literal;
    char literal = 0;  // Literal: the character, upper case
    int count = 1;     // Digits, Letters
  };
  std::vector<Part> parts;
  int Length() const;
};

struct TrackingForm {
  std::vector<TrackingPattern> alternatives;
  bool empty() const { return alternatives.empty(); }
};

// Reads a form text; nothing, with `error` saying why, when it is not one. Blank text gives an
// empty form (the courier is not checked).
std::optional<TrackingForm> ParseTrackingForm(std::string_view text, std::string* error = nullptr);

// The S10 check digit of 8 digits: weights 8 6 4 2 3 5 9 7, 11 minus the sum modulo 11, 10
// written 0 and 11 written 5.
char S10CheckDigit(std::string_view eightDigits);

enum class FormFit {
  Fits,
  BadCheckDigit,  // the shape of an alternative, but its check digit is wrong
  NoFit,
};
FormFit FitTrackingForm(const TrackingForm& form, std::string_view number);

// A courier of the table with its form (couriers without one are left out).
struct CourierForm {
  std::string companyId;           // the courier's Company_ID, trimmed
  std::vector<std::string> names;  // every Company_Name of that id, in table order
  TrackingForm form;
};

// The couriers' forms, read from the courier table and the forms table; a stored form that does
// not read is left out as if the courier had none.
struct CourierForms {
  std::map<std::string, std::string> idOfName;  // Company_Name (as stored) -> Company_ID, trimmed
  std::vector<CourierForm> couriers;            // those with a form, in table order
  const CourierForm* FormOf(const std::string& companyName) const;
};
CourierForms LoadCourierForms(Database& db);

// The stored form text of a courier id ("" when none), and storing one (an empty text removes it).
std::string StoredTrackingForm(Database& db, const std::string& companyId);
void StoreTrackingForm(Database& db, const std::string& companyId, const std::string& text);

// ---- the check before a run ---------------------------------------------------------------

// A row the run would ship, after its filter and guard.
struct TrackingRow {
  int row = -1;
  std::string orderId = {};
  std::string logisticsType = {};
  std::string company = {};
  std::string trackingId = {};
};

struct TrackingIssue {
  int row = -1;
  std::string orderId;
  std::string company;
  std::string trackingId;
  std::string reason;     // why the number does not fit its courier's form; "" when it does
  std::string looksLike;  // the couriers whose form it fits instead ("顺丰速运、..."), or ""
  int sharedWith = 0;     // other orders of the run with the same number (letter case ignored)
};

// The rows whose number does not fit its courier's form (couriers without a form are not
// looked at, virtual goods neither) and the rows whose number another order of the run uses too.
// In list order, each row once with all it is doubtful for.
std::vector<TrackingIssue> CheckTrackingNumbers(const std::vector<TrackingRow>& rows,
                                                const CourierForms& forms);

// The order lines of the question: a box of them fits a 690-pixel screen also when every line
// wraps once (a message box is at most about 500 pixels wide).
inline constexpr std::size_t kTrackingQuestionLines = 10;
// The order numbers one line names when several orders share a tracking number.
inline constexpr std::size_t kTrackingOrdersPerLine = 2;

// The question that lists them: Yes ships them anyway, No leaves them unchecked (CR LF lines).
// Rows that share a number make one line, which names a few of their orders and counts them all;
// after kTrackingQuestionLines lines, "…另有 N 单" counts the orders not listed.
std::string TrackingQuestionText(const std::vector<TrackingIssue>& issues);

}  // namespace dovecart
