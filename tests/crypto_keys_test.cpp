/*
 * Tests the key material that seals the database password and enciphers account passwords.
 * KeyMaterial holds four pieces and a sealed password, all written in the Encode64 alphabet.
 * SystemKeyText decodes the joined pieces into the DES key text, and DbPassword gives the database
 * password back from the material. EncipherAccountPassword turns a password into GBK bytes,
 * enciphers them with DES under the system key text and encodes the result;
 * DecipherAccountPassword reverses this. Key files are name=value lines that ReadKeyText and
 * ReadKeyFile parse and WriteKeyFile writes owner-only.
 */
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Encode64.h"
#include "common/Gbk.h"
#include "crypto/Des.h"
#include "crypto/Keys.h"
#include "support/TestPaths.h"

namespace dovecart {
namespace {

namespace fs = std::filesystem;

// True when every char is one of the 64 symbols of kEncode64Alphabet; an empty text counts as all
// symbols.
bool AllSymbols(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::find(kEncode64Alphabet, kEncode64Alphabet + 64, c) != kEncode64Alphabet + 64;
  });
}

// Invalid UTF-8 comes back from QString with replacement characters, so the round trip differs
// from the input exactly when the input is not valid UTF-8.
bool IsValidUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString() == text;
}

// Fixed material, as a key file would hold it.
KeyMaterial FixedKeys() {
  KeyMaterial keys;
  // Consecutive slices of the alphabet: the pieces take symbols 0..30 (10 + 5 + 6 + 10 = 31), and
  // the sealed password takes 31..62, the sizes that generated material has.
  keys.piece1 = std::string(kEncode64Alphabet, 10);
  keys.piece2 = std::string(kEncode64Alphabet + 10, 5);
  keys.piece3 = std::string(kEncode64Alphabet + 15, 6);
  keys.piece4 = std::string(kEncode64Alphabet + 21, 10);
  keys.sealedDbPassword = std::string(kEncode64Alphabet + 31, 32);
  return keys;
}

TEST(Keys, GeneratedMaterialSealsTheDatabasePassword) {
  // Lengths 17 to 24 pad to three 8-byte blocks, 24 bytes or 192 bits, which is 32 six-bit
  // symbols; so the sealed size is 32 for all of them, while 16 and 25 bytes are refused below.
  for (size_t length = 17; length <= 24; ++length) {
    const std::string password = std::string(length - 1, 'p') + "!";
    const KeyMaterial keys = GenerateKeyMaterial(password);
    EXPECT_EQ(keys.piece1.size(), 10u);
    EXPECT_EQ(keys.piece2.size(), 5u);
    EXPECT_EQ(keys.piece3.size(), 6u);
    EXPECT_EQ(keys.piece4.size(), 10u);
    EXPECT_EQ(keys.sealedDbPassword.size(), 32u) << length;
    EXPECT_TRUE(
        AllSymbols(keys.piece1 + keys.piece2 + keys.piece3 + keys.piece4 + keys.sealedDbPassword));
    // 31 symbols carry 186 bits, so the decoded key text has 23 whole bytes.
    EXPECT_EQ(SystemKeyText(keys).size(), 23u);
    EXPECT_EQ(DbPassword(keys), password);
  }
  // Two generations from one password differ, so the pieces are not derived from the password
  // alone.
  EXPECT_NE(GenerateKeyMaterial("abcdefghijklmnopq").piece1,
            GenerateKeyMaterial("abcdefghijklmnopq").piece1);
  EXPECT_THROW(GenerateKeyMaterial("sixteen bytes 16"), std::invalid_argument);
  EXPECT_THROW(GenerateKeyMaterial("twenty-five bytes, 1 long"), std::invalid_argument);
}

TEST(Keys, GeneratedDbPasswordsArePrintableAndFillThreeBlocks) {
  std::string previous;
  for (int i = 0; i < 50; ++i) {
    const std::string password = GenerateDbPassword();
    // Generated passwords stay within the 17..24 range that GenerateKeyMaterial accepts, and use
    // only printable ASCII without the space (0x21..0x7E).
    EXPECT_GE(password.size(), 17u);
    EXPECT_LE(password.size(), 24u);
    EXPECT_TRUE(std::all_of(password.begin(), password.end(), [](char c) {
      return c > 0x20 && c < 0x7F;
    })) << password;
    // Consecutive draws must differ.
    EXPECT_NE(password, previous);
    EXPECT_EQ(DbPassword(GenerateKeyMaterial(password)), password);
    previous = password;
  }
}

TEST(Keys, SystemKeyTextDecodesTheJoinedPieces) {
  const KeyMaterial keys = FixedKeys();
  // The four pieces joined in order are exactly the first 31 symbols of the alphabet, so the key
  // text is their decoding.
  EXPECT_EQ(SystemKeyText(keys), Decode64(std::string(kEncode64Alphabet, 31)));
}

