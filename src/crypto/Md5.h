#pragma once

#include <array>
#include <string>
#include <string_view>

namespace dovecart {

// MD5 (RFC 1321) of the bytes.
std::array<unsigned char, 16> Md5Digest(std::string_view bytes);
// The digest as 32 upper-case hexadecimal digits, the form the API signature uses.
std::string Md5Hex(std::string_view bytes);

}  // namespace dovecart
