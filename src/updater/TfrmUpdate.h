#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "updater/UpdateCore.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace dovecart {

class FolderLock;
class Http;
class Prompter;
struct HttpRequest;
struct HttpResponse;

// What one run of the updater works with. The program's main fills it; tests give their own
// program folder, a scripted prompter and a way to see which program would be started.
struct UpdateContext {
  QString programFolder;  // with its trailing separator
  Prompter* prompter = nullptr;
  Http* http = nullptr;
  QString webHost;  // base address of the maker's web host, no trailing slash
  // Starts the main program after the closing question was answered Yes.
  std::function<void(const QString& program)> startProgram;
  // The download fails after this long without a byte; a longer announcement is refused.
  int idleTimeoutMs = kDownloadIdleMs;
  qint64 releaseCeiling = kReleaseCeiling;
};

// The updater's window: checks the version the maker's web host announces, checks the signed
// statement of the release (its program, version, length and digest), streams a newer main
// program to a temporary file of its own beside it, verifies that file as it lies on disk, puts it
// in place in one step and offers to start it. The run starts once, 100 ms after the window
// shows; one updater of a program folder runs at a time.
class TfrmUpdate : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmUpdate(UpdateContext context, QWidget* parent = nullptr);
  ~TfrmUpdate() override;

  QString MainProgram() const;

 signals:
  void RunEnded();  // the run has ended (whatever its outcome); the window may still be open
  void Closed();    // the window has closed: the updater ends

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void TimerTimer();
  // The steps of the run; each gives false when the run must stop where it is.
  void Run();
  void Download(const QString& announced, const std::string& local, qint64 length);
  void ShowCheckResult(const QString& title, const QString& message, bool failed);
  void EndRun();
  void SetStep(const QString& title, const QString& caption);
  void SetState(const QString& text);
  // A request of the run; the window handles its input meanwhile. Gives false when the user
  // closed the window while it ran (which ends the request): the run then ends without going on.
  bool Request(const QByteArray& method, HttpRequest request, HttpResponse& response);

  UpdateContext ctx_;
  QString programFolder_;
  QLabel* title_ = nullptr;
  QTableWidget* grid_ = nullptr;
  QLabel* msgCaption_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QTimer* timer_ = nullptr;
  std::unique_ptr<FolderLock> lock_;  // held from the run's start until the updater ends
  bool runStarted_ = false;           // the run happens once per start
  bool inRequest_ = false;
  bool closeRequested_ = false;
  bool closeWithoutQuestion_ = false;
};

}  // namespace dovecart
