/*
 * Turns courier form texts into patterns, tests tracking numbers against them, and builds the
 * question asked before a shipping run. ParseTrackingForm splits a text on '|' and hands each
 * piece to ParseAlternative. FitTrackingForm then tries each alternative with Matches.
 * LoadCourierForms reads both courier tables once into a CourierForms. CheckTrackingNumbers uses
 * that to test each row's number against its own courier and the others, and to count numbers
 * shared by distinct orders. TrackingQuestionText folds the resulting issues into message lines.
 */
#include "couriers/TrackingForms.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "common/Text.h"
#include "store/Database.h"

namespace dovecart {

namespace {

// Rows whose logistics type equals this text are left out of both the form check and the
// shared-number count.
constexpr std::string_view kVirtual = "虚拟物品";
// A count beyond this is no tracking number any courier hands out.
constexpr int kMaxCount = 40;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
char Upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

std::string Trimmed(std::string_view text) {
  return std::string(TrimView(text));
}

std::string NormalisedNumber(std::string_view number) {
  std::string n = Trimmed(number);
  std::transform(n.begin(), n.end(), n.begin(), Upper);
  return n;
}

// digitsRun counts the digit positions directly before the current one, whether they come from #n
// counts or literal digits; any letter part resets it. A '*' needs at least 8, so Matches can
// always step 8 characters back. Example: "E@#8*" is accepted, but "@#7*" fails with a run of 7.
std::optional<TrackingPattern> ParseAlternative(std::string_view text, std::string* error) {
  TrackingPattern p;
  int digitsRun = 0;  // digits just before, for the check digit
  std::size_t i = 0;
  auto fail = [&](const std::string& why) -> std::optional<TrackingPattern> {
    if (error != nullptr) *error = why;
    return std::nullopt;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '#' || c == '@') {
      std::size_t j = i + 1;
      int count = 0;
      // Every digit after the sign joins the count, so "#12" is 12 digits, never 1 digit and a
      // literal 2. The bound is checked while the count grows, so a long digit string cannot
      // overflow int.
      while (j < text.size() && IsDigit(text[j])) {
        count = count * 10 + (text[j] - '0');
        if (count > kMaxCount) return fail("位数过大: " + std::string(text));
        ++j;
      }
      // A bare sign means one character; an explicit "#0" is refused just below.
      if (j == i + 1) count = 1;
      if (count == 0) return fail("位数不能为0: " + std::string(text));
      p.parts.push_back(
          {c == '#' ? TrackingPattern::Kind::Digits : TrackingPattern::Kind::Letters, 0, count});
      digitsRun = c == '#' ? digitsRun + count : 0;
      i = j;
    } else if (c == '*') {
      if (digitsRun < 8) return fail("校验位(*)前面须有8位数字: " + std::string(text));
      p.parts.push_back({TrackingPattern::Kind::S10Check, 0, 1});
      digitsRun = 0;
      ++i;
    } else if (IsDigit(c) || IsLetter(c)) {
      p.parts.push_back({TrackingPattern::Kind::Literal, Upper(c), 1});
      digitsRun = IsDigit(c) ? digitsRun + 1 : 0;
      ++i;
    } else {
      return fail("无法识别的字符 '" + std::string(1, c) + "': " + std::string(text));
    }
  }
  // An empty piece, as in "#12|" or "||", ends here and makes the whole form fail to read.
  if (p.parts.empty()) return fail("规则为空");
  return p;
}

// Whether the number has the pattern's shape from `at` on; the check digits are tested apart.
bool Matches(const TrackingPattern& p, std::string_view n, bool& checkOk) {
  // Parts consume characters from the start, and letter runs accept either case. A wrong check
  // digit does not reject the shape; it only clears checkOk, so the caller can tell a mistyped
  // number from one of another form. The number must be used up exactly, so "SF#13" rejects SF
  // followed by 14 digits.
  std::size_t at = 0;
  checkOk = true;
  for (const TrackingPattern::Part& part : p.parts) {
    switch (part.kind) {
      case TrackingPattern::Kind::Literal:
        if (at >= n.size() || Upper(n[at]) != part.literal) return false;
        ++at;
        break;
      case TrackingPattern::Kind::Digits:
      case TrackingPattern::Kind::Letters:
        for (int k = 0; k < part.count; ++k, ++at) {
          if (at >= n.size()) return false;
          const bool ok =
              part.kind == TrackingPattern::Kind::Digits ? IsDigit(n[at]) : IsLetter(n[at]);
          if (!ok) return false;
        }
        break;
      case TrackingPattern::Kind::S10Check:
        if (at >= n.size() || !IsDigit(n[at])) return false;
        if (S10CheckDigit(n.substr(at - 8, 8)) != n[at]) checkOk = false;
        ++at;
        break;
    }
  }
  return at == n.size();
}

std::string JoinNames(const std::vector<std::string>& names, std::string_view separator) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += separator;
    out += n;
  }
  return out;
}

}  // namespace

