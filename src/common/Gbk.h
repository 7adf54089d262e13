#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace dovecart {

// Raised when bytes cannot be converted; the message names the offset of the first bad byte.
class GbkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// UTF-8 -> GBK (code page 936). Throws GbkError for invalid UTF-8 or characters GBK lacks.
std::string Utf8ToGbk(std::string_view utf8);
// GBK -> UTF-8. Throws GbkError for byte sequences that are not GBK.
std::string GbkToUtf8(std::string_view gbk);

}  // namespace dovecart
