/*
 * Checks how the hub turns a configuration into settings and errors. ReadConfig reads a written
 * file, and ParseConfig parses text against a base folder that relative paths resolve to.
 * CheckReleaseFolder lists what a release folder lacks, and the hub program's --check mode runs as
 * a separate process. Errors are strings of the form name:line: message, so the tests match a part
 * of each rather than the whole. Joined and With are helpers for failure messages and for building
 * faulty variants of one good text.
 */
#include <gtest/gtest.h>

#include "HubSupport.h"
#include "Release.h"

namespace hub::test {
namespace {

namespace fs = std::filesystem;

// Puts each error on a line of its own, so a failed assertion prints every error the reader gave;
// an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& errors) {
  std::string all;
  for (const auto& e : errors) all += e + "\n";
  return all;
}

TEST(HubConfig, ReadsEveryKeyAndResolvesPathsAgainstTheFilesFolder) {
  HubFolder folder;
  WriteFileBytes(folder.path() / "cert.pem", "x");
  WriteFileBytes(folder.path() / "key.pem", "x");
  // The extra lines mix a relative certificate path, an absolute key path, an indented comment and
  // a blank line; both paths must come out as the same absolute form under the folder.
  const std::string path = folder.WriteConfig(
      "https://gw.example.com:8443/router/rest", 5000,
      "gateway_timeout_ms = 2500\nthreads = 16\n  # indented comment\n\ntls_cert = cert.pem\n"
      "tls_key = " +
          (folder.path() / "key.pem").string() + "\n");
  const ConfigResult read = ReadConfig(path);
  ASSERT_TRUE(read.ok()) << Joined(read.errors);
  const HubConfig& c = read.config;
  EXPECT_EQ(c.listenHost, "127.0.0.1");
  EXPECT_EQ(c.port, 0);
  EXPECT_EQ(c.gateway, "https://gw.example.com:8443/router/rest");
  EXPECT_EQ(c.monthlyAllowance, 5000);
  EXPECT_EQ(c.gatewayTimeoutMs, 2500);
  EXPECT_EQ(c.threads, 16);
  EXPECT_EQ(c.counterDb, (folder.path() / "counters.db").string());
  EXPECT_EQ(c.releaseFolder, (folder.path() / "release").string());
  EXPECT_EQ(c.tipsFile, (folder.path() / "tips.txt").string());
  EXPECT_EQ(c.tlsCert, (folder.path() / "cert.pem").string());
  EXPECT_EQ(c.tlsKey, (folder.path() / "key.pem").string());
}

// The good text with one piece replaced.
std::string With(std::string text, const std::string& from, const std::string& to) {
  // Replaces only the first match of from, which must occur in text: otherwise find gives npos and
  // replace throws std::out_of_range. Example: With(good, "= 100", "= -1") turns the third line
  // into monthly_allowance = -1.
  return text.replace(text.find(from), from.size(), to);
}

TEST(HubConfig, ReportsEveryFaultWithItsLine) {
  const std::string good =
      "listen = 0.0.0.0:8080\ngateway = http://gw.example.com/router/rest\n"
      "monthly_allowance = 100\ncounter_db = counters.db\n"
      "release_folder = release\ntips_file = tips.txt\n";
  const struct {
    const char* what;
    std::string text;
    const char* error;  // a part of the one expected error
  } cases[] = {
      {"unknown key", good + "gatway = x\n", ":7: unknown key \"gatway\""},
      {"line without =", good + "threads 4\n", ":7: expected key = value"},
      {"key given twice", good + "monthly_allowance = 5\n",
       ":7: \"monthly_allowance\" is already set on line 3"},
      {"port out of range", With(good, "8080", "65536"), ":1: listen must be host:port"},
      {"listen without port", With(good, "0.0.0.0:8080", "localhost"),
       ":1: listen must be host:port"},
      {"gateway without scheme", With(good, "http://gw", "gw"),
       ":2: gateway must be an http:// or https:// address"},
      {"gateway of another scheme", With(good, "http://gw", "ftp://gw"),
       ":2: gateway must be an http:// or https:// address"},
      {"negative allowance", With(good, "= 100", "= -1"),
       ":3: monthly_allowance must be a whole number of 0 or more"},
      {"allowance with a unit", With(good, "= 100", "= 100 calls"),
       ":3: monthly_allowance must be a whole number"},
      {"time-out the client would not wait for", good + "gateway_timeout_ms = 3500\n",
       ":7: gateway_timeout_ms must be a number of 100..3400"},
      {"deadline that leaves the answer no time to reach the client",
       good + "request_deadline_ms = 3300\n",
       ":7: request_deadline_ms must be a number of 500..3200"},
      {"threads zero", good + "threads = 0\n", ":7: threads must be a number of 1..1024"},
      {"certificate without key", good + "tls_cert = tips.txt\n",
       ":7: tls_cert and tls_key go together"},
      {"missing certificate file", good + "tls_cert = no.pem\ntls_key = tips.txt\n",
       ":7: tls_cert cannot be read"},
      {"gateway CA file missing", good + "gateway_ca_file = no.pem\n",
       ":7: gateway_ca_file cannot be read"},
      {"counter file in a missing folder", With(good, "counters.db", "gone/counters.db"),
       ":4: the folder of counter_db does not exist"},
      {"release folder missing", With(good, "= release", "= gone"),
       ":5: release_folder is not a folder"},
      {"tips file missing", With(good, "tips.txt", "gone.txt"), ":6: tips_file cannot be read"},
      {"empty path", With(good, "= tips.txt", "="), ":6: \"tips_file\" is empty"},
      {"log in a missing folder", good + "log_file = nowhere/hub.log\n",
       ":7: the folder of log_file does not exist"},
  };
  // Every case shares one folder, which good points at for counters.db, release and tips.txt. The
  // missing-file cases name other paths instead of removing anything, so no case changes what the
  // next one sees.
  HubFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // hub.conf is only the name put before each error, and every expected part is matched with
    // that prefix.
    const ConfigResult read = ParseConfig(c.text, "hub.conf", folder.path().string());
    ASSERT_EQ(read.errors.size(), 1u) << Joined(read.errors);
    EXPECT_NE(read.errors[0].find(std::string("hub.conf") + c.error), std::string::npos)
        << read.errors[0];
  }
}