int TrackingPattern::Length() const {
  int n = 0;
  for (const Part& p : parts) n += p.count;
  return n;
}

// The loop runs while from <= size, so the piece after a trailing '|' is read too (and fails as
// empty). One bad piece fails the whole form.
std::optional<TrackingForm> ParseTrackingForm(std::string_view text, std::string* error) {
  TrackingForm form;
  if (TrimView(text).empty()) return form;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t bar = text.find('|', from);
    if (bar == std::string_view::npos) bar = text.size();
    const std::string_view alternative = TrimView(text.substr(from, bar - from));
    std::optional<TrackingPattern> p = ParseAlternative(alternative, error);
    if (!p) return std::nullopt;
    form.alternatives.push_back(std::move(*p));
    from = bar + 1;
  }
  return form;
}

// Example: 12345678 weighs to 8+12+12+8+15+30+63+56 = 204, and 204 mod 11 is 6, so the digit is
// 11-6 = 5. A remainder of 0 gives 11, written '5'; a remainder of 1 gives 10, written '0'.
char S10CheckDigit(std::string_view eightDigits) {
  static constexpr int kWeights[8] = {8, 6, 4, 2, 3, 5, 9, 7};
  int sum = 0;
  for (std::size_t i = 0; i < 8 && i < eightDigits.size(); ++i) {
    sum += (eightDigits[i] - '0') * kWeights[i];
  }
  const int check = 11 - sum % 11;
  if (check == 10) return '0';
  if (check == 11) return '5';
  return static_cast<char>('0' + check);
}

// A full fit returns at once. A shape-only fit is remembered as BadCheckDigit, but the later
// alternatives are still tried and may fit fully.
FormFit FitTrackingForm(const TrackingForm& form, std::string_view number) {
  FormFit best = FormFit::NoFit;
  for (const TrackingPattern& p : form.alternatives) {
    bool checkOk = true;
    if (!Matches(p, number, checkOk)) continue;
    if (checkOk) return FormFit::Fits;
    best = FormFit::BadCheckDigit;
  }
  return best;
}

// The exact, untrimmed name gives the id, then a linear search finds the courier with it. The
// result is nullptr when the name is unknown or its id has no readable form.
const CourierForm* CourierForms::FormOf(const std::string& companyName) const {
  const auto id = idOfName.find(companyName);
  if (id == idOfName.end()) return nullptr;
  for (const CourierForm& c : couriers) {
    if (c.companyId == id->second) return &c;
  }
  return nullptr;
}

// Every name gets an entry in idOfName, even when its courier has no form. Several names with one
// id share one CourierForm, whose first name is the earliest row. A blank or unreadable form text
// leaves the id out.
CourierForms LoadCourierForms(Database& db) {
  CourierForms forms;
  std::map<std::string, std::string> textOfId;
  for (const DbRow& row : db.Query("select Company_ID,Forms from TB_Logistics_Form")) {
    textOfId[Trimmed(row.text(std::size_t{0}))] = row.text(std::size_t{1});
  }
  for (const DbRow& row :
       db.Query("select Company_ID,Company_Name from TB_Logistics order by rowid")) {
    const std::string id = Trimmed(row.text(std::size_t{0}));
    const std::string name = row.text(std::size_t{1});
    // The first row of a name counts, as in the shipping lookup.
    if (!forms.idOfName.emplace(name, id).second) continue;
    const auto text = textOfId.find(id);
    if (id.empty() || text == textOfId.end()) continue;
    auto known = std::find_if(forms.couriers.begin(), forms.couriers.end(),
                              [&](const CourierForm& c) { return c.companyId == id; });
    if (known != forms.couriers.end()) {
      known->names.push_back(name);
      continue;
    }
    std::optional<TrackingForm> form = ParseTrackingForm(text->second);
    if (!form || form->empty()) continue;
    forms.couriers.push_back(CourierForm{id, {name}, std::move(*form)});
  }
  return forms;
}

