// The version text the maker's host announces, compared with ours: any text is a version or
// nothing, a version is never newer than itself, and the order is strict.

#include <string>

#include "Fuzz.h"
#include "updater/UpdateCore.h"

using namespace dovecart;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::Text(data, size);
  const std::size_t newline = input.find('\n');
  const std::string_view first = input.substr(0, newline);
  const std::string_view second =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  const auto version = ParseVersion(input);
  if (version) {
    const std::string dotted = std::to_string((*version)[0]) + "." + std::to_string((*version)[1]) +
                               "." + std::to_string((*version)[2]) + "." +
                               std::to_string((*version)[3]);
    fuzz::Require(ParseVersion(dotted) == version, "a version reads back from its numbers");
  }
  fuzz::Require(!IsNewerVersion(input, input), "a version is not newer than itself");
  fuzz::Require(!(IsNewerVersion(first, second) && IsNewerVersion(second, first)),
                "of two versions at most one is newer");
  return 0;
}
