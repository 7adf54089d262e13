/*
 * Checks Encode64 and Decode64, a Base64-style codec with its own 64-symbol alphabet and no
 * padding. The tests cover several points: the alphabet must be a reordering of the standard
 * symbols, output lengths must follow the bit count, and the bits must match Qt's toBase64 once
 * our symbols are mapped back. They also check round trips that include NUL bytes, and how
 * decoding treats leftover bits and the first character that is not a symbol. Each random test
 * seeds its own mt19937, so the inputs are the same on every run.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/Encode64.h"

namespace dovecart {
namespace {

const std::string kStandardAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Fills a string of the given length with uniformly drawn bytes 0..255. The generator's state
// carries over, so successive calls in one test give different strings.
std::string RandomBytes(std::mt19937& gen, size_t length) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(length, '\0');
  for (auto& c : out) c = static_cast<char>(byte(gen));
  return out;
}

// Our symbols translated position by position into the standard ones.
std::string ToStandardSymbols(const std::string& ours) {
  std::string out;
  for (char c : ours) {
    // Finds c's position in our alphabet and takes the standard symbol at the same position. c
    // must be one of the 64 symbols, because a miss would give index 64; only Encode64 output is
    // passed in here.
    const char* at = std::find(kEncode64Alphabet, kEncode64Alphabet + 64, c);
    out.push_back(kStandardAlphabet[static_cast<size_t>(at - kEncode64Alphabet)]);
  }
  return out;
}

TEST(Encode64, AlphabetIsAPermutationOfTheStandardSymbols) {
  std::string ours(kEncode64Alphabet, 64);
  // The array holds 64 symbols followed by a terminating NUL.
  EXPECT_EQ(kEncode64Alphabet[64], '\0');
  // The order differs from the standard one, yet once both are sorted they hold the same
  // characters.
  EXPECT_NE(ours, kStandardAlphabet);
  std::string sortedOurs = ours, sortedStandard = kStandardAlphabet;
  std::sort(sortedOurs.begin(), sortedOurs.end());
  std::sort(sortedStandard.begin(), sortedStandard.end());
  EXPECT_EQ(sortedOurs, sortedStandard);
}

// Every started 6 bits gives one symbol. For example, 4 bytes are 32 bits and ceil(32/6) = 6; 23
// bytes are 184 bits, giving 31; 24 bytes are exactly 32 symbols.
TEST(Encode64, GivesCeilingOfEightNOverSixSymbols) {
  struct Case {
    size_t bytes, symbols;
  };
  for (Case c : {Case{0, 0}, Case{1, 2}, Case{2, 3}, Case{3, 4}, Case{4, 6}, Case{8, 11},
                 Case{16, 22}, Case{23, 31}, Case{24, 32}}) {
    EXPECT_EQ(Encode64(std::string(c.bytes, '\x5A')).size(), c.symbols) << c.bytes << " bytes";
  }
}

// Apart from the symbol order and the missing padding, the bits lie as in RFC 4648 Base64.
TEST(Encode64, BitLayoutIsThatOfStandardBase64) {
  std::mt19937 gen(4648);
  for (size_t length = 0; length <= 64; ++length) {
    const std::string bytes = RandomBytes(gen, length);
    // OmitTrailingEquals drops the "=" padding, so Qt's string can be compared directly with the
    // mapped, unpadded Encode64 output.
    const QByteArray standard = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))
                                    .toBase64(QByteArray::OmitTrailingEquals);
    EXPECT_EQ(ToStandardSymbols(Encode64(bytes)), standard.toStdString()) << length << " bytes";
  }
}

TEST(Encode64, DecodeOfEncodeGivesTheBytesBackNulsIncluded) {
  std::mt19937 gen(1);
  // Empty input, NUL runs, 0xFF runs and embedded NULs show that bytes are carried by length, not
  // read as C strings.
  std::vector<std::string> inputs = {std::string(), std::string(1, '\0'), std::string(7, '\0'),
                                     std::string(9, '\xFF'), std::string("a\0b\0", 4)};
  for (size_t length = 1; length <= 100; ++length) inputs.push_back(RandomBytes(gen, length));
  for (const auto& bytes : inputs) {
    EXPECT_EQ(Decode64(Encode64(bytes)), bytes) << bytes.size() << " bytes";
  }
}

// Only whole bytes come out. One symbol is 6 bits, too few for a byte; two symbols are 12 bits,
// one byte; 31 symbols are 186 bits, 23 bytes with 2 bits dropped; 32 symbols are 192 bits,
// exactly 24 bytes.
TEST(Decode64, DropsBitsThatMakeNoWholeByte) {
  // Any two symbols would do here, because only the number of symbols decides the sizes checked.
  const char a = kEncode64Alphabet[17], b = kEncode64Alphabet[42];
  EXPECT_EQ(Decode64(""), "");
  EXPECT_EQ(Decode64(std::string(1, a)), "");
  EXPECT_EQ(Decode64(std::string{a, b}).size(), 1u);
  EXPECT_EQ(Decode64(std::string(31, a)).size(), 23u);
  EXPECT_EQ(Decode64(std::string(32, a)).size(), 24u);
}

// Whatever is not a symbol ends the decoding, silently, and nothing after it counts.
TEST(Decode64, StopsAtTheFirstForeignCharacter) {
  const std::string head = Encode64("xyz");  // four symbols, no spare bits
  const std::string tail = Encode64("more bytes");
  // The list covers padding, the URL-safe "-" and "_", whitespace, a multi-byte UTF-8 character
  // and a NUL. Each one must stop decoding before tail.
  for (const std::string& foreign : std::vector<std::string>{"=", "-", "_", " ", "\n", "\r", ".",
                                                             "\xC3\xA9", std::string(1, '\0')}) {
    EXPECT_EQ(Decode64(head + foreign + tail), "xyz") << "foreign: " << foreign;
  }
  // "=" as the third character: only what the first two symbols carry.
  const std::string two = Encode64("Q");
  ASSERT_EQ(two.size(), 2u);
  // Two symbols carry 12 bits, so "Q" comes back and the 4 spare bits are dropped before the "=".
  EXPECT_EQ(Decode64(two + "=" + tail), "Q");
}

}  // namespace
}  // namespace dovecart
