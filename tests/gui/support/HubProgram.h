#pragma once

#include <QProcess>
#include <QString>

#include "support/TestPaths.h"

namespace dovecart::test {

// The built dovecart-hub on a free loopback port, with `gateway` (the simulator's open
// platform) behind it and a monthly allowance of `allowance` calls per shop; stopped with the
// object.
class HubProgram {
 public:
  HubProgram(const QString& gateway, int allowance);
  ~HubProgram();
  HubProgram(const HubProgram&) = delete;
  HubProgram& operator=(const HubProgram&) = delete;

  // "http://127.0.0.1:PORT", or empty when the program did not start.
  const QString& base() const { return base_; }

 private:
  TempDir folder_;
  QProcess process_;
  QString base_;
};

}  // namespace dovecart::test
