#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <map>
#include <string>
#include <vector>

#include "ui/Http.h"

namespace dovecart::test {

class TestProgram;

// The built marketsim program on a free loopback port, for the window tests that drive the real
// browser. Its control path switches faults and reads back what it has seen.
class SimulatedMarketplace {
 public:
  explicit SimulatedMarketplace(const QStringList& arguments = {});
  ~SimulatedMarketplace();
  SimulatedMarketplace(const SimulatedMarketplace&) = delete;
  SimulatedMarketplace& operator=(const SimulatedMarketplace&) = delete;

  // "http://127.0.0.1:PORT", or empty when the program did not start.
  const QString& base() const { return base_; }

  // A request on the control path ("reset", "faults?drop=1", "state", ...).
  QJsonDocument Control(const QString& pathAndQuery);
  QJsonObject State() { return Control("state").object(); }

  // The sign-in attempts seen for a user, in order: true for a right password.
  std::vector<bool> SignIns(const QString& user);
  // How often the detail page of each order was asked for.
  std::map<QString, int> DetailFetches();
  // The queries of the requests served for a path, in order.
  std::vector<QString> Served(const QString& path);

  // The tokens the marketplace's authorisation page shows the shop `user` for the application
  // key; empty when it shows none. `page` gets the page (UTF-8), for a failure message.
  struct Tokens {
    std::string session, refreshToken;
  };
  Tokens Authorize(const std::string& user, const std::string& password, const std::string& appKey,
                   std::string* page = nullptr);

  // Points every outside address of the program's settings at the simulator.
  void PointAt(TestProgram& program) const;

 private:
  QProcess process_;
  QString base_;
  NetworkHttp http_;
};

}  // namespace dovecart::test
