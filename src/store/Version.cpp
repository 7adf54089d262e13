#include "store/Version.h"

#include <QFile>
#include <QString>

namespace dovecart {

namespace {

constexpr std::size_t kMarkerSize = 16;

// The record: a marker, then the two version words, each as four little-endian bytes, so the
// bytes read the same on every host.
struct VersionRecord {
  char marker[kMarkerSize];
  unsigned char words[8];
};

constexpr unsigned char Byte(std::uint32_t word, int index) {
  return static_cast<unsigned char>((word >> (8 * index)) & 0xFF);
}

constexpr std::uint32_t kMs =
    (std::uint32_t{DOVECART_VERSION_MAJOR} << 16) | std::uint32_t{DOVECART_VERSION_MINOR};
constexpr std::uint32_t kLs =
    (std::uint32_t{DOVECART_VERSION_RELEASE} << 16) | std::uint32_t{DOVECART_VERSION_BUILD};

// The one copy of the marker in the executable: the reader takes its search marker from this
// record at run time, so a scan of our own file finds the record and nothing else. It is not
// const because the compiler would then repeat a const initialiser in the debug information.
#if defined(_MSC_VER)
#pragma section(".dcver", read, write)
__declspec(allocate(".dcver"))
#elif defined(__APPLE__)
__attribute__((section("__DATA,__dcversion"), used))
#elif defined(__GNUC__)
__attribute__((section(".dcversion"), used))
#endif
    VersionRecord kVersionRecord = {
        {'D', 'o', 'v', 'e', 'c', 'a', 'r', 't', 'F', 'i', 'l', 'e', 'V', 'e', 'r', '\x01'},
        {Byte(kMs, 0), Byte(kMs, 1), Byte(kMs, 2), Byte(kMs, 3), Byte(kLs, 0), Byte(kLs, 1),
         Byte(kLs, 2), Byte(kLs, 3)}};

// Read through a volatile pointer so that the compiler neither folds the record away nor
// assumes its bytes.
const volatile VersionRecord* Record() {
  return &kVersionRecord;
}

std::string Marker() {
  std::string marker(kMarkerSize, '\0');
  for (std::size_t i = 0; i < kMarkerSize; ++i) marker[i] = Record()->marker[i];
  return marker;
}

std::uint32_t Word(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
         (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

std::string FormatVersion(std::uint32_t ms, std::uint32_t ls) {
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
         std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
}

}  // namespace

std::string GetVersionText() {
  unsigned char words[8];
  for (std::size_t i = 0; i < sizeof words; ++i) words[i] = Record()->words[i];
  return FormatVersion(Word(words), Word(words + 4));
}

std::string ReadVersionText(const std::string& executablePath) {
  QFile file(QString::fromStdString(executablePath));
  if (!file.open(QIODevice::ReadOnly)) return "0";
  const std::string marker = Marker();
  const std::size_t recordSize = kMarkerSize + 8;
  // Read in chunks, keeping the tail of each so that a record cut by a chunk border is found.
  const qint64 chunkSize = 1 << 20;
  std::string buffer;
  for (;;) {
    QByteArray chunk = file.read(chunkSize);
    buffer.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
    std::size_t at = buffer.find(marker);
    if (at != std::string::npos && at + recordSize <= buffer.size()) {
      auto* words = reinterpret_cast<const unsigned char*>(buffer.data() + at + kMarkerSize);
      return FormatVersion(Word(words), Word(words + 4));
    }
    if (chunk.isEmpty()) return "0";
    if (buffer.size() >= recordSize) buffer.erase(0, buffer.size() - (recordSize - 1));
  }
}

std::string MakeVersionRecord(std::uint16_t major, std::uint16_t minor, std::uint16_t release,
                              std::uint16_t build) {
  std::string record = Marker();
  std::uint32_t ms = (std::uint32_t{major} << 16) | minor;
  std::uint32_t ls = (std::uint32_t{release} << 16) | build;
  for (int i = 0; i < 4; ++i) record += static_cast<char>(Byte(ms, i));
  for (int i = 0; i < 4; ++i) record += static_cast<char>(Byte(ls, i));
  return record;
}

bool StampVersionRecord(std::string& executable, std::uint16_t major, std::uint16_t minor,
                        std::uint16_t release, std::uint16_t build) {
  const std::string marker = Marker();
  const std::size_t at = executable.find(marker);
  if (at == std::string::npos || executable.find(marker, at + 1) != std::string::npos ||
      at + kMarkerSize + 8 > executable.size())
    return false;
  executable.replace(at, kMarkerSize + 8, MakeVersionRecord(major, minor, release, build));
  return true;
}

}  // namespace dovecart
