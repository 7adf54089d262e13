#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/ScriptedPrompter.h"
#include "support/TestPaths.h"
#include "ui/AppContext.h"
#include "ui/Http.h"

namespace dovecart {
class TfrmMain;
}

namespace dovecart::test {

// A program folder with a freshly made database, opened as the program opens it, and what a
// window of the program needs around it: a scripted prompter, the real HTTP client and a version
// text of the test's choice. The window goes before the database.
class TestProgram {
 public:
  explicit TestProgram(const std::string& versionText = "1.0.0.1");
  ~TestProgram();

  std::filesystem::path folder() const { return dir_.path(); }
  AppContext& context() { return context_; }
  ScriptedPrompter prompter;

  // Stores a setting (the row must exist, as the delivered database has them).
  void SetPara(int key, const std::string& value);
  std::string Para(int key);

  // Makes the main window with every feature installed and shows it (not maximized: the tests
  // need no real screen). WaitForSetup() waits for the set-up after start to have run.
  TfrmMain& OpenWindow();
  bool WaitForSetup(int timeoutMs = 5000);
  TfrmMain* window() const { return window_.get(); }

 private:
  TempDir dir_;
  NetworkHttp http_;
  AppContext context_;
  std::unique_ptr<TfrmMain> window_;
  bool setupDone_ = false;
};

}  // namespace dovecart::test
