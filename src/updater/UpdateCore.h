#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dovecart {

// File names in the program folder (the platform's executable names).
#ifdef _WIN32
inline constexpr const char* kMainProgramName = "Dovecart.exe";
inline constexpr const char* kUpdateProgramName = "Update.exe";
#else
inline constexpr const char* kMainProgramName = "Dovecart";
inline constexpr const char* kUpdateProgramName = "Update";
#endif
// The temporary file a download is written to: this name followed by six random characters, a
// new file for every run.
inline constexpr const char* kTemporaryName = "Dovecart.tmp~";
// The lock that lets one Update at a time work in a program folder.
inline constexpr const char* kUpdateLockName = "Update.lock";
// The program a release must be signed as to take the main program's place (the same name on
// every platform, without ".exe").
inline constexpr const char* kReleaseProgram = "Dovecart";
// The trusted release key, below the program folder.
inline constexpr const char* kReleaseKeyPath = "TBData/release.pub";

// Paths on the maker's web host.
inline constexpr const char* kVersionInfoPath = "/Dovecart/versioninfo.asp";
inline constexpr const char* kDownloadPath = "/Dovecart/Dovecart.exe";
inline constexpr const char* kSignatureSuffix = ".sig";

// The largest release the updater takes: a longer announcement is refused before anything is
// downloaded. The program is tens of megabytes; this leaves room to grow.
inline constexpr std::int64_t kReleaseCeiling = std::int64_t{512} << 20;
// A download that brings no byte for this long has failed.
inline constexpr int kDownloadIdleMs = 60000;

// "(5.00KB)" below 2^20 bytes, "(3.00MB)" from there: the length formatted "%8.2f", trimmed.
std::string SizeText(std::int64_t bytes);

// The four numbers of a dotted version text ("1.2.3.4"); blanks and line breaks around it are
// ignored, missing trailing numbers count as 0 ("0" is a file without version record). Nothing
// for an empty text or one that is not a version (letters, markup, a number above 65535).
std::optional<std::array<std::uint32_t, 4>> ParseVersion(std::string_view text);

// Whether the announced version is newer than the local one, number by number. An announcement
// that is empty or not a version is nothing newer; an unreadable local version counts as 0.
bool IsNewerVersion(std::string_view local, std::string_view announced);

// Whether a signed release may take the installed program's place: the version it is signed as
// is the announced one (number by number) and newer than the installed one, and its signed
// length is the length the host announced. An older signed release served under a newer
// announcement is refused here, so an update never goes backwards.
bool ReleaseFits(std::string_view signedVersion, std::int64_t signedSize,
                 std::string_view announced, std::string_view local, std::int64_t announcedLength);

// The maker's web host (setting 112) from the database of the program folder; empty when the
// database cannot be opened (the version check then fails as an unreachable host does).
std::string ReadWebHost(const std::string& programFolder);

}  // namespace dovecart
