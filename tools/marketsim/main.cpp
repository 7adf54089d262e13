// marketsim: the simulated marketplace on loopback. Prints its base address on its first line,
// then serves until interrupted.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include "Demo.h"
#include "Server.h"

namespace {

// Only the signal handler sets this. The main loop polls it every 100 ms, so a stop is noticed
// within about that time.
std::atomic<bool> gStop{false};

void OnSignal(int) {
  gStop = true;
}

// Returns 2 so every caller can hand `return Usage();` straight back as the exit status.
int Usage() {
  std::cerr << "usage: marketsim [--port N] [--seed N] [--days N] [--today yyyy-mm-dd]\n"
               "                 [--demo-folder DIR] [--release DIR] [--apt-repo DIR]\n"
               "  --port N   port on 127.0.0.1 (0 or absent: a free one)\n"
               "  --seed N   data seed (default 1)\n"
               "  --days N   days of orders up to today (default 60)\n"
               "  --today D  the day the data ends on (default: the local day)\n"
               "  --demo-folder DIR\n"
               "             point the database DIR/TBData/TBDataPX.db (made by mkdb) at this\n"
               "             simulator and store its accounts there, then serve\n"
               "  --release DIR\n"
               "             serve DIR/Dovecart.exe and its signed statement Dovecart.exe.sig\n"
               "             as the maker's download and announce DIR/version.txt (the\n"
               "             release folder of dovecart-hub)\n"
               "  --apt-repo DIR\n"
               "             serve the package repository DIR (scripts/release-repo) below\n"
               "             /apt, as the sandbox's packages name it\n";
  return 2;
}

bool ReadFile(const std::filesystem::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

// Accepts only a whole base-10 number: "42" and "-1" pass, while "42x" and "" fail because `end`
// must move off `text` and land on the terminator.
bool ReadNumber(const char* text, long long& value) {
  char* end = nullptr;
  value = std::strtoll(text, &end, 10);
  return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  marketsim::Options options;
  long long port = 0;
  std::string demoFolder, releaseFolder, aptRepo;
  // Every option takes a value, so arguments are consumed in pairs; a trailing option without its
  // value leads to the usage text.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    long long n = 0;
    // A malformed or out-of-range value, such as port 70000 or days 0, falls to the final else and
    // prints the usage text.
    if (arg == "--port" && ReadNumber(value, n) && n >= 0 && n <= 65535) {
      port = n;
    } else if (arg == "--seed" && ReadNumber(value, n)) {
      // A negative seed wraps modulo 2^64, so -1 becomes 18446744073709551615.
      options.seed = static_cast<std::uint64_t>(n);
    } else if (arg == "--days" && ReadNumber(value, n) && n >= 1 && n <= 3650) {
      options.days = static_cast<int>(n);
    } else if (arg == "--today" && marketsim::ParseDate(value, options.today)) {
    } else if (arg == "--demo-folder" && *value != '\0') {
      demoFolder = value;
    } else if (arg == "--release" && *value != '\0') {
      releaseFolder = value;
    } else if (arg == "--apt-repo" && *value != '\0') {
      aptRepo = value;
    } else {
      return Usage();
    }
  }
  try {
    marketsim::Simulator sim(options);
    // The release and the repository are set up before Start, so they are already in place when
    // the first request arrives.
    if (!releaseFolder.empty()) {
      std::string version, file, signature;
      const std::filesystem::path dir(releaseFolder);
      if (!ReadFile(dir / "version.txt", version) || !ReadFile(dir / "Dovecart.exe", file) ||
          !ReadFile(dir / "Dovecart.exe.sig", signature)) {
        std::cerr << "marketsim: " << releaseFolder
                  << " needs version.txt, Dovecart.exe and Dovecart.exe.sig\n";
        return 1;
      }
      const auto begin = version.find_first_not_of(" \t\r\n");
      version = begin == std::string::npos
                    ? std::string()
                    : version.substr(begin, version.find_last_not_of(" \t\r\n") - begin + 1);
      sim.SetRelease(version, std::move(file), std::move(signature));
    }
    if (!aptRepo.empty() && !sim.ServeFolder("/apt", aptRepo)) {
      std::cerr << "marketsim: " << aptRepo << " is not a folder\n";
      return 1;
    }
    // Start throws when the port cannot be bound; the catch below turns that into exit status 1.
    sim.Start(static_cast<int>(port));
    // This runs after Start because BaseUrl carries the bound port, which is only known after
    // binding when port 0 asks for a free one.
    if (!demoFolder.empty()) marketsim::PrepareDemoFolder(demoFolder, sim.BaseUrl(), sim.market());
    // The base address is the first stdout line; endl flushes it so a parent process reading a
    // pipe sees it at once.
    std::cout << sim.BaseUrl() << std::endl;
    if (!demoFolder.empty()) {
      std::cout << "demo accounts (name / password):" << std::endl;
      for (const auto& a : sim.market().accounts) {
        std::cout << "  " << (a.seller ? "seller " : "buyer  ") << a.name << " / " << a.password
                  << std::endl;
      }
    }
    // The handlers are installed only after serving has begun; an interrupt before this point
    // still gets the default action.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sim.Stop();
  } catch (const std::exception& e) {
    std::cerr << "marketsim: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
