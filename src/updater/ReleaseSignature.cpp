/*
 * Signs and verifies releases with Ed25519 through OpenSSL, and writes and reads the signed text
 * statement that names a release's program, version, size and SHA-256 digest. Keys travel as PEM
 * text read through memory BIOs, and every OpenSSL object sits in an Owned pointer, so a throw or
 * early return frees it. SignReleaseStatement checks the fields, renders them in one fixed order
 * and appends the hex signature of those lines. VerifyReleaseStatement cuts the same lines off the
 * front in the same order, verifies the signature over exactly the bytes before the signature
 * line, and only then rebuilds the statement.
 */
#include "updater/ReleaseSignature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <charconv>
#include <limits>
#include <memory>
#include <stdexcept>

namespace dovecart {

namespace {

// One overload per OpenSSL type, so a single deleter serves Owned<T> for all four kinds.
struct Free {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  void operator()(BIO* bio) const { BIO_free(bio); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

Owned<BIO> ReadBio(std::string_view text) {
  // The memory BIO reads the view's bytes in place, so the text must outlive the BIO; each caller
  // keeps both within one function.
  return Owned<BIO>(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  // The buffer is not NUL-terminated, which is why the string is built from pointer and length.
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

bool IsEd25519(EVP_PKEY* key) {
  return key != nullptr && EVP_PKEY_base_id(key) == EVP_PKEY_ED25519;
}

constexpr std::string_view kStatementHeader = "dovecart-release 2\n";

// Each byte gives two digits, high nibble first: 0x3c becomes "3c".
std::string Hex(const unsigned char* bytes, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0F];
  }
  return text;
}

// Only lower-case digits pass, so a digest or signature has a single spelling and compares as
// plain text with what Hex produces.
bool IsLowerHex(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Expects text that already passed IsLowerHex; "a1" gives 10 * 16 + 1 = 161.
std::string FromHex(std::string_view text) {
  auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string bytes(text.size() / 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(value(text[2 * i]) * 16 + value(text[2 * i + 1]));
  return bytes;
}

// A decimal number without sign or leading zeros, at most `max`.
std::optional<std::uint64_t> Number(std::string_view text, std::uint64_t max) {
  // "0" passes but "07" does not, so each number has one written form.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars fails on values beyond uint64, and the end check refuses trailing characters such
  // as "12x".
  if (error != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

// One form only, so that one version has one signed text.
bool IsVersion(std::string_view text) {
  // The first three parts end at a dot and the fourth runs to the end: "1.2.3" fails at the third
  // part for lack of a dot, and in "1.2.3.4.5" the last part "4.5" is not a number.
  for (int part = 0; part < 4; ++part) {
    const std::size_t end = part < 3 ? text.find('.') : text.size();
    if (end == std::string_view::npos || !Number(text.substr(0, end), 0xFFFF)) return false;
    text.remove_prefix(part < 3 ? end + 1 : end);
  }
  return true;
}

// Cuts the next line (without its "\n") off the front of `text` when it starts with `key` and a
// blank; nothing when the line is missing or has another key.
std::optional<std::string_view> Field(std::string_view& text, std::string_view key) {
  const std::size_t end = text.find('\n');
  // On a refusal `text` is left as it was, so every later Field call sees the same line and is
  // refused too.
  if (end == std::string_view::npos || text.substr(0, key.size()) != key ||
      text.size() <= key.size() || text[key.size()] != ' ')
    return std::nullopt;
  const std::string_view value = text.substr(key.size() + 1, end - key.size() - 1);
  text.remove_prefix(end + 1);
  return value;
}

// Must give the same bytes that VerifyReleaseStatement slices off a file: the same header, keys,
// order and "\n" endings.
std::string StatementText(const ReleaseStatement& s) {
  return std::string(kStatementHeader) + "program " + s.program + "\nversion " + s.version +
         "\nsize " + std::to_string(s.size) + "\nsha256 " + s.sha256 + "\n";
}

}  // namespace

bool IsReleaseProgramName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

ReleaseKeyPair MakeReleaseKeyPair() {
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_keygen(ctx.get(), &raw) <= 0)
    throw std::runtime_error("cannot make an Ed25519 key pair");
  Owned<EVP_PKEY> key(raw);
  Owned<BIO> priv(BIO_new(BIO_s_mem()));
  Owned<BIO> pub(BIO_new(BIO_s_mem()));
  // The private key is written without a cipher or passphrase.
  if (!PEM_write_bio_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
      !PEM_write_bio_PUBKEY(pub.get(), key.get()))
    throw std::runtime_error("cannot write the key pair");
  return {BioText(priv.get()), BioText(pub.get())};
}

std::string SignRelease(std::string_view data, std::string_view privatePem) {
  Owned<BIO> bio = ReadBio(privatePem);
  Owned<EVP_PKEY> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!IsEd25519(key.get())) throw std::runtime_error("not an Ed25519 private key");
  Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  std::size_t size = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  // Ed25519 signs in one shot with no digest named; the first call with a null buffer only reports
  // the signature's size.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) <= 0 ||
      EVP_DigestSign(ctx.get(), nullptr, &size, bytes, data.size()) <= 0)
    throw std::runtime_error("cannot sign");
  std::string signature(size, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size, bytes,
                     data.size()) <= 0)
    throw std::runtime_error("cannot sign");
  // Trims to the length the second call reported.
  signature.resize(size);
  return signature;
}

bool VerifyRelease(std::string_view data, std::string_view signature, std::string_view publicPem) {
  if (signature.empty() || publicPem.empty()) return false;
  Owned<BIO> bio = ReadBio(publicPem);
  Owned<EVP_PKEY> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!IsEd25519(key.get())) return false;
  Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) <= 0)
    return false;
  // Only 1 means a valid signature; zero and negative results both give false.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                          data.size()) == 1;
}

