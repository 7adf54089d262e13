/*
 * Helpers that build and open a data store in a folder, and that run a built program to the end
 * and collect its exit code and output.
 */
#include "support/TestStore.h"

#include <QProcess>
#include <QStringList>

#include "store/Schema.h"

namespace dovecart::test {

DataStore MakeTestDataStore(const std::filesystem::path& folder) {
  MakeDataStore(folder.string(), DemoApiCredentials(), false);
  return OpenDataStore(folder.string());
}

ProgramResult RunProgram(const std::filesystem::path& program,
                         const std::vector<std::string>& args) {
  QStringList arguments;
  for (const std::string& a : args) arguments << QString::fromStdString(a);
  QProcess process;
  process.start(QString::fromStdString(program.string()), arguments);
  ProgramResult result;
  // A process that fails to start or runs past two minutes is killed and waited for, and its
  // result keeps exit code -1 and no output.
  if (!process.waitForStarted() || !process.waitForFinished(120000)) {
    process.kill();
    process.waitForFinished();
    return result;
  }
  result.out = process.readAllStandardOutput().toStdString();
  result.err = process.readAllStandardError().toStdString();
  // A crash leaves exitCode at -1.
  if (process.exitStatus() == QProcess::NormalExit) result.exitCode = process.exitCode();
  return result;
}

}  // namespace dovecart::test
