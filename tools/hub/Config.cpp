#include "Config.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "Release.h"

namespace hub {
namespace fs = std::filesystem;

namespace {

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool ReadNumber(const std::string& text, long long low, long long high, long long& out) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || p != end || text.empty() || value < low || value > high) return false;
  out = value;
  return true;
}

}  // namespace

bool SplitGatewayAddress(const std::string& address, GatewayAddress& out) {
  static const std::regex form(
      R"(^(https?://[A-Za-z0-9.\-]+|https?://\[[0-9A-Fa-f:.]+\])(:[0-9]{1,5})?(/[^\s]*)?$)");
  std::smatch m;
  if (!std::regex_match(address, m, form)) return false;
  out.schemeHostPort = m[1].str() + m[2].str();
  out.path = m[3].matched ? m[3].str() : "/";
  return true;
}

ConfigResult ParseConfig(const std::string& text, const std::string& name,
                         const std::string& folder) {
  ConfigResult result;
  HubConfig& c = result.config;
  auto error = [&](int line, const std::string& what) {
    result.errors.push_back(name + (line > 0 ? ":" + std::to_string(line) : "") + ": " + what);
  };
  auto resolve = [&](const std::string& p) {
    const fs::path path(p);
    return (path.is_absolute() ? path : fs::path(folder) / path).lexically_normal().string();
  };

  std::map<std::string, int> seen;  // key -> line
  std::istringstream in(text);
  std::string raw;
  for (int line = 1; std::getline(in, raw); ++line) {
    const std::string content = Trim(raw);
    if (content.empty() || content[0] == '#') continue;
    const auto eq = content.find('=');
    if (eq == std::string::npos) {
      error(line, "expected key = value, got \"" + content + "\"");
      continue;
    }
    const std::string key = Trim(content.substr(0, eq));
    const std::string value = Trim(content.substr(eq + 1));
    if (const auto before = seen.find(key); before != seen.end()) {
      error(line, "\"" + key + "\" is already set on line " + std::to_string(before->second));
      continue;
    }
    seen[key] = line;
    long long number = 0;
    if (key == "listen") {
      // host:port, [v6]:port
      static const std::regex form(R"(^(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.\-]+):([0-9]+)$)");
      std::smatch m;
      if (!std::regex_match(value, m, form) || !ReadNumber(m[2].str(), 0, 65535, number)) {
        error(line, "listen must be host:port with a port of 0..65535, got \"" + value + "\"");
        continue;
      }
      std::string host = m[1].str();
      if (host.front() == '[') host = host.substr(1, host.size() - 2);
      c.listenHost = host;
      c.port = static_cast<int>(number);
    } else if (key == "gateway") {
      GatewayAddress parts;
      if (!SplitGatewayAddress(value, parts)) {
        error(line, "gateway must be an http:// or https:// address, got \"" + value + "\"");
        continue;
      }
      c.gateway = value;
    } else if (key == "gateway_timeout_ms") {
      // The client gives up after 3500 ms; our error answer must reach it before that.
      if (!ReadNumber(value, 100, 3400, number)) {
        error(line, "gateway_timeout_ms must be a number of 100..3400, got \"" + value + "\"");
        continue;
      }
      c.gatewayTimeoutMs = static_cast<int>(number);
    } else if (key == "monthly_allowance") {
      if (!ReadNumber(value, 0, 1'000'000'000'000LL, number)) {
        error(line, "monthly_allowance must be a whole number of 0 or more, got \"" + value + "\"");
        continue;
      }
      c.monthlyAllowance = number;
    } else if (key == "threads") {
      if (!ReadNumber(value, 1, 1024, number)) {
        error(line, "threads must be a number of 1..1024, got \"" + value + "\"");
        continue;
      }
      c.threads = static_cast<int>(number);
    } else if (key == "counter_db") {
      c.counterDb = value.empty() ? "" : resolve(value);
    } else if (key == "release_folder") {
      c.releaseFolder = value.empty() ? "" : resolve(value);
    } else if (key == "tips_file") {
      c.tipsFile = value.empty() ? "" : resolve(value);
    } else if (key == "gateway_ca_file") {
      c.gatewayCaFile = value.empty() ? "" : resolve(value);
    } else if (key == "tls_cert") {
      c.tlsCert = value.empty() ? "" : resolve(value);
    } else if (key == "tls_key") {
      c.tlsKey = value.empty() ? "" : resolve(value);
    } else if (key == "log_file") {
      c.logFile = value.empty() ? "" : resolve(value);
    } else {
      error(line, "unknown key \"" + key + "\"");
    }
  }

  // Keys without which the hub cannot serve. A bad value was reported where it stood.
  const struct {
    const char* key;
    bool empty;
  } required[] = {{"gateway", c.gateway.empty()},
                  {"monthly_allowance", false},
                  {"counter_db", c.counterDb.empty()},
                  {"release_folder", c.releaseFolder.empty()},
                  {"tips_file", c.tipsFile.empty()}};
  for (const auto& r : required) {
    const auto where = seen.find(r.key);
    if (where == seen.end())
      error(0, std::string("\"") + r.key + "\" is missing");
    else if (r.empty && r.key != std::string("gateway"))
      error(where->second, std::string("\"") + r.key + "\" is empty");
  }

  // What the values name must be there now, not at the first request.
  std::error_code ec;
  auto at = [&](const char* key) { return seen.count(key) ? seen[key] : 0; };
  if (!c.counterDb.empty()) {
    const fs::path parent = fs::path(c.counterDb).parent_path();
    if (!fs::is_directory(parent, ec))
      error(at("counter_db"), "the folder of counter_db does not exist: " + parent.string());
    else if (fs::is_directory(c.counterDb, ec))
      error(at("counter_db"), "counter_db is a folder: " + c.counterDb);
  }
  if (!c.releaseFolder.empty()) {
    if (!fs::is_directory(c.releaseFolder, ec)) {
      error(at("release_folder"), "release_folder is not a folder: " + c.releaseFolder);
    } else {
      for (const std::string& problem : CheckReleaseFolder(c.releaseFolder))
        error(at("release_folder"), problem);
    }
  }
  if (!c.tipsFile.empty() && !std::ifstream(c.tipsFile, std::ios::binary).good())
    error(at("tips_file"), "tips_file cannot be read: " + c.tipsFile);
  if (c.tlsCert.empty() != c.tlsKey.empty()) {
    error(at(c.tlsCert.empty() ? "tls_key" : "tls_cert"),
          "tls_cert and tls_key go together: set both for HTTPS, neither for plain HTTP");
  } else {
    for (const auto* key : {"tls_cert", "tls_key"}) {
      const std::string& file = std::string(key) == "tls_cert" ? c.tlsCert : c.tlsKey;
      if (!file.empty() && !std::ifstream(file, std::ios::binary).good())
        error(at(key), std::string(key) + " cannot be read: " + file);
    }
  }
  if (!c.gatewayCaFile.empty() && !std::ifstream(c.gatewayCaFile, std::ios::binary).good())
    error(at("gateway_ca_file"), "gateway_ca_file cannot be read: " + c.gatewayCaFile);
  if (!c.logFile.empty()) {
    const fs::path parent = fs::path(c.logFile).parent_path();
    if (!fs::is_directory(parent, ec))
      error(at("log_file"), "the folder of log_file does not exist: " + parent.string());
  }
  return result;
}

ConfigResult ReadConfig(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ConfigResult result;
    result.errors.push_back(path + ": cannot be read");
    return result;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const fs::path folder = fs::absolute(fs::path(path)).parent_path();
  return ParseConfig(text.str(), path, folder.string());
}

}  // namespace hub
