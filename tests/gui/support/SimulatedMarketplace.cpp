/*
 * Runs the built marketsim program and talks to it over HTTP. The constructor takes the base
 * address from the program's first output line. Control sends GET requests under /__sim/ and
 * parses the JSON reply, and SignIns, DetailFetches and Served filter the "state" reply. Authorize
 * posts the sign-in form and scrapes tokens from the returned page. PointAt writes the base
 * address into a test program's settings. Every request builds its address from base_.
 */
#include "support/SimulatedMarketplace.h"

#include <QJsonArray>

#include "common/Encode64.h"
#include "common/Gbk.h"
#include "store/Config.h"
#include "support/TestPaths.h"
#include "support/TestProgram.h"

namespace dovecart::test {

SimulatedMarketplace::SimulatedMarketplace(const QStringList& arguments) {
  process_.start(QString::fromStdString((BinDir() / "marketsim").string()), arguments);
  // If the program does not start within 10 seconds, base_ stays empty.
  if (!process_.waitForStarted(10000)) return;
  // The first line it prints is its base address.
  while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
  }
  // The loop above ends once a whole line is buffered or 10 seconds pass with nothing new.
  base_ = QString::fromUtf8(process_.readLine()).trimmed();
}

SimulatedMarketplace::~SimulatedMarketplace() {
  process_.terminate();
  if (!process_.waitForFinished(5000)) process_.kill();
  process_.waitForFinished();
}

SimulatedMarketplace::Tokens SimulatedMarketplace::Authorize(const std::string& user,
                                                             const std::string& password,
                                                             const std::string& appKey,
                                                             std::string* page) {
  auto field = [](const std::string& value) {
    // Fields are converted to GBK before percent-encoding, and the reply is decoded from GBK, so
    // Chinese account names and page text survive both ways.
    return QByteArray::fromStdString(Utf8ToGbk(value)).toPercentEncoding();
  };
  const HttpResponse r = http_.Post(
      base_ + "/authorize?response_type=token&client_id=" + QString::fromStdString(appKey),
      "TPL_username=" + field(user) + "&TPL_password=" + field(password),
      "application/x-www-form-urlencoded", 10000);
  const std::string text = GbkToUtf8(r.body.toStdString());
  auto cut = [&text](const std::string& id) {
    // Example: for J_AccessToken the page holds id=J_AccessToken>VALUE<. Here at points at the i;
    // from skips 3 chars for id=, 13 for the id and 1 for > (id.size() + 4 = 17). The token then
    // runs up to the next <.
    const std::size_t at = text.find("id=" + id + ">");
    // A page without that id yields an empty token, which is how a page showing none reads.
    if (at == std::string::npos) return std::string();
    const std::size_t from = at + id.size() + 4;
    return text.substr(from, text.find('<', from) - from);
  };
  // The HTTP status is put in front of the text for the failure message.
  if (page) *page = std::to_string(r.status) + " " + text;
  return {cut("J_AccessToken"), cut("J_RefreshToken")};
}

QJsonDocument SimulatedMarketplace::Control(const QString& pathAndQuery) {
  const HttpResponse r = http_.Get(base_ + "/__sim/" + pathAndQuery, 10000);
  // An empty or unparsable body gives a null document, so State() then yields an empty object and
  // the filters below return nothing.
  return QJsonDocument::fromJson(r.body);
}

std::vector<bool> SimulatedMarketplace::SignIns(const QString& user) {
  std::vector<bool> attempts;
  for (const QJsonValue& v : State()["signIns"].toArray()) {
    // Entries of other users are skipped; each kept entry is true when the simulator marked it ok.
    if (v["user"].toString() == user) attempts.push_back(v["ok"].toBool());
  }
  return attempts;
}

std::map<QString, int> SimulatedMarketplace::DetailFetches() {
  std::map<QString, int> fetches;
  const QJsonObject f = State()["detailFetches"].toObject();
  // Each key of the reply's object becomes a map key with its count; the map sorts them by key.
  for (auto it = f.begin(); it != f.end(); ++it) fetches[it.key()] = it.value().toInt();
  return fetches;
}

std::vector<QString> SimulatedMarketplace::Served(const QString& path) {
  std::vector<QString> queries;
  for (const QJsonValue& v : State()["served"].toArray()) {
    if (v["path"].toString() == path) queries.push_back(v["query"].toString());
  }
  return queries;
}

void SimulatedMarketplace::PointAt(TestProgram& program) const {
  const std::string base = base_.toStdString();
  // Every setting key numbered from LoginHost through WebHost gets the plain base address.
  for (int key = KeyOf(Setting::LoginHost); key <= KeyOf(Setting::WebHost); ++key) {
    program.SetPara(key, base);
  }
  // The tips base address is stored encoded twice.
  program.SetPara(KeyOf(Setting::TipsBase), Encode64(Encode64(base + "/tips/")));
}

}  // namespace dovecart::test
