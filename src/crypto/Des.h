#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace dovecart {

// DesEncipher refuses a plain text ending in NUL: the padding could not be told from it.
class DesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// DES (FIPS 46-3), ECB, key cut or NUL-padded to 8 bytes, plain text NUL-padded to whole blocks.
// Throws DesError("Error: the last char is NULL char.") for a plain text whose last byte is NUL.
std::string DesEncipher(std::string_view plain, std::string_view key);
// Deciphers whole blocks (a shorter tail is ignored) and strips trailing NUL bytes.
std::string DesDecipher(std::string_view cipher, std::string_view key);

// One raw block operation, for the known-answer tests.
void DesBlock(const unsigned char key[8], const unsigned char in[8], unsigned char out[8],
              bool encipher);

}  // namespace dovecart
