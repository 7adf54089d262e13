// An order file as the import reads it: the byte-order mark, the lines, each line decoded and
// cut into fields, and the insert each line becomes, written out as the memo shows it.

#include <string>
#include <vector>

#include "Fuzz.h"
#include "common/Gbk.h"
#include "common/Side.h"
#include "exchange/OrderExchange.h"

using namespace dovecart;

namespace {

// The cursor's lines cover the text: each a piece of it after the last, separated from the one
// before by exactly one line end.
void CheckLines(std::string_view body) {
  LineCursor cursor(body);
  std::size_t at = 0;
  int count = 0;
  while (auto line = cursor.Next()) {
    const std::size_t start = static_cast<std::size_t>(line->data() - body.data());
    fuzz::Require(start <= body.size() && line->size() <= body.size() - start,
                  "a line is a piece of the text");
    const std::string_view gap = body.substr(at, start - at);
    fuzz::Require(count == 0 ? gap.empty() : (gap == "\r\n" || gap == "\n" || gap == "\r"),
                  "one line end between lines");
    fuzz::Require(line->find_first_of("\r\n") == std::string_view::npos,
                  "a line holds no line end");
    at = start + line->size();
    ++count;
  }
  const std::string_view tail = body.substr(at);
  fuzz::Require(tail.empty() || tail == "\r\n" || tail == "\n" || tail == "\r",
                "only a final line end follows the last line");
  fuzz::Require(count == CountLines(body), "the count is the cursor's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const OrderFileText file = ClassifyOrderFile(fuzz::Text(data, size));
  CheckLines(file.body);
  ToUtf8Converter decode(file.utf8 ? "UTF-8" : "GB18030");
  LineCursor lines(file.body);
  while (auto line = lines.Next()) {
    std::string text;
    try {
      text = decode(*line);
    } catch (const GbkError&) {
      continue;  // the import names the line and stops
    }
    const std::vector<std::string> fields = SplitImportFields(text);
    for (Side side : kBothSides) {
      (void)OrderInsertStatement(side, "shop:child", fields).Rendered();
    }
  }
  return 0;
}
