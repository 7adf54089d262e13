// The key file: any bytes are refused with KeyFileError or give key material whose database
// password and account keys can be worked out.

#include <string>

#include "Fuzz.h"
#include "crypto/Keys.h"

using namespace dovecart;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KeyMaterial keys;
  try {
    keys = ReadKeyText(fuzz::Text(data, size), "key file: ");
  } catch (const KeyFileError&) {
    return 0;
  }
  fuzz::Require(SystemKeyText(keys).size() == 23, "the pieces join into 23 bytes");
  (void)DbPassword(keys);
  const std::string stored = keys.sealedDbPassword;  // any stored text deciphers
  (void)DecipherAccountPassword(keys, "买家:子账号", stored);
  return 0;
}
