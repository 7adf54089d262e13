/*
 * Starts the built dovecart-hub in a temporary folder of its own with a configuration written
 * there, reads its base address from the first line it prints, and stops the process when the
 * object goes.
 */
#include "support/HubProgram.h"

namespace dovecart::test {

namespace fs = std::filesystem;

HubProgram::HubProgram(const QString& gateway, int allowance) {
  // The configuration names paths relative to this folder, so the release folder and tips file are
  // made beside it first; listen port 0 leaves the choice of port to the hub.
  fs::create_directories(folder_.path() / "release");
  WriteFileBytes(folder_.path() / "tips.txt", "tip\r\n");
  WriteFileBytes(folder_.path() / "hub.conf",
                 "listen = 127.0.0.1:0\ngateway = " + gateway.toStdString() +
                     "\nmonthly_allowance = " + std::to_string(allowance) +
                     "\ncounter_db = counters.db\nrelease_folder = release\n"
                     "tips_file = tips.txt\nlog_file = hub.log\n");
  process_.start(QString::fromStdString((BinDir() / "dovecart-hub").string()),
                 {"--config", QString::fromStdString((folder_.path() / "hub.conf").string())});
  // The first line it prints is its base address.
  while (process_.waitForReadyRead(10000)) {
    // If 10 seconds pass without output, the loop ends with base_ still empty, and base() reports
    // that the program did not start.
    if (process_.canReadLine()) {
      base_ = QString::fromUtf8(process_.readLine()).trimmed();
      break;
    }
  }
}

HubProgram::~HubProgram() {
  // Terminate is asked for first, with kill only after 5 seconds, and the last wait lets the
  // killed process finish before the object is gone.
  process_.terminate();
  if (!process_.waitForFinished(5000)) process_.kill();
  process_.waitForFinished();
}

}  // namespace dovecart::test
