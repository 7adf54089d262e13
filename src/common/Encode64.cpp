#include "common/Encode64.h"

#include <array>
#include <cstdint>

namespace dovecart {

// A fixed permutation of the RFC 4648 symbols. Changing it makes every stored password and key
// file unreadable, so it never changes.
#define DOVECART_ENCODE64_SYMBOLS "h3dQRzBYfj2pwC0o5sqTlmWkxH4PKD+eMvAg7L6nNGibIc/r8EFu9a1OJyVZXStU"
const char kEncode64Alphabet[65] = DOVECART_ENCODE64_SYMBOLS;

namespace {

// Symbol -> value, -1 for every character outside the alphabet.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  const char alphabet[] = DOVECART_ENCODE64_SYMBOLS;
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return table;
}

constexpr std::array<int8_t, 256> kDecodeTable = MakeDecodeTable();

}  // namespace

std::string Encode64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() * 8 + 5) / 6);
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char byte : bytes) {
    acc = (acc << 8) | byte;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kEncode64Alphabet[(acc >> bits) & 0x3F]);
      acc &= (1u << bits) - 1;
    }
  }
  if (bits > 0) out.push_back(kEncode64Alphabet[(acc << (6 - bits)) & 0x3F]);
  return out;
}

std::string Decode64(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 6 / 8);
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : text) {
    int value = kDecodeTable[c];
    if (value < 0) break;
    acc = (acc << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
      acc &= (1u << bits) - 1;
    }
  }
  return out;
}

}  // namespace dovecart