// Each test gets a new temporary directory and a key file path inside it; the file itself exists
// only once a test writes it.
class KeyFile : public ::testing::Test {
 protected:
  test::TempDir dir_;
  // Relies on dir_ being declared first, since members are initialised in declaration order.
  std::string path_ = (dir_.path() / "TBDataPX.key").string();
};

TEST_F(KeyFile, RoundTripsOwnerOnly) {
  const KeyMaterial keys = GenerateKeyMaterial(GenerateDbPassword());
  // An older, world-readable file is replaced and ends up owner-only as well.
  test::WriteFileBytes(path_, "old");
  // Opens every permission bit, so the check below shows that WriteKeyFile narrows the mode of an
  // existing file.
  fs::permissions(path_, fs::perms::all);
  WriteKeyFile(path_, keys);

  const KeyMaterial read = ReadKeyFile(path_);
  EXPECT_EQ(read.piece1, keys.piece1);
  EXPECT_EQ(read.piece2, keys.piece2);
  EXPECT_EQ(read.piece3, keys.piece3);
  EXPECT_EQ(read.piece4, keys.piece4);
  EXPECT_EQ(read.sealedDbPassword, keys.sealedDbPassword);
  // Only the permission bits are compared, and they must be exactly owner read and write.
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // No temporary file is left beside the key file once the write is done.
  EXPECT_FALSE(fs::exists(path_ + ".tmp~"));
}

TEST_F(KeyFile, AcceptsCrLfLineEndsAndComments) {
  const KeyMaterial keys = FixedKeys();
  // The pieces are out of order, with CR LF ends, a comment and a blank line, so the reader must
  // go by name, not by position.
  test::WriteFileBytes(path_, "# keys\r\n\r\npiece4=" + keys.piece4 + "\r\npiece1=" + keys.piece1 +
                                  "\r\npiece2=" + keys.piece2 + "\r\npiece3=" + keys.piece3 +
                                  "\r\nsealed=" + keys.sealedDbPassword + "\r\n");
  EXPECT_EQ(SystemKeyText(ReadKeyFile(path_)), SystemKeyText(keys));
}

TEST(KeyText, TheLastLineNeedsNoLineEndAndErrorsBeginWithWhere) {
  const KeyMaterial keys = FixedKeys();
  const std::string text = "piece1=" + keys.piece1 + "\npiece2=" + keys.piece2 +
                           "\n\n#\npiece3=" + keys.piece3 + "\npiece4=" + keys.piece4 +
                           "\nsealed=" + keys.sealedDbPassword;
  // An empty location prefix still parses; the prefix only shows up at the start of error
  // messages.
  EXPECT_EQ(SystemKeyText(ReadKeyText(text, "")), SystemKeyText(keys));
  // Blank and comment lines are counted in the line numbers.
  try {
    ReadKeyText(text + "\r\nbroken", "key file k: ");
    ADD_FAILURE() << "no error";
  } catch (const KeyFileError& e) {
    EXPECT_STREQ(e.what(), "key file k: line 8 is not name=value");
  }
}

TEST_F(KeyFile, DamagedFileNamesTheFileAndTheFault) {
  const KeyMaterial keys = FixedKeys();
  const std::string good = "piece1=" + keys.piece1 + "\npiece2=" + keys.piece2 +
                           "\npiece3=" + keys.piece3 + "\npiece4=" + keys.piece4 + "\n";
  const std::string sealed = "sealed=" + keys.sealedDbPassword + "\n";
  struct Case {
    std::string content, fault;
  };
  const Case cases[] = {
      {good, "sealed is missing"},
      {good + "sealed=" + keys.sealedDbPassword.substr(1) + "\n",
       "sealed has 31 characters, expected 32"},
      {good + sealed + "piece2=" + keys.piece2 + "\n", "piece2 is given twice"},
      {good + "sealed=" + keys.sealedDbPassword.substr(0, 31) + "=\n",
       "sealed has a character outside the alphabet at position 32"},
      {good + "sealed=" + keys.sealedDbPassword + " \n", "sealed has 33 characters"},
      {good + sealed + "piece5=abc\n", "line 6 has an unknown name"},
      {"piece1\n" + good + sealed, "line 1 is not name=value"},
      {"", "piece1 is missing"},
  };
  for (const Case& c : cases) {
    test::WriteFileBytes(path_, c.content);
    try {
      ReadKeyFile(path_);
      ADD_FAILURE() << "no error for fault: " << c.fault;
    } catch (const KeyFileError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(path_), std::string::npos) << message;
      EXPECT_NE(message.find(c.fault), std::string::npos) << message;
    }
  }
  // With the file gone, reading throws KeyFileError rather than returning empty material, and
  // writing into a folder that does not exist throws too.
  fs::remove(path_);
  EXPECT_THROW(ReadKeyFile(path_), KeyFileError);
  EXPECT_THROW(WriteKeyFile((dir_.path() / "no such folder" / "k.key").string(), keys),
               KeyFileError);
}

