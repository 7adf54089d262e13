// Replaces a file over and over, alternating between two contents, until it is killed:
//   replace_probe TARGET TEMPORARY FIRST SECOND
// It prints "ready" once the first replace is done.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "updater/FileReplace.h"

namespace {

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string contents[2] = {ReadFile(argv[3]), ReadFile(argv[4])};
  for (unsigned long round = 0;; ++round) {
    std::string error = dovecart::ReplaceFileAtomically(argv[1], argv[2], contents[round % 2]);
    if (!error.empty()) {
      std::cerr << error << std::endl;
      return 1;
    }
    if (round == 0) std::cout << "ready" << std::endl;
  }
}
