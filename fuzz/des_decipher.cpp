// DES under any key: any cipher text deciphers (whole blocks, the tail ignored), and a plain text
// not ending in NUL comes back from its cipher text unchanged.

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "Fuzz.h"
#include "crypto/Des.h"

using namespace dovecart;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string key = in.ConsumeRandomLengthString(32);
  const std::string bytes = in.ConsumeRemainingBytesAsString();
  const std::string plain = DesDecipher(bytes, key);
  fuzz::Require(plain.size() <= bytes.size() / 8 * 8, "no more bytes than whole blocks");
  fuzz::Require(plain.empty() || plain.back() != '\0', "trailing NUL bytes are stripped");
  if (!bytes.empty() && bytes.back() != '\0') {
    const std::string cipher = DesEncipher(bytes, key);
    fuzz::Require(cipher.size() % 8 == 0, "whole blocks");
    fuzz::Require(DesDecipher(cipher, key) == bytes, "deciphering undoes enciphering");
  }
  return 0;
}
