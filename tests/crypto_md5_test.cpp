/*
 * Checks Md5Hex and Md5Digest against the RFC 1321 test suite and against Qt's QCryptographicHash
 * on random inputs of every length from 0 to 200 bytes. A third test compares them with the md5sum
 * tool on a buffer of a little over 5 MiB. Md5Digest gives the 16 raw bytes, and Md5Hex gives the
 * same digest as 32 upper-case hex digits, so outside results are upper-cased before comparing.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <random>
#include <string>

#include "crypto/Md5.h"
#include "support/ExternalTool.h"
#include "support/TestPaths.h"

namespace dovecart {
namespace {

TEST(Md5, Rfc1321TestSuite) {
  struct Case {
    const char* input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  // The input is printed in quotes, so an empty input still shows in a failure.
  for (const Case& c : cases) EXPECT_EQ(Md5Hex(c.input), c.digest) << '"' << c.input << '"';
}

// Every length around the padding boundaries (55, 56, 63, 64 bytes ...) against Qt's MD5.
TEST(Md5, AgreesWithQtAtEveryLengthUpToThreeBlocks) {
  std::mt19937 gen(1321);
  std::uniform_int_distribution<int> byte(0, 255);
  // 200 bytes reach past three 64-byte blocks, so every length where the padding and length field
  // spill into one more block is covered (55/56, 119/120, 183/184).
  for (size_t length = 0; length <= 200; ++length) {
    std::string bytes(length, '\0');
    for (auto& c : bytes) c = static_cast<char>(byte(gen));
    const QByteArray expected = QCryptographicHash::hash(
        QByteArray(bytes.data(), static_cast<qsizetype>(length)), QCryptographicHash::Md5);
    const auto digest = Md5Digest(bytes);
    // The raw 16 bytes are compared with Qt's result first, then the hex form.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(digest.data()), 16), expected.toStdString())
        << length << " bytes";
    EXPECT_EQ(Md5Hex(bytes), expected.toHex().toUpper().toStdString()) << length << " bytes";
  }
}

TEST(Md5, AgreesWithMd5sumOnALargeBuffer) {
  test::TempDir dir;
  std::mt19937_64 gen(7);
  // 5 MiB plus 37 bytes is not a multiple of 64, so the last block is partial.
  std::string bytes(5 * 1024 * 1024 + 37, '\0');
  // Each 64-bit draw is narrowed to its low byte.
  for (auto& c : bytes) c = static_cast<char>(gen());
  const auto file = dir.path() / "buffer.bin";
  test::WriteFileBytes(file, bytes);

  const test::ToolResult result = test::RunTool("md5sum", {file.string()});
  if (!result.started) GTEST_SKIP() << "md5sum is not installed";
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // md5sum prints 32 lower-case hex digits before the file name; they are upper-cased to match
  // Md5Hex.
  std::string expected = result.out.substr(0, 32);
  for (auto& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(Md5Hex(bytes), expected);
}

}  // namespace
}  // namespace dovecart
