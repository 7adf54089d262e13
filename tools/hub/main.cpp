// dovecart-hub: the maker's service for Dovecart's API way, its quota page, tips and releases.
//
//   dovecart-hub --config FILE           serve
//   dovecart-hub --config FILE --check   check the configuration and exit (0: fine)
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "Config.h"
#include "CounterStore.h"
#include "FileLimit.h"
#include "Hub.h"
#include "Release.h"
#include "RequestLog.h"

namespace {

std::atomic<bool> gStop{false}, gReload{false};
extern "C" void OnSignal(int) {
  gStop = true;
}
extern "C" void OnReload(int) {
  gReload = true;
}

// What a reload does: nothing of the hub is cached (the release and the tips are read at each
// request), so it opens the log file again after rotation, and checks the release folder, which
// the maker may just have changed, saying on standard error what is wrong with it.
void Reload(hub::RequestLog& log, const hub::HubConfig& config) {
  if (const std::string error = log.Reopen(); !error.empty())
    std::cerr << "dovecart-hub: reload: " << error << std::endl;
  const auto problems = hub::CheckReleaseFolder(config.releaseFolder);
  for (const std::string& p : problems) std::cerr << "dovecart-hub: reload: " << p << std::endl;
  if (problems.empty()) std::cerr << "dovecart-hub: reload: release folder fine" << std::endl;
}

int Usage() {
  std::cerr << "usage: dovecart-hub --config FILE [--check]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string configPath;
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--config" && i + 1 < argc)
      configPath = argv[++i];
    else if (arg == "--check")
      check = true;
    else
      return Usage();
  }
  if (configPath.empty()) return Usage();

  hub::ConfigResult read = hub::ReadConfig(configPath);
  if (read.ok()) {
    if (const std::string error = hub::CheckTlsFiles(read.config); !error.empty())
      read.errors.push_back(configPath + ": " + error);
    // Raised here for the check as well: the service manager starts both with the same limits.
    if (const std::string error = hub::RaiseFileLimit(read.config); !error.empty())
      read.errors.push_back(configPath + ": " + error);
    if (read.config.counterStore == hub::CounterStoreKind::Postgresql) {
      if (const std::string error = hub::CheckPostgresConninfo(read.config.counterPostgresql);
          !error.empty())
        read.errors.push_back(configPath + ": counter_postgresql does not parse: " + error);
    }
  }
  if (!read.ok()) {
    for (const std::string& e : read.errors) std::cerr << e << '\n';
    return 1;
  }
  if (check) {
    std::cout << configPath << ": fine\n";
    return 0;
  }

  try {
    const auto log = read.config.logFile.empty()
                         ? std::make_unique<hub::RequestLog>(std::cout)
                         : std::make_unique<hub::RequestLog>(read.config.logFile);
    auto store = hub::OpenCounterStore(read.config);
    hub::Hub server(read.config, *store, *log);
    server.Bind();
    // The first line says where it listens (a free port when the configuration asks for 0).
    std::cout << server.BaseUrl() << std::endl;

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
#ifdef SIGHUP
    std::signal(SIGHUP, OnReload);
#endif
    std::atomic<bool> served{false};
    std::string failure;
    std::thread serving([&] {
      try {
        server.Serve();
      } catch (const std::exception& e) {
        failure = e.what();
      }
      served = true;
    });
    while (!gStop && !served) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (gReload.exchange(false)) Reload(*log, read.config);
    }
    server.Stop();
    serving.join();
    // Serving ended without being asked to: the process must not stay up without serving.
    if (!gStop) throw std::runtime_error("stopped serving: " + (failure.empty() ? "?" : failure));
  } catch (const std::exception& e) {
    std::cerr << "dovecart-hub: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
