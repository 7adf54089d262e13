// signrelease: makes the release key pair and signs release files (Ed25519).
//   signrelease keygen PRIVATE_KEY PUBLIC_KEY   writes a new pair; the private key is readable by
//                                              its owner only and never belongs in the sources
//   signrelease sign PRIVATE_KEY FILE [SIG]     writes FILE's detached signature to SIG
//                                              (default FILE.sig)
// The public key is delivered as TBData/release.pub beside the programs.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "store/OwnerOnly.h"
#include "updater/ReleaseSignature.h"

namespace {

int Usage() {
  std::cerr << "usage: signrelease keygen PRIVATE_KEY PUBLIC_KEY\n"
               "       signrelease sign PRIVATE_KEY FILE [SIGNATURE]\n";
  return 2;
}

bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

bool WriteFile(const std::string& path, const std::string& bytes, bool ownerOnly) {
  // Restricted before the secret goes in, so it is never readable by others.
  {
    std::ofstream touch(path, std::ios::binary | std::ios::trunc);
    if (!touch) return false;
  }
  if (ownerOnly && !dovecart::RestrictFileToOwner(path)) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  try {
    if (command == "keygen" && argc == 4) {
      if (std::filesystem::exists(argv[2])) {
        std::cerr << "signrelease: " << argv[2] << " exists; not replaced\n";
        return 1;
      }
      const dovecart::ReleaseKeyPair pair = dovecart::MakeReleaseKeyPair();
      if (!WriteFile(argv[2], pair.privatePem, true) ||
          !WriteFile(argv[3], pair.publicPem, false)) {
        std::cerr << "signrelease: cannot write the key files\n";
        return 1;
      }
      return 0;
    }
    if (command == "sign" && (argc == 4 || argc == 5)) {
      std::string key, file;
      if (!ReadFile(argv[2], key) || !ReadFile(argv[3], file)) {
        std::cerr << "signrelease: cannot read " << argv[2] << " or " << argv[3] << "\n";
        return 1;
      }
      const std::string signature = dovecart::SignRelease(file, key);
      const std::string out = argc == 5 ? argv[4] : std::string(argv[3]) + ".sig";
      if (!WriteFile(out, signature, false)) {
        std::cerr << "signrelease: cannot write " << out << "\n";
        return 1;
      }
      return 0;
    }
  } catch (const std::exception& e) {
    std::cerr << "signrelease: " << e.what() << "\n";
    return 1;
  }
  return Usage();
}
