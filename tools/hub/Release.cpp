/*
 * Reads and checks a release folder: ReadAnnouncedVersion trims version.txt, IsVersionText checks
 * its form, and CheckReleaseFolder joins both with the presence of the program and signature into
 * a list of readable problems.
 */
#include "Release.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace hub {
namespace fs = std::filesystem;

bool IsVersionText(const std::string& text) {
  // Five digits at most keep stoi from overflowing; the loop then turns away parts such as 70000
  // or 99999.
  static const std::regex form(R"(^([0-9]{1,5})\.([0-9]{1,5})\.([0-9]{1,5})\.([0-9]{1,5})$)");
  std::smatch m;
  if (!std::regex_match(text, m, form)) return false;
  for (int i = 1; i <= 4; ++i)
    if (std::stoi(m[i].str()) > 65535) return false;
  return true;
}

std::optional<std::string> ReadAnnouncedVersion(const std::string& folder) {
  std::ifstream in(fs::path(folder) / kReleaseVersion, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  const auto b = s.find_first_not_of(" \t\r\n");
  // A file of only blanks gives an empty version, unlike a missing file, which gives nothing.
  if (b == std::string::npos) return std::string();
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::vector<std::string> CheckReleaseFolder(const std::string& folder) {
  std::vector<std::string> problems;
  const auto version = ReadAnnouncedVersion(folder);
  if (!version) return problems;
  if (!IsVersionText(*version))
    problems.push_back(std::string(kReleaseVersion) + " must hold four dotted numbers, holds \"" +
                       *version + "\"");
  std::error_code ec;
  for (const char* name : {kReleaseProgram, kReleaseSignature}) {
    // A file that cannot be examined reports as missing, since the error code is taken and not
    // thrown.
    if (!fs::is_regular_file(fs::path(folder) / name, ec))
      problems.push_back(std::string(kReleaseVersion) + " announces a release but " + name +
                         " is missing in " + folder);
  }
  return problems;
}

}  // namespace hub
