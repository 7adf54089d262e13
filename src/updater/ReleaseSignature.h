#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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

// SHA-256 over bytes given piece by piece (a download as it arrives).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Add(const char* data, std::size_t size);
  // 64 lower-case hexadecimal digits; the object is spent afterwards.
  std::string FinishHex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string Sha256Hex(std::string_view data);

// What a release's ".sig" file states: which program it is, which version, how long it is and
// its digest. The signature covers these together, so a host can neither pass off an older
// signed program as a newer one, nor another signed program (Update) as the main program, nor
// change the bytes. The file is text:
//   dovecart-release 2
//   program Dovecart
//   version 1.2.3.5
//   size 409600
//   sha256 <64 lower-case hex digits>
//   signature <128 lower-case hex digits: Ed25519 over the five lines above, line ends included>
// Statements of the earlier form ("dovecart-release 1", without the program) are refused: they
// do not say which program they are.
struct ReleaseStatement {
  std::string version;  // four dotted numbers of 0..65535, no leading zeros
  std::int64_t size = 0;
  std::string sha256;                // lower-case hex
  std::string program = "Dovecart";  // the program's name without ".exe"
};

// Whether `name` can stand as a program's name in a statement: 1 to 64 letters, digits, '.', '_'
// and '-', not starting with '.'.
bool IsReleaseProgramName(std::string_view name);

// The whole ".sig" file for `statement`; throws std::invalid_argument for a statement that is
// not well formed and std::runtime_error for a key that is not an Ed25519 private key.
std::string SignReleaseStatement(const ReleaseStatement& statement, std::string_view privatePem);

// The statement of a ".sig" file when it is exactly in the form above and its signature verifies
// under the public key; nothing otherwise (any other form, a raw signature of earlier releases,
// another key).
std::optional<ReleaseStatement> VerifyReleaseStatement(std::string_view file,
                                                       std::string_view publicPem);

}  // namespace dovecart
