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
#include <string>
#include <thread>

#include "Config.h"
#include "CounterStore.h"
#include "FileLimit.h"
#include "Hub.h"
#include "RequestLog.h"

namespace {

std::atomic<bool> gStop{false};
extern "C" void OnSignal(int) {
  gStop = true;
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
    std::ofstream logFile;
    if (!read.config.logFile.empty()) {
      logFile.open(read.config.logFile, std::ios::app);
      if (!logFile) throw std::runtime_error("cannot write the log file " + read.config.logFile);
    }
    hub::RequestLog log(read.config.logFile.empty() ? std::cout : logFile);
    auto store = hub::OpenCounterStore(read.config);
    hub::Hub server(read.config, *store, log);
    server.Bind();
    // The first line says where it listens (a free port when the configuration asks for 0).
    std::cout << server.BaseUrl() << std::endl;

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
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
    while (!gStop && !served) std::this_thread::sleep_for(std::chrono::milliseconds(100));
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
