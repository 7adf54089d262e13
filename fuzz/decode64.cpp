// The system's own text encoding: any text decodes (stopping at the first foreign character),
// and any bytes come back from their encoding unchanged.

#include <string>

#include "Fuzz.h"
#include "common/Encode64.h"

using namespace dovecart;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::Text(data, size);
  const std::string decoded = Decode64(input);
  fuzz::Require(decoded.size() <= input.size() * 3 / 4, "four symbols give at most three bytes");
  fuzz::Require(Decode64(Encode64(input)) == input, "decoding undoes encoding");
  return 0;
}
