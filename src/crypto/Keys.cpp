/*
 * Keeps the key material that opens the database: four random symbol pieces and the database
 * password sealed with them. SystemKeyText joins and decodes the pieces into the DES key text.
 * That key seals and unseals the database password, and prefixes the per-user key used for account
 * passwords. Setup runs GenerateDbPassword, GenerateKeyMaterial and WriteKeyFile; later runs read
 * the file with ReadKeyFile and unseal the password with DbPassword.
 */
#include "crypto/Keys.h"

#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "common/Encode64.h"
#include "common/Gbk.h"
#include "common/Text.h"
#include "crypto/Des.h"

namespace dovecart {
namespace {

// A field's name in the file, its exact symbol count and the KeyMaterial member it fills; reading,
// checking, writing and generating all walk kFields.
struct Field {
  const char* name;
  size_t length;
  std::string KeyMaterial::*member;
};

// The file's fields, in the order they are written and joined.
const std::array<Field, 5> kFields = {{{"piece1", 10, &KeyMaterial::piece1},
                                       {"piece2", 5, &KeyMaterial::piece2},
                                       {"piece3", 6, &KeyMaterial::piece3},
                                       {"piece4", 10, &KeyMaterial::piece4},
                                       {"sealed", 32, &KeyMaterial::sealedDbPassword}}};

// 17 to 24 bytes NUL-pad to exactly three 8-byte DES blocks, so the sealed ciphertext is always 24
// bytes.
constexpr size_t kMinDbPassword = 17;
constexpr size_t kMaxDbPassword = 24;

std::filesystem::path PathFromUtf8(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

bool IsSymbol(char c) {
  for (int i = 0; i < 64; ++i) {
    if (kEncode64Alphabet[i] == c) return true;
  }
  return false;
}

// What is wrong with a field's value, or empty when it is fine. Never quotes the value: it is
// secret.
std::string CheckValue(const Field& field, const std::string& value) {
  if (value.size() != field.length) {
    return std::string(field.name) + " has " + std::to_string(value.size()) +
           " characters, expected " + std::to_string(field.length);
  }
  for (size_t i = 0; i < value.size(); ++i) {
    if (!IsSymbol(value[i])) {
      return std::string(field.name) + " has a character outside the alphabet at position " +
             std::to_string(i + 1);
    }
  }
  return {};
}

std::string RandomSymbols(size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out.push_back(kEncode64Alphabet[QRandomGenerator::system()->bounded(64)]);
  }
  return out;
}

// GBK -> UTF-8 that never fails: a byte that starts no valid GBK character becomes U+FFFD.
std::string GbkToUtf8Lossy(std::string_view gbk) {
  // The whole text is tried first. Only on failure is it walked byte by byte: ASCII passes
  // through, any other byte tries a two-byte character and then a one-byte one, and only if both
  // fail does it become U+FFFD and the walk move one byte on.
  try {
    return GbkToUtf8(gbk);
  } catch (const GbkError&) {
  }
  std::string out;
  size_t i = 0;
  while (i < gbk.size()) {
    auto byte = static_cast<unsigned char>(gbk[i]);
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
      ++i;
      continue;
    }
    bool done = false;
    for (size_t width : {size_t{2}, size_t{1}}) {
      if (i + width > gbk.size()) continue;
      try {
        out += GbkToUtf8(gbk.substr(i, width));
        i += width;
        done = true;
        break;
      } catch (const GbkError&) {
      }
    }
    if (!done) {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace

// Lines starting with '#' and blank lines are skipped, and a CR before LF is dropped. The value is
// everything after the first '=', untrimmed, so "piece1= x" fails its length check. Each name must
// appear exactly once, and all five must be present.
KeyMaterial ReadKeyText(std::string_view text, const std::string& where) {
  KeyMaterial keys;
  std::array<bool, kFields.size()> seen{};
  int lineNumber = 0;
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      throw KeyFileError(where + "line " + std::to_string(lineNumber) + " is not name=value");
    }
    const std::string_view name = line.substr(0, eq);
    size_t index = 0;
    while (index < kFields.size() && name != kFields[index].name) ++index;
    if (index == kFields.size()) {
      throw KeyFileError(where + "line " + std::to_string(lineNumber) + " has an unknown name");
    }
    if (seen[index]) throw KeyFileError(where + std::string(name) + " is given twice");
    seen[index] = true;
    std::string value(line.substr(eq + 1));
    if (std::string problem = CheckValue(kFields[index], value); !problem.empty()) {
      throw KeyFileError(where + problem);
    }
    keys.*kFields[index].member = std::move(value);
  }
  for (size_t i = 0; i < kFields.size(); ++i) {
    if (!seen[i]) throw KeyFileError(where + kFields[i].name + " is missing");
  }
  return keys;
}

KeyMaterial ReadKeyFile(const std::string& path) {
  const std::string where = "key file " + path + ": ";
  // The path is UTF-8, so it goes through u8string to be taken as UTF-8 rather than in the narrow
  // locale encoding.
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) throw KeyFileError(where + "cannot be read");
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw KeyFileError(where + "cannot be read");
  return ReadKeyText(text, where);
}

void WriteKeyFile(const std::string& path, const KeyMaterial& keys) {
  const std::string where = "key file " + path + ": ";
  // Every field is checked before the disk is touched, so bad material never replaces a good file.
  for (const Field& field : kFields) {
    if (std::string problem = CheckValue(field, keys.*field.member); !problem.empty()) {
      throw KeyFileError(where + problem);
    }
  }
  std::ostringstream text;
  text << "# Key material of this build. Keep it private: it opens the database.\n";
  for (const Field& field : kFields) text << field.name << '=' << keys.*field.member << '\n';
  const std::string bytes = text.str();

  // The file is created owner-only, so the key is never readable by others, not even briefly,
  // and it replaces the old file in one rename.
  const QString target = QString::fromStdString(path);
  const QString temporary = target + QStringLiteral(".tmp~");
  // A leftover temporary is removed first because NewOnly refuses to open an existing file.
  QFile::remove(temporary);
  QFile file(temporary);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    throw KeyFileError(where + "cannot be written (" + file.errorString().toStdString() + ")");
  }
  // The write counts only if every byte went out and the flush succeeded. On any failure the
  // temporary is removed and the old key file stays as it was.
  const bool written = file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
                           static_cast<qint64>(bytes.size()) &&
                       file.flush();
  file.close();
  std::error_code ec;
  if (written)
    std::filesystem::rename(PathFromUtf8(temporary.toStdString()), PathFromUtf8(path), ec);
  if (!written || ec) {
    QFile::remove(temporary);
    throw KeyFileError(where + "cannot be written" + (ec ? " (" + ec.message() + ")" : ""));
  }
  QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The four pieces are random alphabet symbols and must be set before sealing, because the database
// password is enciphered with the key text built from them.
KeyMaterial GenerateKeyMaterial(std::string_view dbPassword) {
  if (dbPassword.size() < kMinDbPassword || dbPassword.size() > kMaxDbPassword) {
    throw std::invalid_argument("the database password must be 17 to 24 bytes long");
  }
  KeyMaterial keys;
  for (const Field& field : kFields) {
    if (field.member != &KeyMaterial::sealedDbPassword) {
      keys.*field.member = RandomSymbols(field.length);
    }
  }
  keys.sealedDbPassword = Encode64(DesEncipher(dbPassword, SystemKeyText(keys)));
  return keys;
}

std::string GenerateDbPassword() {
  // Printable ASCII without blanks, quotes and backslash: nothing that needs escaping anywhere.
  static constexpr std::string_view kChars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&()*+,-./:;<=>?@[]^_`{|}~";
  QRandomGenerator* random = QRandomGenerator::system();
  // bounded(8) gives 0 to 7, so the length is 17 to 24, the range GenerateKeyMaterial accepts.
  const auto length =
      kMinDbPassword + random->bounded(static_cast<quint32>(kMaxDbPassword - kMinDbPassword + 1));
  std::string password;
  for (size_t i = 0; i < length; ++i) {
    password.push_back(kChars[random->bounded(static_cast<quint32>(kChars.size()))]);
  }
  return password;
}

std::string SystemKeyText(const KeyMaterial& keys) {
  // The four pieces are joined in field order, 31 symbols, then decoded. The result keys the
  // database password and starts every account key.
  return Decode64(keys.piece1 + keys.piece2 + keys.piece3 + keys.piece4);
}

std::string DbPassword(const KeyMaterial& keys) {
  return DesDecipher(Decode64(keys.sealedDbPassword), SystemKeyText(keys));
}

std::string AccountKeyText(const KeyMaterial& keys, std::string_view userNameUtf8) {
  const std::string_view name = TrimView(userNameUtf8);
  // Only the first 8 bytes of the key text reach the cipher, so a name GBK cannot hold is taken
  // as its UTF-8 bytes rather than failing: the stored passwords are the same either way.
  std::string nameBytes;
  try {
    nameBytes = Utf8ToGbk(name);
  } catch (const GbkError&) {
    nameBytes = std::string(name);
  }
  // The name is trimmed first, so surrounding blanks give the same key, and the sealed password
  // ends the key text.
  return SystemKeyText(keys) + Encode64(nameBytes) + keys.sealedDbPassword;
}

std::string EncipherAccountPassword(const KeyMaterial& keys, std::string_view userNameUtf8,
                                    std::string_view passwordUtf8) {
  // The password is converted strictly, so one that GBK cannot hold fails with the converter's
  // error. DecipherAccountPassword instead falls back to lossy text, so a stored value always
  // yields some text.
  return Encode64(DesEncipher(Utf8ToGbk(passwordUtf8), AccountKeyText(keys, userNameUtf8)));
}

std::string DecipherAccountPassword(const KeyMaterial& keys, std::string_view userNameUtf8,
                                    std::string_view storedText) {
  return GbkToUtf8Lossy(DesDecipher(Decode64(storedText), AccountKeyText(keys, userNameUtf8)));
}

}  // namespace dovecart
