#pragma once

// The main of a benchmark that drives the real main window: headless as the window tests run,
// the browser's process prepared before the application, and one `Setup` (the simulator and what
// the runs share) alive while the benchmarks run, reachable through `current`.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "web/Browser.h"

namespace dovecart {

template <class Setup>
int RunWindowBenchmarks(int argc, char** argv, Setup*& current) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")) {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            "--disable-gpu --disable-background-networking --disable-component-update "
            "--disable-sync");
  }
  Browser::PrepareProcess();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  {
    Setup setup;
    current = &setup;
    benchmark::RunSpecifiedBenchmarks();
    current = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace dovecart