TEST(HubConfig, MissingKeysFilesAndBrokenReleasesAreAllReported) {
  HubFolder folder;
  fs::remove(folder.path() / "tips.txt");
  // Text holding only a comment must report each of the five required keys as missing, all in one
  // result rather than stopping at the first.
  const ConfigResult empty = ParseConfig("# nothing\n", "hub.conf", folder.path().string());
  const std::string all = Joined(empty.errors);
  for (const char* key :
       {"gateway", "monthly_allowance", "counter_db", "release_folder", "tips_file"})
    EXPECT_NE(all.find(std::string("\"") + key + "\" is missing"), std::string::npos) << all;

  // A release folder that announces a version it cannot serve, a version that is none.
  const struct {
    const char* version;
    bool program, signature;
    std::vector<std::string> problems;
  } releases[] = {
      {nullptr, false, false, {}},  // nothing announced yet
      {"1.0.0.2\r\n", true, true, {}},
      {"1.0.0.2", true, false, {"Dovecart.exe.sig is missing"}},
      {"1.0.0.2", false, false, {"Dovecart.exe is missing", "Dovecart.exe.sig is missing"}},
      {"1.0.2", true, true, {"four dotted numbers, holds \"1.0.2\""}},
      {"1.0.0.65536", true, true, {"four dotted numbers"}},
  };
  // Each row gets a fresh release folder holding only the files its fields ask for. A folder with
  // no version file yields no problem, and a version followed by CR LF is accepted. 1.0.2, with
  // three numbers, and 1.0.0.65536 are refused. Problems must come back in the listed order, each
  // containing its expected part.
  for (const auto& r : releases) {
    SCOPED_TRACE(r.version ? r.version : "none");
    TempDir release;
    if (r.version) WriteFileBytes(release.path() / kReleaseVersion, r.version);
    if (r.program) WriteFileBytes(release.path() / kReleaseProgram, "program");
    if (r.signature) WriteFileBytes(release.path() / kReleaseSignature, "signature");
    const auto problems = CheckReleaseFolder(release.str());
    ASSERT_EQ(problems.size(), r.problems.size()) << Joined(problems);
    for (std::size_t i = 0; i < problems.size(); ++i)
      EXPECT_NE(problems[i].find(r.problems[i]), std::string::npos) << problems[i];
  }
}

TEST(HubProgramCheck, ExitsZeroForAGoodConfigurationAndNamesEachFaultOtherwise) {
  HubFolder folder;
  // A good configuration must pass --check with exit code 0 and leave no counters.db in the
  // folder.
  const std::string good = folder.WriteConfig("http://127.0.0.1:9/router/rest", 10);
  const ProgramRun fine = RunHubProgram({"--config", good, "--check"});
  EXPECT_EQ(fine.exitCode, 0) << fine.output;
  EXPECT_FALSE(fs::exists(folder.path() / "counters.db")) << "a check must not create the counters";

  // A certificate and key that are files but no certificate: found by the check, not at start.
  WriteFileBytes(folder.path() / "cert.pem", "not a certificate");
  const std::string badTls =
      folder.WriteConfig("http://127.0.0.1:9/router/rest", 10,
                         "tls_cert = cert.pem\ntls_key = cert.pem\nthreads = x\n");
  // Only the threads fault is asserted for this run; the certificate that does not load is
  // asserted separately below with a file that is otherwise good.
  const ProgramRun bad = RunHubProgram({"--config", badTls, "--check"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.output.find("threads must be a number"), std::string::npos) << bad.output;
  const ProgramRun badCert = RunHubProgram(
      {"--config",
       folder.WriteConfig("http://127.0.0.1:9/", 10, "tls_cert = cert.pem\ntls_key = cert.pem\n"),
       "--check"});
  EXPECT_EQ(badCert.exitCode, 1);
  EXPECT_NE(badCert.output.find("do not load as a TLS certificate"), std::string::npos)
      << badCert.output;

  // A configuration file that does not exist exits with 1 like any other fault, while a run given
  // no --config at all exits with 2.
  const ProgramRun missing =
      RunHubProgram({"--config", (folder.path() / "none.conf").string(), "--check"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.output.find("none.conf: cannot be read"), std::string::npos) << missing.output;
  EXPECT_EQ(RunHubProgram({"--check"}).exitCode, 2);
}

}  // namespace
}  // namespace hub::test
