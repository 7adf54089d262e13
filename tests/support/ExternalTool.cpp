/*
 * Runs an external program through QProcess with no standard input and collects its exit code and
 * both output streams. It reports whether the program started, and gives up after the timeout.
 */
#include "support/ExternalTool.h"

#include <QProcess>
#include <QStringList>

namespace dovecart::test {

ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                   int timeoutMs) {
  QStringList arguments;
  for (const auto& arg : args) arguments << QString::fromStdString(arg);
  QProcess process;
  // With standard input on the null device, a tool that reads input ends at once instead of
  // waiting until the timeout.
  process.setStandardInputFile(QProcess::nullDevice());
  process.start(QString::fromStdString(program), arguments);
  ToolResult result;
  if (!process.waitForStarted()) return result;
  result.started = true;
  if (!process.waitForFinished(timeoutMs)) {
    // The killed process is waited on again so it is reaped. exitCode stays -1 and its output is
    // not read.
    process.kill();
    process.waitForFinished();
    result.err = "timed out";
    return result;
  }
  // A crash or signal gives -1 even when exitCode() holds a number.
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = process.readAllStandardOutput().toStdString();
  result.err = process.readAllStandardError().toStdString();
  return result;
}

}  // namespace dovecart::test
