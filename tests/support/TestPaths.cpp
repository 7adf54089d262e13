/*
 * Test file helpers: a uniquely named temporary folder that is removed with its contents, the
 * program and fixture folders set at build time, and whole-file binary read and write.
 */
#include "support/TestPaths.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace dovecart::test {

TempDir::TempDir() {
  std::random_device rd;
  std::mt19937_64 gen(rd());
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Uses a random name of up to 12 digits. create_directory returns false when the name already
    // exists, so a clash just tries another, up to 100 times.
    auto candidate = std::filesystem::temp_directory_path() /
                     ("dovecart-test-" + std::to_string(gen() % 1000000000000ULL));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path BinDir() {
  return DOVECART_BIN_DIR;
}
std::filesystem::path FixturesDir() {
  return DOVECART_FIXTURES;
}

std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + file.string());
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace dovecart::test
