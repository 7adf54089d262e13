#pragma once

#include <string>
#include <string_view>

namespace dovecart {

// Ed25519 signatures of release files: a detached 64-byte signature of the file's bytes,
// checked against a public key in PEM form (TBData/release.pub beside the program).

struct ReleaseKeyPair {
  std::string privatePem;  // PKCS#8 "PRIVATE KEY"; never stored with the sources
  std::string publicPem;   // "PUBLIC KEY"
};

// A new key pair; throws std::runtime_error when the library cannot make one.
ReleaseKeyPair MakeReleaseKeyPair();

// The signature of `data`; throws std::runtime_error for a key that is not an Ed25519 private key.
std::string SignRelease(std::string_view data, std::string_view privatePem);

// True exactly when `signature` is a valid signature of `data` under the Ed25519 public key.
// An unreadable key, a key of another kind or an empty signature gives false.
bool VerifyRelease(std::string_view data, std::string_view signature, std::string_view publicPem);

}  // namespace dovecart
