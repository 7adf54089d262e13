/*
 * Builds the surroundings a test window runs in. A temporary program folder holds a fresh data
 * store, the scripted prompter and real HTTP client are wired into the context, and a tips address
 * is set where nothing listens. OpenWindow makes and shows the main window and sets a flag on its
 * SetupDone signal, and WaitForSetup polls that flag.
 */
#include "support/TestProgram.h"

#include <QTcpServer>
#include <QTest>

#include "app/MainWindow.h"
#include "app/Startup.h"
#include "common/Encode64.h"
#include "store/Settings.h"
#include "support/TestStore.h"

namespace dovecart::test {

TestProgram::TestProgram(const std::string& versionText) {
  context_.programFolder = QString::fromStdString(dir_.str()) + "/";
  context_.prompter = &prompter;
  context_.http = &http_;
  context_.versionText = versionText;
  context_.store = MakeTestDataStore(dir_.path());
  // The tips page is asked for a second after the window shows: by default nobody listens.
  QTcpServer probe;
  // Port 0 lets the system pick an unused port; closing the probe at once leaves nothing listening
  // there, so a request to it fails quickly instead of reaching a real host.
  probe.listen(QHostAddress::LocalHost, 0);
  const std::string closed = "http://127.0.0.1:" + std::to_string(probe.serverPort()) + "/";
  probe.close();
  SetPara(para::kEndpointFirst + 11, Encode64(Encode64(closed)));
}

TestProgram::~TestProgram() {
  // The window is destroyed explicitly first and the database released after it, before the
  // members' own destruction runs.
  window_.reset();
  context_.store.db.reset();
}

void TestProgram::SetPara(int key, const std::string& value) {
  SetParaValue(context_.db(), key, value);
}

std::string TestProgram::Para(int key) {
  return GetParaValue(context_.db(), key);
}

TfrmMain& TestProgram::OpenWindow() {
  window_ = CreateMainWindow(context_);
  // Connected before show(), so the flag catches SetupDone however soon it comes.
  QObject::connect(window_.get(), &TfrmMain::SetupDone, [this] { setupDone_ = true; });
  window_->show();
  return *window_;
}

bool TestProgram::WaitForSetup(int timeoutMs) {
  // qWaitFor keeps the event loop running, so the window's timers and signals can fire during the
  // wait; the result is false after timeoutMs.
  return QTest::qWaitFor([this] { return setupDone_; }, timeoutMs);
}

}  // namespace dovecart::test