TEST(AccountPassword, StoredLengthFollowsTheGbkBytes) {
  const KeyMaterial keys = GenerateKeyMaterial(GenerateDbPassword());
  struct Case {
    std::string password;
    size_t symbols;
  };
  // GBK bytes are padded to 8-byte blocks and then encoded: 1..8 bytes give one block, 64 bits and
  // 11 symbols; 9..16 bytes give 128 bits and 22 symbols; 17 bytes need three blocks, 192 bits and
  // 32 symbols; an empty password stores nothing.
  const Case cases[] = {
      {"", 0},
      {"a", 11},
      {"12345678", 11},
      {"123456789", 22},
      {"密码密码", 11},        // 8 GBK bytes, 12 UTF-8 bytes
      {"密码密码x", 22},       // 9 GBK bytes
      {"淘宝卖家的密码", 22},  // 14 GBK bytes, 21 UTF-8 bytes
      {std::string(17, 'x'), 32},
  };
  for (const Case& c : cases) {
    // The account name is passed, but the next test shows that the cipher does not depend on it.
    const std::string stored = EncipherAccountPassword(keys, "买家甲", c.password);
    EXPECT_EQ(stored.size(), c.symbols) << c.password;
    EXPECT_TRUE(AllSymbols(stored)) << c.password;
    // Deciphering gives UTF-8 text again, equal to the input.
    EXPECT_EQ(DecipherAccountPassword(keys, "买家甲", stored), c.password);
  }
}

// Only the first 8 bytes of the key text reach DES, and those come from SystemKeyText alone.
TEST(AccountPassword, TheAccountNameDoesNotChangeTheCipher) {
  const KeyMaterial keys = GenerateKeyMaterial(GenerateDbPassword());
  const std::string stored = EncipherAccountPassword(keys, "alice", "pass word 1");
  EXPECT_EQ(EncipherAccountPassword(keys, "卖家乙", "pass word 1"), stored);
  EXPECT_EQ(DecipherAccountPassword(keys, "someone else", stored), "pass word 1");
  // For ASCII the GBK bytes equal the input, so the stored form is just the encoded DES cipher
  // under the system key text.
  EXPECT_EQ(stored, Encode64(DesEncipher("pass word 1", SystemKeyText(keys))));
  // New material has other random pieces, and so another key text and another cipher.
  EXPECT_NE(
      EncipherAccountPassword(GenerateKeyMaterial(GenerateDbPassword()), "alice", "pass word 1"),
      stored);
}

TEST(AccountPassword, KeyTextJoinsKeyTrimmedNameAndSealedPassword) {
  const KeyMaterial keys = FixedKeys();
  // The blanks and the tab around the name are trimmed before its GBK bytes are encoded and put
  // between the system key text and the sealed password.
  EXPECT_EQ(AccountKeyText(keys, "  买家甲\t"),
            SystemKeyText(keys) + Encode64(Utf8ToGbk("买家甲")) + keys.sealedDbPassword);
  // An empty name adds nothing between the two parts.
  EXPECT_EQ(AccountKeyText(keys, ""), SystemKeyText(keys) + keys.sealedDbPassword);
}

TEST(AccountPassword, DecipheringNeverFails) {
  const KeyMaterial keys = GenerateKeyMaterial(GenerateDbPassword());
  // Bytes that are no GBK text come back as replacement characters.
  const std::string notGbk =
      Encode64(DesEncipher("ab\xFF"
                           "cd\x81",
                           SystemKeyText(keys)));
  // 0xFF is no GBK lead byte and the final 0x81 has no trail byte; each becomes U+FFFD, which is
  // three bytes in UTF-8.
  EXPECT_EQ(DecipherAccountPassword(keys, "alice", notGbk),
            "ab\xEF\xBF\xBD"
            "cd\xEF\xBF\xBD");
  // Empty text, one symbol, all 64 symbols and seven symbols decode to lengths that need not be
  // whole blocks; each must still give valid UTF-8 and no exception.
  for (const std::string& stored : std::vector<std::string>{
           "", "!", std::string(kEncode64Alphabet, 64), std::string(kEncode64Alphabet + 5, 7)}) {
    const std::string password = DecipherAccountPassword(keys, "alice", stored);
    EXPECT_TRUE(IsValidUtf8(password)) << stored;
  }
  // Failure is allowed only on the way in: a four-byte UTF-8 character outside GBK makes
  // enciphering throw GbkError.
  EXPECT_THROW(EncipherAccountPassword(keys, "alice", "emoji \xF0\x9F\x98\x80"), GbkError);
}

}  // namespace
}  // namespace dovecart
