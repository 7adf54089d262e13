#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "store/DataStore.h"

namespace dovecart::test {

// Writes a delivered database and key file below `folder` (as mkdb does, in-process, with the
// demo credential pairs) and opens it as the program does.
DataStore MakeTestDataStore(const std::filesystem::path& folder);

// What a program run gave back.
struct ProgramResult {
  int exitCode = -1;  // -1: it did not start or did not finish in time
  std::string out;    // standard output
  std::string err;    // standard error
};
// Runs a program and waits for it (at most two minutes).
ProgramResult RunProgram(const std::filesystem::path& program,
                         const std::vector<std::string>& args);

}  // namespace dovecart::test
