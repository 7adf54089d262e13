#pragma once

#include <filesystem>
#include <string>

namespace dovecart::test {

// A fresh, empty folder below the system's temporary folder; removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// The folder of the built programs (Dovecart, mkdb, marketsim).
std::filesystem::path BinDir();
// The folder of the test fixtures in the source tree.
std::filesystem::path FixturesDir();

// Reads a whole file as bytes; writes bytes to a file (replacing it).
std::string ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes);

}  // namespace dovecart::test
