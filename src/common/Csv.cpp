#include "common/Csv.h"

#include <algorithm>

#include "common/Gbk.h"
#include "common/Text.h"

namespace dovecart {

std::string CsvField(std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

namespace {

bool StartsFormula(char c) {
  return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// Whether MarkedFormulaText puts an apostrophe in front of the text: apostrophes (none or more),
// then a character that starts a formula; not a bare negative number, which spreadsheets read as
// the number it is.
bool NeedsFormulaMark(std::string_view text) {
  const std::size_t marks = std::min(text.find_first_not_of('\''), text.size());
  const std::string_view rest = text.substr(marks);
  if (rest.empty() || !StartsFormula(rest[0])) return false;
  return marks > 0 || rest[0] != '-' || !IsDecimalText(rest.substr(1));
}

}  // namespace

std::string MarkedFormulaText(std::string_view text) {
  if (!NeedsFormulaMark(text)) return std::string(text);
  std::string marked = "'";
  marked += text;
  return marked;
}

void UnmarkFormulaText(std::string& text) {
  if (text.starts_with('\'') && NeedsFormulaMark(std::string_view(text).substr(1)))
    text.erase(0, 1);
}

void AppendCsvLine(std::string& out, const std::vector<std::string_view>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    out += CsvField(MarkedFormulaText(fields[i]));
  }
  out += "\r\n";
}

std::string EncodeOrderFile(std::string_view utf8) {
  return Utf8ToGb18030(utf8);
}

}  // namespace dovecart
