// The marker search against the standard library's: the same position for every text, needle
// and start, whatever the bytes and however the needle falls across the sixteen-byte steps.

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "Fuzz.h"
#include "web/FastFind.h"

using namespace dovecart;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string needle = in.ConsumeRandomLengthString(24);
  const std::size_t from = in.ConsumeIntegralInRange<std::size_t>(0, 300);
  const std::string text = in.ConsumeRemainingBytesAsString();
  const std::string_view t(text);
  fuzz::Require(FindText(t, needle, from) == t.find(needle, from), "FindText is find");
  fuzz::Require(FindText(t, needle) == t.find(needle), "FindText from 0 is find");
  return 0;
}
