#pragma once

#include <cstdint>
#include <string>

namespace dovecart {

// The file version of an executable, as four 16-bit numbers held in two 32-bit words the way
// a Windows version resource holds them (most significant word: major, minor; least: release,
// build).
struct FileVersion {
  std::uint32_t ms = 0;
  std::uint32_t ls = 0;
};

// "major.minor.release.build" of the running executable; "0" without a version record.
std::string GetVersionText();
// The same for another executable file (the updater reads Dovecart's); "0" when the file has no
// version record or cannot be read.
std::string ReadVersionText(const std::string& executablePath);
// The bytes of a version record, as embedded in our executables (tests write them into files).
std::string MakeVersionRecord(std::uint16_t major, std::uint16_t minor, std::uint16_t release,
                              std::uint16_t build);
// Gives an executable's bytes another version record (the sandbox's newer release is a copy of
// the build stamped this way). False, bytes untouched, unless the record occurs exactly once.
bool StampVersionRecord(std::string& executable, std::uint16_t major, std::uint16_t minor,
                        std::uint16_t release, std::uint16_t build);

}  // namespace dovecart
