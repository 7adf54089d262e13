/*
 * Checks the single-DES block routine and the string functions built on it against known answer
 * vectors and against the openssl command line on random data. It also checks how plain text and
 * key are padded with NULs to whole 8-byte blocks, the refusal of a plain text ending in NUL, and
 * how the decipher side treats short tails and trailing NULs. FromHex and ToHex turn the hex
 * vectors into raw bytes and back. Block drives one 8-byte block straight through DesBlock, so
 * DesEncipher and DesDecipher can be compared block by block with the raw primitive.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <random>
#include <string>
#include <vector>

#include "crypto/Des.h"
#include "support/ExternalTool.h"
#include "support/TestPaths.h"

namespace dovecart {
namespace {

// Every two hex digits give one byte, so a 16-digit vector becomes the 8-byte key or block that
// DES works on.
std::string FromHex(const std::string& hex) {
  return QByteArray::fromHex(QByteArray::fromStdString(hex)).toStdString();
}
// Upper-case hex, so results compare directly with the upper-case vectors in the tables.
std::string ToHex(const std::string& bytes) {
  return QByteArray::fromStdString(bytes).toHex().toUpper().toStdString();
}

// Bytes 0..255 from the seeded generator, so runs repeat exactly; NUL can land anywhere, and
// callers patch the last byte where DesEncipher would refuse it.
std::string RandomBytes(std::mt19937& gen, size_t length) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(length, '\0');
  for (auto& c : out) c = static_cast<char>(byte(gen));
  return out;
}

// Runs exactly one block through DesBlock, which reads key and in as raw pointers, so both strings
// must hold at least 8 bytes; encipher chooses the direction.
std::string Block(const std::string& key, const std::string& in, bool encipher) {
  unsigned char out[8];
  DesBlock(reinterpret_cast<const unsigned char*>(key.data()),
           reinterpret_cast<const unsigned char*>(in.data()), out, encipher);
  return std::string(reinterpret_cast<const char*>(out), 8);
}

// Known answers: the classic FIPS example, NBS SP 500-20 (variable plain text, variable key,
// permutation and substitution tables) and two long-published single-block examples.
TEST(Des, KnownAnswers) {
  // Each field is a 16-digit hex string: the 8-byte key, plain block and cipher block.
  struct Case {
    const char *key, *plain, *cipher;
  };
  const Case cases[] = {
      {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
      {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
      {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
      {"0101010101010101", "2000000000000000", "2E8653104F3834EA"},
      {"0101010101010101", "1000000000000000", "4BD388FF6CD81D4F"},
      {"0101010101010101", "0800000000000000", "20B9E767B2FB1456"},
      {"0101010101010101", "0400000000000000", "55579380D77138EF"},
      {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
      {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
      {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
      {"2001010101010101", "0000000000000000", "7AD16FFB79C45926"},
      {"1001010101010101", "0000000000000000", "D3746294CA6A6CF3"},
      {"1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
      {"1007103489988020", "0000000000000000", "0C0CC00C83EA48FD"},
      {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
      {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
      {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
      {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
  };
  // Each vector is checked in both directions through the raw block, then through DesEncipher
  // where that function accepts the plain text.
  for (const Case& c : cases) {
    const std::string key = FromHex(c.key), plain = FromHex(c.plain);
    EXPECT_EQ(ToHex(Block(key, plain, true)), c.cipher) << c.key << " " << c.plain;
    // Deciphering the published cipher must give the plain text back, which exercises the reversed
    // key schedule apart from enciphering.
    EXPECT_EQ(ToHex(Block(key, FromHex(c.cipher), false)), c.plain) << c.key << " " << c.cipher;
    // One whole block through the system's own entry points gives the same.
    if (plain.back() != '\0') {
      // A full 8-byte block needs no padding, so the string result must be the bare block cipher;
      // rows whose plain text ends in a zero byte are left to the block check, since DesEncipher
      // throws on them.
      EXPECT_EQ(ToHex(DesEncipher(plain, key)), c.cipher) << c.key << " " << c.plain;
    }
  }
}

// Several keys, a few hundred random blocks each, against OpenSSL's command line.
TEST(Des, AgreesWithOpenSsl) {
  // One temporary directory serves all five rounds; each round overwrites the same input and
  // output files.
  test::TempDir dir;
  // A fixed seed gives the same keys and data on every run, so a mismatch can be reproduced.
  std::mt19937 gen(463);
  const auto in = dir.path() / "plain.bin";
  const auto out = dir.path() / "cipher.bin";
  for (int round = 0; round < 5; ++round) {
    const std::string key = RandomBytes(gen, 8);
    // 300 blocks of 8 bytes, a whole number of blocks, so openssl's -nopad and DesEncipher both
    // work without padding.
    std::string plain = RandomBytes(gen, 8 * 300);
    // DesEncipher throws on a trailing NUL, so the last byte is replaced; the length stays 2400
    // bytes.
    if (plain.back() == '\0') plain.back() = '\x01';
    test::WriteFileBytes(in, plain);
    // The legacy provider supplies single DES and the default provider the rest; -K takes the key
    // as hex.
    const test::ToolResult result = test::RunTool(
        "openssl", {"enc", "-des-ecb", "-nopad", "-K", ToHex(key), "-in", in.string(), "-out",
                    out.string(), "-provider", "legacy", "-provider", "default"});
    // A missing tool, or an openssl without single DES, skips the test instead of failing it.
    if (!result.started) GTEST_SKIP() << "openssl is not installed";
    if (result.exitCode != 0) {
      GTEST_SKIP() << "openssl cannot do single DES (legacy provider missing?): " << result.err;
    }
    const std::string expected = test::ReadFileBytes(out);
    // The sizes are asserted first so the substr calls below never run past the output.
    ASSERT_EQ(expected.size(), plain.size());
    // The whole-string cipher must equal the tool's ECB output, that is, each 8-byte block
    // enciphered alone with the same key.
    EXPECT_EQ(DesEncipher(plain, key), expected) << "key " << ToHex(key);
    // Every block is deciphered on its own; b / 8 is the block's index in the message for the
    // failure text.
    for (size_t b = 0; b < plain.size(); b += 8) {
      ASSERT_EQ(Block(key, expected.substr(b, 8), false), plain.substr(b, 8))
          << "key " << ToHex(key) << " block " << b / 8;
    }
  }
}

// The cipher length is the plain length rounded up to a multiple of 8: 0 stays 0, 9 gives 16 and
// 17 gives 24; the 3-byte key "key" is accepted.
TEST(Des, PadsThePlainTextWithNulsToWholeBlocks) {
  struct Case {
    size_t plain, cipher;
  };
  for (Case c : {Case{0, 0}, Case{1, 8}, Case{7, 8}, Case{8, 8}, Case{9, 16}, Case{16, 16},
                 Case{17, 24}, Case{24, 24}}) {
    EXPECT_EQ(DesEncipher(std::string(c.plain, 'p'), "key").size(), c.cipher)
        << c.plain << " bytes";
  }
  const std::string key = "8bytekey";
  // Three bytes get five NULs to fill one block, so the string result equals the raw block of
  // "abc" followed by five zero bytes.
  EXPECT_EQ(DesEncipher("abc", key), Block(key, std::string("abc\0\0\0\0\0", 8), true));
}

TEST(Des, UsesTheKeysFirstEightBytesNulPadded) {
  const std::string plain = "a plain text of three blocks";
  const std::string eightNuls(8, '\0');
  struct Case {
    std::string key, same;
  };
  // Each key is paired with one that must act the same: shorter keys are filled with NULs up to 8
  // bytes, and longer keys lose everything after byte 8, even the empty key.
  const Case cases[] = {
      {"abc", std::string("abc\0\0\0\0\0", 8)},
      {"", eightNuls},
      {"12345678", "12345678 and whatever follows"},
      {"12345678XYZ", "12345678abcdefghijklmnopq"},
  };
  for (const Case& c : cases) {
    // Deciphering with the equivalent key must round-trip, so the key is cut and padded the same
    // way on both sides.
    EXPECT_EQ(DesEncipher(plain, c.key), DesEncipher(plain, c.same)) << c.key;
    EXPECT_EQ(DesDecipher(DesEncipher(plain, c.key), c.same), plain) << c.key;
  }
  // Here the padding NUL takes the place of the eighth byte '8', so the ciphers must differ.
  EXPECT_NE(DesEncipher(plain, "1234567"), DesEncipher(plain, "12345678"));
}

// Each plain text ends in NUL at a different length: alone, inside the first block, and one byte
// past a full block.
TEST(Des, RefusesAPlainTextEndingInNul) {
  for (std::string plain :
       {std::string(1, '\0'), std::string("abc\0", 4), std::string("12345678\0", 9)}) {
    try {
      DesEncipher(plain, "key");
      ADD_FAILURE() << "no error for " << plain.size() << " bytes";
    } catch (const DesError& e) {
      // The exact message text is part of what callers see, so it is compared in full.
      EXPECT_STREQ(e.what(), "Error: the last char is NULL char.");
    }
  }
  // Only a trailing NUL is refused; an inner NUL survives the round trip because deciphering
  // strips NULs from the end only.
  EXPECT_EQ(DesDecipher(DesEncipher(std::string("a\0b", 3), "key"), "key"), std::string("a\0b", 3));
}

TEST(Des, DecipherRoundTripsEveryPlainTextNotEndingInNul) {
  std::mt19937 gen(46);
  // Lengths 0 to 40 cover empty, partial, exact and multi-block plain texts.
  for (size_t length = 0; length <= 40; ++length) {
    std::string plain = RandomBytes(gen, length);
    // The last byte must not be NUL, or DesEncipher would throw.
    if (!plain.empty() && plain.back() == '\0') plain.back() = 'z';
    // Key lengths cycle through 0 to 11, so empty, short, exactly 8 and longer keys all occur;
    // lengths 8 and 20 both give an 8-byte key.
    const std::string key = RandomBytes(gen, length % 12);
    EXPECT_EQ(DesDecipher(DesEncipher(plain, key), key), plain) << length << " bytes";
  }
}

TEST(Des, DecipherIgnoresAShortTailAndStripsTrailingNuls) {
  const std::string key = "secret";
  // Sixteen bytes are two whole blocks, so the cipher is 16 bytes long and needs no padding.
  const std::string cipher = DesEncipher("sixteen bytes!!!", key);
  // A tail of three bytes, short of a block, is dropped; the two whole blocks decipher as before.
  EXPECT_EQ(DesDecipher(cipher + "xyz", key), "sixteen bytes!!!");
  // 13 bytes hold one whole block and five extra bytes, so only the first 8 plain bytes come back.
  EXPECT_EQ(DesDecipher(cipher.substr(0, 13), key), "sixteen ");
  // Five bytes are less than one block, so nothing is deciphered and no error is raised.
  EXPECT_EQ(DesDecipher("short", key), "");
  EXPECT_EQ(DesDecipher("", key), "");
  // A block that deciphers to all NULs leaves nothing.
  EXPECT_EQ(DesDecipher(Block(std::string("secret\0\0", 8), std::string(8, '\0'), true), key), "");
  // A wrong key gives other bytes, never an error.
  EXPECT_NE(DesDecipher(cipher, "other"), "sixteen bytes!!!");
}

}  // namespace
}  // namespace dovecart
