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

// Loads the library, calls its DllRegisterServer entry and unloads it; reports nothing.
void RegisterDll(const std::string& libraryPath);

// The same registration, telling what happened: empty when the entry ran and reported success,
// otherwise the platform's text of what failed (the library would not load, it has no entry, or
// the entry reported a failure code).
std::string TryRegisterDll(const std::string& libraryPath);

}  // namespace dovecart
