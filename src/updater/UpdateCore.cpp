/*
 * Formats download sizes, parses and compares four-part version numbers, checks a signed release
 * against what was announced, and reads the web host from the program's data store.
 */
#include "updater/UpdateCore.h"

#include <cstdio>
#include <exception>

#include "store/Config.h"
#include "store/DataStore.h"

namespace dovecart {

// Below one MiB the size is shown in KB, otherwise in MB: 409600 bytes gives "(400.00KB)" and
// 2097152 gives "(2.00MB)"; the padding of %8.2f is trimmed away.
std::string SizeText(std::int64_t bytes) {
  constexpr std::int64_t kMega = 1 << 20;
  const bool mega = bytes >= kMega;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%8.2f",
                static_cast<double>(bytes) / (mega ? 1048576.0 : 1024.0));
  std::string number(buffer);
  const auto first = number.find_first_not_of(' ');
  number = first == std::string::npos ? std::string() : number.substr(first);
  return "(" + number + (mega ? "MB)" : "KB)");
}

// One to four numbers, missing parts zero: "1.2" gives {1, 2, 0, 0}; an empty part, a fifth part
// or a trailing dot is refused.
std::optional<std::array<std::uint32_t, 4>> ParseVersion(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  std::array<std::uint32_t, 4> numbers{};
  std::size_t index = 0;
  std::size_t digits = 0;
  for (char c : text) {
    if (c == '.') {
      if (digits == 0 || ++index == numbers.size()) return std::nullopt;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      numbers[index] = numbers[index] * 10 + static_cast<std::uint32_t>(c - '0');
      // Each number is a 16-bit word of the version record.
      if (++digits > 5 || numbers[index] > 0xFFFF) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  return numbers;
}

bool IsNewerVersion(std::string_view local, std::string_view announced) {
  const auto theirs = ParseVersion(announced);
  if (!theirs) return false;
  const auto ours = ParseVersion(local).value_or(std::array<std::uint32_t, 4>{});
  return ours < *theirs;
}

bool ReleaseFits(std::string_view signedVersion, std::int64_t signedSize,
                 std::string_view announced, std::string_view local, std::int64_t announcedLength) {
  const auto version = ParseVersion(signedVersion);
  return version && version == ParseVersion(announced) && IsNewerVersion(local, signedVersion) &&
         signedSize == announcedLength && signedSize > 0;
}

std::string ReadWebHost(const std::string& programFolder) {
  try {
    DataStore store = OpenDataStore(programFolder);
    return LoadEndpoints(*store.db).webHost;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace dovecart
