#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

#include "common/Side.h"

class QFrame;
class QLabel;
class QPushButton;
class QRect;
class QWidget;

namespace dovecart {

// The process panel: a floating panel with a busy animation, a caption and "取消". While it
// shows, the program is busy and commands that would start another long operation do nothing.
// Its cancel button sets the process-wide cancel request that long operations poll between steps.
class BusyPanel : public QObject {
  Q_OBJECT
 public:
  // The panel floats in `workArea`; `sideGeometry(side)` gives a side panel's geometry within the
  // work area (an empty rectangle for an unknown side).
  BusyPanel(QWidget* workArea, std::function<QRect(Side side)> sideGeometry);

  bool IsShown() const;
  // Places the panel over the side (a value outside the two does nothing). It does not show
  // it. Was ShowProcessPanel.
  void Place(Side side);
  // Places the panel over the side, sets the caption and shows it in front.
  void Show(Side side, const QString& caption);
  // Shows the panel again where it was last placed, with the caption it has.
  void Show();
  void SetCaption(const QString& caption);
  // The count of a run beside the caption ("done/total"); hiding the panel clears it.
  void SetProgress(int done, int total);
  void Hide();
  // While a page loads: under the caption, which keeps its text, the page waited for and the
  // seconds waited so far, counted on while the wait lasts. Hiding the panel clears it.
  void SetPageWait(const QUrl& page);
  void ClearPageWait();
  // Either of the two, as a browser reports its loads.
  void NotePageWait(const QUrl& page, bool waiting) {
    waiting ? SetPageWait(page) : ClearPageWait();
  }

  bool CancelRequested() const { return cancelRequested_; }
  void ClearCancel() { cancelRequested_ = false; }
  // What "取消" (_Cancel) does: hides the panel, sets the cancel request and tells the
  // operations. Was _CancelClick.
  void Cancel();

  QFrame* Panel() const { return panel_; }

 signals:
  void CancelClicked();  // operations drop their pending state (the re-sign-in of a download)

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowPageWait();

  QFrame* panel_ = nullptr;
  QLabel* caption_ = nullptr;
  QLabel* progress_ = nullptr;
  QLabel* waitNote_ = nullptr;
  QUrl waitPage_;
  QElapsedTimer waitClock_;
  QTimer waitTick_;
  QPushButton* cancel_ = nullptr;
  std::function<QRect(Side)> sideGeometry_;
  bool cancelRequested_ = false;
};

// A long operation that runs to its end inside one handler: shows the panel over its side and
// hides it again on every way out, and clears the cancel request at both ends.
// While it lasts, the user's input reaches the panel ("取消") only: such an operation holds a
// transaction open while it lets the window breathe, and a setting written from a click in that
// time would be rolled back with it.
class BusyScope {
 public:
  BusyScope(BusyPanel& panel, Side side, const QString& caption);
  ~BusyScope();
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

  void SetCaption(const QString& caption) { panel_.SetCaption(caption); }
  bool Cancelled() const { return panel_.CancelRequested(); }

 private:
  BusyPanel& panel_;
  std::unique_ptr<QObject> inputGate_;
};

}  // namespace dovecart
