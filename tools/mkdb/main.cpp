// mkdb: writes the delivered database TBData/TBDataPX.db and its key file TBData/TBDataPX.key
// below a program folder.

#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "store/DataStore.h"
#include "store/Schema.h"
#include "store/Version.h"

namespace {

void Usage(std::ostream& out) {
  out << "mkdb " << dovecart::GetVersionText() << "\n"
      << "usage: mkdb <folder> [--force] [--appkey-a KEY --secret-a SECRET"
         " --appkey-b KEY --secret-b SECRET]\n"
         "Writes <folder>/TBData/TBDataPX.db and TBDataPX.key with fresh key material.\n"
         "  --force       replace an existing database (its data is lost)\n"
         "  --appkey-a, --secret-a, --appkey-b, --secret-b\n"
         "                the open-platform credential pairs (key: 8 digits, secret: 32\n"
         "                lower-case hex digits); demo pairs when not given\n";
}

bool AllOf(std::string_view text, std::string_view allowed) {
  return text.find_first_not_of(allowed) == std::string_view::npos;
}

bool ValidKey(std::string_view key) {
  return key.size() == 8 && AllOf(key, "0123456789");
}
bool ValidSecret(std::string_view secret) {
  return secret.size() == 32 && AllOf(secret, "0123456789abcdef");
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  bool force = false;
  dovecart::ApiCredentials credentials = dovecart::DemoApiCredentials();
  struct Option {
    const char* name;
    std::string* target;
    bool (*valid)(std::string_view);
  } options[] = {{"--appkey-a", &credentials.appKeyA, ValidKey},
                 {"--secret-a", &credentials.appSecretA, ValidSecret},
                 {"--appkey-b", &credentials.appKeyB, ValidKey},
                 {"--secret-b", &credentials.appSecretB, ValidSecret}};

  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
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
    bool matched = false;
    for (const Option& option : options) {
      if (arg != option.name) continue;
      matched = true;
      if (i + 1 >= argc) {
        std::cerr << "mkdb: " << option.name << " needs a value\n";
        return 2;
      }
      std::string_view value = argv[++i];
      if (!option.valid(value)) {
        std::cerr << "mkdb: " << option.name << " has a value of the wrong form\n";
        return 2;
      }
      *option.target = std::string(value);
    }
    if (matched) continue;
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

  std::string dbPath = dovecart::DatabasePath(folder);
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