// Keeps the OpenSSL context out of the header; the destructor is defaulted where State is
// complete.
struct Sha256::State {
  Owned<EVP_MD_CTX> ctx{EVP_MD_CTX_new()};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (!state_->ctx || EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr) <= 0)
    throw std::runtime_error("cannot start SHA-256");
}

Sha256::~Sha256() = default;

void Sha256::Add(const char* data, std::size_t size) {
  // An empty piece adds nothing to the digest, so it is skipped.
  if (size > 0) EVP_DigestUpdate(state_->ctx.get(), data, size);
}

std::string Sha256::FinishHex() {
  // SHA-256 fills 32 of these bytes, which FinishHex turns into 64 digits.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(state_->ctx.get(), digest, &size) <= 0)
    throw std::runtime_error("cannot finish SHA-256");
  return Hex(digest, size);
}

std::string Sha256Hex(std::string_view data) {
  Sha256 digest;
  digest.Add(data.data(), data.size());
  return digest.FinishHex();
}

std::string SignReleaseStatement(const ReleaseStatement& statement, std::string_view privatePem) {
  // The checks match those of VerifyReleaseStatement, so any statement signed here reads back; a
  // negative size is refused.
  if (!IsReleaseProgramName(statement.program) || !IsVersion(statement.version) ||
      statement.size < 0 || !IsLowerHex(statement.sha256, 64))
    throw std::invalid_argument("not a well-formed release statement");
  const std::string text = StatementText(statement);
  const std::string signature = SignRelease(text, privatePem);
  // A 64-byte Ed25519 signature becomes the 128 digits VerifyReleaseStatement requires.
  return text + "signature " +
         Hex(reinterpret_cast<const unsigned char*>(signature.data()), signature.size()) + "\n";
}

std::optional<ReleaseStatement> VerifyReleaseStatement(std::string_view file,
                                                       std::string_view publicPem) {
  // A header with any other number, including the earlier form 1, is refused.
  if (file.substr(0, kStatementHeader.size()) != kStatementHeader) return std::nullopt;
  std::string_view rest = file.substr(kStatementHeader.size());
  const auto program = Field(rest, "program");
  const auto version = Field(rest, "version");
  const auto size = Field(rest, "size");
  const auto sha256 = Field(rest, "sha256");
  // Taken before the signature line is cut, so it covers the header and the four field lines with
  // their line ends.
  const std::string_view signedText = file.substr(0, file.size() - rest.size());
  const auto signature = Field(rest, "signature");
  // A non-empty rest means bytes after the signature line, which are refused.
  if (!program || !version || !size || !sha256 || !signature || !rest.empty() ||
      !IsReleaseProgramName(*program) || !IsVersion(*version) || !IsLowerHex(*sha256, 64) ||
      !IsLowerHex(*signature, 128))
    return std::nullopt;
  // The bound keeps the size within int64, so the cast below keeps its value; "0" passes here.
  const auto length = Number(*size, std::numeric_limits<std::int64_t>::max());
  if (!length || !VerifyRelease(signedText, FromHex(*signature), publicPem)) return std::nullopt;
  // The fields follow ReleaseStatement's member order: version, size, digest, program.
  return ReleaseStatement{std::string(*version), static_cast<std::int64_t>(*length),
                          std::string(*sha256), std::string(*program)};
}

}  // namespace dovecart
