/*
 * Tests the version record placed in executables. MakeVersionRecord builds a 24-byte record of
 * four numbers. ReadVersionText scans a file for it and returns "a.b.c.d", or "0" when none is
 * found or the file cannot be read. The record must be found at any offset, including across the
 * reader's chunk boundary. The built programs must carry the project's version.
 */
#include <gtest/gtest.h>

#include <random>

#include "store/Version.h"
#include "support/TestPaths.h"

namespace dovecart {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string ProjectVersion() {
  // Joins the four build macros in the same dotted form that ReadVersionText returns.
  return std::to_string(DOVECART_VERSION_MAJOR) + "." + std::to_string(DOVECART_VERSION_MINOR) +
         "." + std::to_string(DOVECART_VERSION_RELEASE) + "." +
         std::to_string(DOVECART_VERSION_BUILD);
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  // A fixed seed per call makes each failing file repeat exactly. Each byte is the low 8 bits of
  // one 32-bit draw.
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(gen());
  return bytes;
}

TEST(VersionRecord, IsFoundWhereverItSitsInTheFile) {
  const std::string record = MakeVersionRecord(1, 2, 3, 4);
  ASSERT_EQ(record.size(), 24u);
  // At chunk-24 the record ends exactly on the boundary, and at chunk-23 one byte crosses it. At
  // chunk-10 fourteen bytes cross, and at chunk it starts the second chunk.
  const std::size_t chunk = 1 << 20;  // the reader's chunk size: a record may straddle it
  struct Case {
    std::size_t before, after;
  } cases[] = {{0, 0},
               {0, 4096},
               {4096, 0},
               {chunk - 10, 100},
               {chunk - 24, 100},
               {chunk - 23, 100},
               {chunk, 5},
               {3 * chunk + 7, 1000}};
  TempDir dir;
  unsigned seed = 1;
  for (const Case& c : cases) {
    fs::path file = dir.path() / "exe";
    std::string before = RandomBytes(c.before, seed++);
    test::WriteFileBytes(file, before + record + RandomBytes(c.after, seed++));
    EXPECT_EQ(ReadVersionText(file.string()), "1.2.3.4") << c.before << "+" << c.after;
  }
  test::WriteFileBytes(dir.path() / "big",
                       RandomBytes(10, 1) + MakeVersionRecord(65535, 0, 300, 65535));
  EXPECT_EQ(ReadVersionText((dir.path() / "big").string()), "65535.0.300.65535");
}

TEST(VersionRecord, WithoutARecordTheTextIsZero) {
  TempDir dir;
  const std::string record = MakeVersionRecord(1, 2, 3, 4);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"random", RandomBytes(3 << 20, 9)},
      {"empty", ""},
      {"cut short", RandomBytes(100, 3) + record.substr(0, 20)},
      {"marker only", record.substr(0, 16)},
  };
  for (const Case& c : cases) {
    test::WriteFileBytes(dir.path() / c.name, c.bytes);
    EXPECT_EQ(ReadVersionText((dir.path() / c.name).string()), "0") << c.name;
  }
  // A missing file and a folder both give "0" rather than an exception.
  EXPECT_EQ(ReadVersionText((dir.path() / "missing").string()), "0");
  EXPECT_EQ(ReadVersionText(dir.str()), "0");  // a folder
}

TEST(VersionRecord, OurExecutablesCarryTheProjectVersion) {
  EXPECT_EQ(GetVersionText(), ProjectVersion());
  for (const char* name : {"mkdb", "Dovecart", "Update"}) {
    fs::path program = test::BinDir() / name;
    // Only mkdb must be built; the other programs are checked when they are present.
    if (!fs::exists(program)) {
      if (std::string(name) == "mkdb") ADD_FAILURE() << "mkdb was not built";
      continue;
    }
    EXPECT_EQ(ReadVersionText(program.string()), ProjectVersion()) << name;
  }
}

}  // namespace
}  // namespace dovecart
