#pragma once

#include <string>
#include <string_view>

namespace dovecart {

// The 64 symbols of the system's own text encoding, in the order that gives each its value.
extern const char kEncode64Alphabet[65];

// Bytes -> symbols: Base64's bit layout with our own symbol order, no padding, no line breaks.
std::string Encode64(std::string_view bytes);
// Symbols -> bytes; stops silently at the first character that is not a symbol.
std::string Decode64(std::string_view text);

}  // namespace dovecart
