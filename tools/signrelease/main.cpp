// signrelease: makes the release key pair and signs release files (Ed25519).
//   signrelease keygen PRIVATE_KEY PUBLIC_KEY   writes a new pair; the private key is readable by
//                                              its owner only and never belongs in the sources
//   signrelease sign PRIVATE_KEY FILE [SIG]     writes FILE's signed release statement (the
//                                              program it is, its version record, length and
//                                              SHA-256) to SIG (default FILE.sig); FILE is
//                                              named after its program (Dovecart or Update,
//                                              ".exe" allowed), which the statement names
//   signrelease stamp FILE OUT VERSION          writes a copy of FILE whose version record says
//                                              VERSION (the sandbox's newer release)
// The public key is delivered as TBData/release.pub beside the programs.

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "store/Version.h"
#include "updater/ReleaseSignature.h"
#include "updater/UpdateCore.h"

namespace {

int Usage() {
  std::cerr << "usage: signrelease keygen PRIVATE_KEY PUBLIC_KEY\n"
               "       signrelease sign PRIVATE_KEY FILE [SIGNATURE]\n"
               "       signrelease stamp FILE OUT VERSION\n";
  return 2;
}

bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

enum class Created { Done, Exists, Failed };

// The private key's file is made anew, for its owner only, before a byte of the key goes in: a
// file made with the umask's permissions and narrowed afterwards can be opened by another user
// in between, and the descriptor keeps reading what is written later. A path that exists, a
// planted link included, is left alone.
Created WriteNewOwnerOnlyFile(const std::string& path, const std::string& bytes) {
#ifdef _WIN32
  // "x": made exclusively; the folder's permissions are inherited (no mode bits to narrow).
  std::FILE* file = std::fopen(path.c_str(), "wbx");
  if (!file) return std::filesystem::exists(path) ? Created::Exists : Created::Failed;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool closed = std::fclose(file) == 0;
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? Created::Exists : Created::Failed;
  bool written = true;
  for (std::size_t done = 0; written && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  written = written && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
#endif
  if (written && closed) return Created::Done;
  std::remove(path.c_str());
  return Created::Failed;
}

// The program a file is signed as: its name without the folder and without ".exe", one of the
// programs an updater installs; nothing for any other name (a copy named after its version, say),
// so a release is never signed as a program it is not.
std::optional<std::string> ProgramOf(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  if (name.size() > 4) {
    std::string suffix = name.substr(name.size() - 4);
    for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (suffix == ".exe") name.resize(name.size() - 4);
  }
  if (name != dovecart::kReleaseProgram && name != "Update") return std::nullopt;
  return name;
}

// Length and digest read in pieces: a release may be large.
bool Measure(const std::string& path, dovecart::ReleaseStatement& statement) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  dovecart::Sha256 digest;
  std::string buffer(1 << 20, '\0');
  statement.size = 0;
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    digest.Add(buffer.data(), got);
    statement.size += static_cast<std::int64_t>(got);
  }
  if (in.bad()) return false;
  statement.sha256 = digest.FinishHex();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  try {
    if (command == "keygen" && argc == 4) {
      const dovecart::ReleaseKeyPair pair = dovecart::MakeReleaseKeyPair();
      switch (WriteNewOwnerOnlyFile(argv[2], pair.privatePem)) {
        case Created::Done:
          break;
        case Created::Exists:
          std::cerr << "signrelease: " << argv[2] << " exists; not replaced\n";
          return 1;
        case Created::Failed:
          std::cerr << "signrelease: cannot write " << argv[2] << "\n";
          return 1;
      }
      if (!WriteFile(argv[3], pair.publicPem)) {
        std::cerr << "signrelease: cannot write " << argv[3] << "\n";
        return 1;
      }
      return 0;
    }
    if (command == "sign" && (argc == 4 || argc == 5)) {
      std::string key;
      dovecart::ReleaseStatement statement;
      const auto program = ProgramOf(argv[3]);
      if (!program) {
        std::cerr << "signrelease: " << argv[3]
                  << " is not named after its program (Dovecart or Update, \".exe\" allowed); the "
                     "statement names the program it is signed as\n";
        return 1;
      }
      statement.program = *program;
      if (!ReadFile(argv[2], key) || !Measure(argv[3], statement)) {
        std::cerr << "signrelease: cannot read " << argv[2] << " or " << argv[3] << "\n";
        return 1;
      }
      // The version signed is the one the program itself carries, so what the updater installs
      // reports the version it was installed as.
      statement.version = dovecart::ReadVersionText(argv[3]);
      if (!dovecart::ParseVersion(statement.version) || statement.version == "0") {
        std::cerr << "signrelease: " << argv[3] << " has no version record\n";
        return 1;
      }
      const std::string signature = dovecart::SignReleaseStatement(statement, key);
      const std::string out = argc == 5 ? argv[4] : std::string(argv[3]) + ".sig";
      if (!WriteFile(out, signature)) {
        std::cerr << "signrelease: cannot write " << out << "\n";
        return 1;
      }
      std::cout << "signed " << argv[3] << ": program " << statement.program << ", version "
                << statement.version << ", " << statement.size << " bytes\n";
      return 0;
    }
    if (command == "stamp" && argc == 5) {
      std::string bytes;
      const auto version = dovecart::ParseVersion(argv[4]);
      if (!version) return Usage();
      if (!ReadFile(argv[2], bytes)) {
        std::cerr << "signrelease: cannot read " << argv[2] << "\n";
        return 1;
      }
      if (!dovecart::StampVersionRecord(bytes, static_cast<std::uint16_t>((*version)[0]),
                                        static_cast<std::uint16_t>((*version)[1]),
                                        static_cast<std::uint16_t>((*version)[2]),
                                        static_cast<std::uint16_t>((*version)[3]))) {
        std::cerr << "signrelease: " << argv[2] << " holds no single version record\n";
        return 1;
      }
      if (!WriteFile(argv[3], bytes)) {
        std::cerr << "signrelease: cannot write " << argv[3] << "\n";
        return 1;
      }
      std::filesystem::permissions(argv[3], std::filesystem::status(argv[2]).permissions());
      return 0;
    }
  } catch (const std::exception& e) {
    std::cerr << "signrelease: " << e.what() << "\n";
    return 1;
  }
  return Usage();
}
