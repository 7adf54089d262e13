// The tips file: its first line as UTF-8, or nothing.

#include <string>

#include "Fuzz.h"
#include "app/TipsText.h"

using namespace dovecart;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto line = TipsLine(fuzz::Text(data, size));
  if (line) fuzz::Require(line->find_first_of("\r\n") == std::string::npos, "one line");
  return 0;
}
