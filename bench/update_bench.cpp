// The real Update program streaming a 2 GB release from a host on loopback into place: its peak
// resident set (VmHWM) must stay flat (well under 100 MB) however long the body, since the body
// goes to disk as it arrives. The host makes the bytes up as it sends them.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "store/Config.h"
#include "store/Settings.h"
#include "store/Version.h"
#include "support/ReleaseHost.h"
#include "support/TestPaths.h"
#include "support/TestStore.h"
#include "updater/ReleaseSignature.h"
#include "updater/UpdateCore.h"

// The spawned Update program gets this process's environment, copied entry by entry below, plus
// two extra settings.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace dovecart;

// Returns the process's peak resident set in kilobytes from the "VmHWM:" line of its /proc status
// file. std::stol skips the spaces after the tag and stops before " kB". Returns -1 when the file
// cannot be read or has no such line.
long PeakKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

void BM_UpdateStreamsTwoGigabytes(benchmark::State& state) {
  // DOVECART_BENCH_RELEASE_MB shortens the run.
  const char* megabytes = std::getenv("DOVECART_BENCH_RELEASE_MB");
  // For example, DOVECART_BENCH_RELEASE_MB=64 gives 64 × 2^20 = 67108864 bytes. An unset, zero,
  // negative or non-numeric value gives 2 << 30 = 2147483648 bytes.
  const std::int64_t length = megabytes != nullptr && std::atoll(megabytes) > 0
                                  ? std::atoll(megabytes) * (std::int64_t{1} << 20)
                                  : std::int64_t{2} << 30;
  test::TempDir folder;
  const ReleaseKeyPair key = MakeReleaseKeyPair();
  test::ReleaseHost host;
  test::ReleaseHost::Release release;
  release.version = "1.2.3.5";
  release.head = "new\n" + MakeVersionRecord(1, 2, 3, 5);
  release.length = release.announced = length;
  // The statement signed with the private key names the version, the length and the digest the
  // host reports for the head plus the body it makes up. The public half is written into the
  // folder below.
  release.signature = SignReleaseStatement(
      {"1.2.3.5", length, test::ReleaseHost::PatternSha256(release.head, length)}, key.privatePem);
  host.Serve(release);
  {
    DataStore store = test::MakeTestDataStore(folder.path());
    SetParaValue(*store.db, KeyOf(Setting::WebHost), host.base());
  }
  test::WriteFileBytes(folder.path() / kReleaseKeyPath, key.publicPem);
  const fs::path program = folder.path() / kMainProgramName;
  const fs::path update = folder.path() / kUpdateProgramName;
  fs::copy_file(test::BinDir() / kUpdateProgramName, update);

  for (auto _ : state) {
    test::WriteFileBytes(program, "old\n" + MakeVersionRecord(1, 2, 3, 4));
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    // 4 << 30 = 4294967296, which is above the default 2147483648-byte length.
    env.push_back("DOVECART_UPDATE_CEILING=" + std::to_string(std::int64_t{4} << 30));
    std::vector<char*> envp;
    // The pointers in envp point into env's strings, so env must outlive the spawn.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = update.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
      state.SkipWithError("Update did not start");
      return;
    }
    long peak = 0;
    bool done = false;
    // Polls every 50 ms for up to ten minutes. On a read error, file_size returns (uintmax_t)-1,
    // which never equals length, so a missing file counts as not done.
    while (!done && std::chrono::steady_clock::now() - start < std::chrono::minutes(10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      peak = std::max(peak, PeakKilobytes(pid));
      std::error_code ec;
      done = fs::file_size(program, ec) == static_cast<std::uintmax_t>(length);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // VmHWM only grows, so one last reading before the kill covers the whole run. After waitpid
    // the /proc entry is gone.
    peak = std::max(peak, PeakKilobytes(pid));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    if (!done || ReadVersionText(program.string()) != "1.2.3.5") {
      state.SkipWithError("the release was not put in place");
      return;
    }
    state.SetIterationTime(seconds);
    state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1024.0;
    // For example, 2 GiB in 40 s gives 2048 / 40 = 51.2 MB/s.
    state.counters["MB_per_s"] = static_cast<double>(length) / (1 << 20) / seconds;
  }
}
// Runs a single iteration, timed with the SetIterationTime value rather than the loop's own clock.
BENCHMARK(BM_UpdateStreamsTwoGigabytes)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
