#pragma once

#include <string>
#include <vector>

namespace dovecart::test {

// The outcome of running a program of the system (openssl, md5sum) that a test compares with.
struct ToolResult {
  bool started = false;  // false when the program is not installed or cannot start
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the program with the arguments, no standard input, and waits for it to end.
ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                   int timeoutMs = 60000);

}  // namespace dovecart::test
