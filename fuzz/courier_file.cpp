// A courier file as the import reads it: decoded, cut into lines and fields, and each line's
// insert written out as the memo shows it.

#include <string>
#include <vector>

#include "Fuzz.h"
#include "common/Gbk.h"
#include "couriers/Couriers.h"

using namespace dovecart;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text;
  try {
    text = DecodeCourierFile(fuzz::Text(data, size));
  } catch (const GbkError&) {
    return 0;  // the import refuses the file
  }
  for (const std::string& line : SplitCourierLines(text)) {
    fuzz::Require(line.find_first_of("\r\n") == std::string::npos, "a line holds no line end");
    const std::vector<std::string> fields = SplitCourierFields(line);
    fuzz::Require(!fields.empty(), "every line has a field");
    (void)CourierInsertStatement(fields).Rendered();
  }
  return 0;
}