std::string StoredTrackingForm(Database& db, const std::string& companyId) {
  const auto rows =
      db.Query("select Forms from TB_Logistics_Form where Company_ID=?", {Trimmed(companyId)});
  return rows.empty() ? std::string() : rows[0].text(std::size_t{0});
}

void StoreTrackingForm(Database& db, const std::string& companyId, const std::string& text) {
  // Delete and insert share one transaction, so the old form is replaced in one step. A blank text
  // only deletes.
  Transaction transaction(db);
  db.Execute("delete from TB_Logistics_Form where Company_ID=?", {Trimmed(companyId)});
  if (!TrimView(text).empty()) {
    db.Execute("insert into TB_Logistics_Form(Company_ID,Forms) select ?,?",
               {Trimmed(companyId), Trimmed(text)});
  }
  transaction.Commit();
}

std::vector<TrackingIssue> CheckTrackingNumbers(const std::vector<TrackingRow>& rows,
                                                const CourierForms& forms) {
  std::vector<TrackingIssue> issues;
  std::map<int, std::size_t> issueOfRow;
  // The lambda finds or creates the single issue of a row, so a row that both misfits and shares a
  // number gets one entry with both findings. It keeps an index rather than a pointer because
  // push_back may move the elements.
  auto issueFor = [&](const TrackingRow& r) -> TrackingIssue& {
    const auto found = issueOfRow.find(r.row);
    if (found != issueOfRow.end()) return issues[found->second];
    issueOfRow[r.row] = issues.size();
    issues.push_back(TrackingIssue{r.row, r.orderId, r.company, r.trackingId, {}, {}, 0});
    return issues.back();
  };

  // Rows of couriers without a form are still collected here, since the shared-number count covers
  // every numbered row.
  std::vector<const TrackingRow*> numbered;
  for (const TrackingRow& r : rows) {
    if (r.logisticsType == kVirtual || TrimView(r.trackingId).empty()) continue;
    numbered.push_back(&r);
    const CourierForm* own = forms.FormOf(r.company);
    if (own == nullptr) continue;
    const FormFit fit = FitTrackingForm(own->form, r.trackingId);
    if (fit == FormFit::Fits) continue;
    std::vector<std::string> others;
    // Only full fits elsewhere are named, each courier by its first name.
    for (const CourierForm& c : forms.couriers) {
      if (c.companyId == own->companyId) continue;
      if (FitTrackingForm(c.form, r.trackingId) == FormFit::Fits) others.push_back(c.names.front());
    }
    TrackingIssue& issue = issueFor(r);
    issue.reason = fit == FormFit::BadCheckDigit ? std::string("校验位不符,可能输错了")
                                                 : "不符合" + r.company + "的单号格式";
    issue.looksLike = JoinNames(others, "、");
    if (!others.empty()) issue.reason += ",像是" + issue.looksLike + "的单号";
  }

  // One number on orders of different numbers: counted once per number, not row by row, so that
  // a thousand rows of one number cost no more than a thousand look-ups.
  std::map<std::string, std::set<std::string>> ordersOfNumber;
  for (const TrackingRow* r : numbered) {
    // Numbers are trimmed and upper-cased, and orders form a set. Example: "sf1" on orders A, B
    // and A gives {A, B}, so each of the three rows gets sharedWith 1, and one order listed twice
    // alone never counts as shared.
    ordersOfNumber[NormalisedNumber(r->trackingId)].insert(r->orderId);
  }
  for (const TrackingRow* r : numbered) {
    const std::size_t orders = ordersOfNumber[NormalisedNumber(r->trackingId)].size();
    if (orders > 1) issueFor(*r).sharedWith = static_cast<int>(orders - 1);
  }
  // The shared-number pass appends issues after the form pass, so sorting by row restores list
  // order.
  std::sort(issues.begin(), issues.end(),
            [](const TrackingIssue& a, const TrackingIssue& b) { return a.row < b.row; });
  return issues;
}

