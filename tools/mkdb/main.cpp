// mkdb: writes the delivered database TBData/TBDataPX.db and its key file TBData/TBDataPX.key
// below a program folder.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "store/DataStore.h"
#include "store/Schema.h"
#include "store/Version.h"

namespace {

// Writes to the stream it is given: stdout for --help and stderr alongside an error.
void Usage(std::ostream& out) {
  out << "mkdb " << dovecart::GetVersionText() << "\n"
      << "usage: mkdb <folder> [--force] [--credentials FILE]\n"
         "Writes <folder>/TBData/TBDataPX.db and TBDataPX.key with fresh key material.\n"
         "  --force              replace an existing database (its data is lost)\n"
         "  --credentials FILE   the open-platform credential pairs, one \"name=value\" a line:\n"
         "                       appkey-a, secret-a, appkey-b, secret-b (key: 8 digits, secret:\n"
         "                       32 lower-case hex digits)\n"
         "The pairs may instead come from the environment (DOVECART_APPKEY_A, DOVECART_SECRET_A,\n"
         "DOVECART_APPKEY_B, DOVECART_SECRET_B); never from the command line, where other users\n"
         "could read them. Without them the pairs stay empty.\n";
}

// True also for empty text, since no character falls outside `allowed`.
bool AllOf(std::string_view text, std::string_view allowed) {
  return text.find_first_not_of(allowed) == std::string_view::npos;
}

// Exactly 8 decimal digits, for example "12345678".
bool ValidKey(std::string_view key) {
  return key.size() == 8 && AllOf(key, "0123456789");
}
// Exactly 32 hex digits in lower case only; an upper-case "A" fails.
bool ValidSecret(std::string_view secret) {
  return secret.size() == 32 && AllOf(secret, "0123456789abcdef");
}

// Ties a file name, an environment name, the target member and its format check together, so
// reading and validation both walk the one table.
struct Field {
  const char* fileName;
  const char* environmentName;
  std::string dovecart::ApiCredentials::*member;
  bool (*valid)(std::string_view);
};
constexpr Field kFields[] = {
    {"appkey-a", "DOVECART_APPKEY_A", &dovecart::ApiCredentials::appKeyA, ValidKey},
    {"secret-a", "DOVECART_SECRET_A", &dovecart::ApiCredentials::appSecretA, ValidSecret},
    {"appkey-b", "DOVECART_APPKEY_B", &dovecart::ApiCredentials::appKeyB, ValidKey},
    {"secret-b", "DOVECART_SECRET_B", &dovecart::ApiCredentials::appSecretB, ValidSecret},
};

// Returns an empty string when the text is all blanks.
std::string Trimmed(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

// Reads "name=value" lines; blank lines and lines starting with "#" are skipped.
bool ReadCredentialFile(const std::string& path, dovecart::ApiCredentials& credentials) {
  // The bytes are taken as UTF-8 through u8string, so a non-ASCII path names the same file on
  // every platform.
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())));
  if (!in) {
    std::cerr << "mkdb: cannot read " << path << "\n";
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    const std::string text = Trimmed(line);
    if (text.empty() || text.front() == '#') continue;
    const auto eq = text.find('=');
    // Without '=', substr(0, npos) yields the whole line as the name, and the `eq` test below
    // keeps `field` null, so the line is reported as unexpected.
    const std::string name = Trimmed(std::string_view(text).substr(0, eq));
    const Field* field = nullptr;
    // The loop does not break early, but the file names are distinct, so at most one entry
    // matches.
    for (const Field& f : kFields) {
      if (eq != std::string::npos && name == f.fileName) field = &f;
    }
    if (!field) {
      std::cerr << "mkdb: " << path << ": unexpected line \"" << name << "\"\n";
      return false;
    }
    // The value is trimmed, so "secret-a = abc " stores "abc". A repeated name overwrites the
    // earlier one, and an empty value clears the member.
    credentials.*(field->member) = Trimmed(std::string_view(text).substr(eq + 1));
  }
  return true;
}

// Each variable that is set replaces the member; unset ones leave it alone.
void ReadCredentialEnvironment(dovecart::ApiCredentials& credentials) {
  for (const Field& f : kFields) {
    if (const char* value = std::getenv(f.environmentName)) credentials.*(f.member) = value;
  }
}

// Each pair is either empty or a key and a secret of the right form.
bool ValidCredentials(const dovecart::ApiCredentials& credentials) {
  // Every field is checked before returning, so all faulty ones are reported, not just the first.
  bool ok = true;
  for (const Field& f : kFields) {
    const std::string& value = credentials.*(f.member);
    // Empty values skip the format check; whether a pair is complete is checked below.
    if (!value.empty() && !f.valid(value)) {
      std::cerr << "mkdb: " << f.fileName << " has a value of the wrong form\n";
      ok = false;
    }
  }
  // A key and its secret must both be set or both be empty; for example, appkey-a without secret-a
  // fails.
  if (credentials.appKeyA.empty() != credentials.appSecretA.empty() ||
      credentials.appKeyB.empty() != credentials.appSecretB.empty()) {
    std::cerr << "mkdb: a credential pair needs both its key and its secret\n";
    ok = false;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  std::string credentialFile;
  bool force = false;

  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // --help and --version exit at once, whatever else is on the command line.
    if (arg == "--help" || arg == "-h") {
      Usage(std::cout);
      return 0;
    }
    if (arg == "--version") {
      std::cout << dovecart::GetVersionText() << "\n";
      return 0;
    }
    if (arg == "--force") {
      force = true;
      continue;
    }
    if (arg == "--credentials") {
      if (i + 1 >= argc) {
        std::cerr << "mkdb: --credentials needs a file\n";
        return 2;
      }
      credentialFile = argv[++i];
      continue;
    }
    // An unknown option or a second folder is rejected, so exactly one positional folder is
    // accepted.
    if (arg.starts_with("-") || !folder.empty()) {
      std::cerr << "mkdb: unexpected argument " << arg << "\n";
      Usage(std::cerr);
      return 2;
    }
    folder = std::string(arg);
  }
  if (folder.empty()) {
    Usage(std::cerr);
    return 2;
  }

  dovecart::ApiCredentials credentials;
  // The environment is read first and the file second, so a name given in both takes the file's
  // value.
  ReadCredentialEnvironment(credentials);
  if (!credentialFile.empty() && !ReadCredentialFile(credentialFile, credentials)) return 2;
  if (!ValidCredentials(credentials)) return 2;

  std::string dbPath = dovecart::DatabasePath(folder);
  // Checked before MakeDataStore so an existing database is never overwritten without --force;
  // `force` is also passed on to MakeDataStore.
  if (!force && std::filesystem::exists(std::u8string(dbPath.begin(), dbPath.end()))) {
    std::cerr << "mkdb: " << dbPath
              << " already exists and was left untouched; use --force to replace it\n";
    return 1;
  }
  try {
    dovecart::MakeDataStore(folder, credentials, force);
  } catch (const dovecart::DbError& e) {
    std::cerr << "mkdb: " << e.what() << "\n";
    return 1;
  }
  std::cout << "mkdb: wrote " << dbPath << " and " << dovecart::KeyFilePath(folder) << "\n";
  return 0;
}
