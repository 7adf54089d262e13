#pragma once

#include <QString>
#include <filesystem>

#include "support/HubLauncher.h"

namespace dovecart::test {

// The built dovecart-hub as the maker's service or web host of a window test: a folder of its
// own (tips, release folder, counters) and the program on a free loopback port, stopped by its
// pid when the object goes. The default gateway is a closed port: for tests that only download.
class HubServer {
 public:
  explicit HubServer(const QString& gateway = QStringLiteral("http://127.0.0.1:9/router/rest"),
                     long long allowance = 10)
      : process_(folder_.WriteConfig(gateway.toStdString(), allowance)) {}
  // "http://127.0.0.1:<port>"; empty when the hub did not start.
  QString base() const { return QString::fromStdString(process_.base()); }
  // Where its release, signature and version file go.
  std::filesystem::path release() const { return folder_.release(); }

 private:
  HubFolder folder_;
  HubProcess process_;
};

}  // namespace dovecart::test