namespace {

// Outside text of unknown length, cut for one line of the question.
std::string Shortened(const std::string& text) {
  // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx). The cut falls at the 41st
  // character's lead byte, so no character is split.
  constexpr std::size_t kMaxCharacters = 40;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (++characters > kMaxCharacters) return text.substr(0, i) + "…";
  }
  return text;
}

// Empty values are dropped, so an issue raised only for a shared number adds no blank reason.
void AddOnce(std::vector<std::string>& list, const std::string& value) {
  if (!value.empty() && std::find(list.begin(), list.end(), value) == list.end()) {
    list.push_back(value);
  }
}

// The rows of one line: one row, or every row that shares one number.
struct QuestionLine {
  std::vector<std::string> orders;  // distinct, in list order
  std::vector<std::string> companies;
  std::vector<std::string> reasons;
  std::string trackingId;
  bool shared = false;
};

}  // namespace

std::string TrackingQuestionText(const std::vector<TrackingIssue>& issues) {
  std::vector<QuestionLine> lines;
  std::map<std::string, std::size_t> lineOfNumber;
  for (const TrackingIssue& i : issues) {
    std::size_t at = lines.size();
    if (i.sharedWith > 0) {
      // For a new number, at already equals lines.size(), so the stored index is the one the line
      // is pushed at.
      const auto [found, added] = lineOfNumber.emplace(NormalisedNumber(i.trackingId), at);
      at = found->second;
      if (added) lines.push_back(QuestionLine{{}, {}, {}, i.trackingId, true});
    } else {
      lines.push_back(QuestionLine{{}, {}, {}, i.trackingId, false});
    }
    QuestionLine& line = lines[at];
    AddOnce(line.orders, i.orderId);
    AddOnce(line.companies, i.company);
    AddOnce(line.reasons, i.reason);
  }

  std::string text = "以下订单的运单号码可能有误:";
  std::set<std::string> listed;
  const std::size_t shown = std::min(lines.size(), kTrackingQuestionLines);
  for (std::size_t n = 0; n < shown; ++n) {
    const QuestionLine& line = lines[n];
    std::string orders;
    for (std::size_t k = 0; k < line.orders.size(); ++k) {
      // Every order of a shown line is marked as listed, even those past kTrackingOrdersPerLine
      // that are only counted. This way the tail count never counts them again.
      listed.insert(line.orders[k]);
      if (k >= kTrackingOrdersPerLine) continue;
      if (k > 0) orders += "、";
      orders += Shortened(line.orders[k]);
    }
    if (line.orders.size() > kTrackingOrdersPerLine) {
      orders += " 等 " + std::to_string(line.orders.size()) + " 单";
    }
    std::vector<std::string> reasons = line.reasons;
    if (line.shared)
      reasons.push_back("这 " + std::to_string(line.orders.size()) + " 单的运单号码相同");
    std::string companies;
    for (const std::string& c : line.companies)
      companies += (companies.empty() ? "" : "、") + Shortened(c);
    text += "\r\n订单号:" + orders + "  运单: " + companies + " " + Shortened(line.trackingId) +
            "  " + JoinNames(reasons, ",");
  }
  // A set, so an order in several hidden lines, or also in a shown one, is counted once.
  std::set<std::string> left;
  for (std::size_t n = shown; n < lines.size(); ++n) {
    for (const std::string& order : lines[n].orders) {
      if (listed.count(order) == 0) left.insert(order);
    }
  }
  if (!left.empty()) text += "\r\n…另有 " + std::to_string(left.size()) + " 单";
  text +=
      "\r\n\r\n是否仍然发货这些订单?\r\n"
      "(选\"否\"则取消勾选这些订单,其他订单照常发货)";
  return text;
}

}  // namespace dovecart
