#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hub {

// A release folder holds the program the updater downloads, its detached signature and the
// version it announces. The files are read at each request, so a new release is published by
// copying the program and its signature first and writing version.txt last.
inline constexpr const char* kReleaseProgram = "Dovecart.exe";
inline constexpr const char* kReleaseSignature = "Dovecart.exe.sig";
inline constexpr const char* kReleaseVersion = "version.txt";

// Four dotted numbers of 0..65535, nothing around them.
bool IsVersionText(const std::string& text);

// version.txt without the blanks and line breaks around it; nothing when there is no such file.
std::optional<std::string> ReadAnnouncedVersion(const std::string& folder);

// What is wrong with a release folder: a version that is not a version, an announced release
// without its program or signature. An empty folder (nothing announced yet) is fine.
std::vector<std::string> CheckReleaseFolder(const std::string& folder);

}  // namespace hub
