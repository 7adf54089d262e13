/*
 * Builds the floating process panel inside the work area and keeps its caption, run count,
 * page-wait note and cancel request. BusyPanel owns the widgets and the cancel flag: Show and
 * Place put it over a side through the geometry callback, Hide also clears the count and the page
 * wait, and Cancel hides it, sets the flag and emits CancelClicked. BusyScope wraps one long
 * operation: it clears the flag, shows the panel and installs an application-wide InputGate so
 * only the panel takes input, then hides the panel and clears the flag again when it ends.
 */
#include "ui/BusyPanel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "ui/UiHelpers.h"

namespace dovecart {
namespace {

constexpr int kPanelWidth = 370;
constexpr int kPanelHeight = 98;

// Drops the user's input to every widget outside `open` (and shortcuts, which go to actions).
// The windows themselves still get their events: they hand clicks on to the widget under them.
class InputGate : public QObject {
 public:
  // `open` is not owned and must outlive the gate; BusyScope passes the panel's frame.
  explicit InputGate(QWidget* open) : open_(open) {}

 protected:
  // Returning true drops the event. Input aimed at objects that are not widgets passes, and a
  // Shortcut whose receiver is not a widget counts as outside and is dropped.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::Drop:
        if (auto* widget = qobject_cast<QWidget*>(watched)) return !Inside(widget);
        return false;
      case QEvent::Shortcut:
        return !Inside(qobject_cast<QWidget*>(watched));
      default:
        return false;
    }
  }

 private:
  // A null widget is outside.
  bool Inside(const QWidget* widget) const {
    return widget && (widget == open_ || open_->isAncestorOf(widget));
  }

  QWidget* open_;
};

}  // namespace

// Parented to the work area, so the panel object and its frame go with it.
BusyPanel::BusyPanel(QWidget* workArea, std::function<QRect(Side side)> sideGeometry)
    : QObject(workArea), sideGeometry_(std::move(sideGeometry)) {
  setObjectName("BusyPanel");
  panel_ = Named(new QFrame(workArea), "_ProcessPanel");
  panel_->setFrameShape(QFrame::Box);
  panel_->setAutoFillBackground(true);
  QPalette pal = panel_->palette();
  pal.setColor(QPalette::Window, Qt::white);
  panel_->setPalette(pal);
  panel_->resize(kPanelWidth, kPanelHeight);
  auto* row = new QHBoxLayout(panel_);
  auto* busy = Named(new QProgressBar, "_ProcessAnimation");
  // A range of 0 to 0 makes the bar an endless busy animation.
  busy->setRange(0, 0);
  busy->setTextVisible(false);
  busy->setFixedSize(48, 16);
  // Paints its own background: its animation frames repaint the bar only, not the panel.
  busy->setAutoFillBackground(true);
  // The animation with a run's count under it; the caption keeps its own text.
  auto* left = new QVBoxLayout;
  left->addStretch(1);
  left->addWidget(busy, 0, Qt::AlignHCenter);
  // Hidden until SetProgress gives it a count.
  progress_ = Named(PlainLabel(QString()), "ProcessProgressCount");
  progress_->setAlignment(Qt::AlignHCenter);
  progress_->hide();
  left->addWidget(progress_, 0, Qt::AlignHCenter);
  left->addStretch(1);
  row->addLayout(left);
  caption_ = Named(PlainLabel("正在处理中..."), "_lblCaption");
  caption_->setWordWrap(true);
  waitNote_ = Named(PlainLabel(QString()), "ProcessWaitNote");
  waitNote_->setStyleSheet(QStringLiteral("color: gray;"));
  waitNote_->hide();
  auto* texts = new QVBoxLayout;
  texts->addWidget(caption_, 1);
  texts->addWidget(waitNote_);
  row->addLayout(texts, 1);
  // Once a second while a page wait lasts, the note is rewritten with the seconds so far.
  waitTick_.setInterval(1000);
  connect(&waitTick_, &QTimer::timeout, this, &BusyPanel::ShowPageWait);
  cancel_ = Named(new QPushButton("取消"), "_Cancel");
  row->addWidget(cancel_, 0, Qt::AlignVCenter);
  connect(cancel_, &QPushButton::clicked, this, &BusyPanel::Cancel);
  panel_->hide();
  // Whoever shows the panel wants it in front of the lists and the browsers.
  panel_->installEventFilter(this);
}

// isHidden, not isVisible: the panel counts as shown after show() even while its window is not
// visible.
bool BusyPanel::IsShown() const {
  return !panel_->isHidden();
}

void BusyPanel::Place(Side side) {
  const QRect g = sideGeometry_(side);
  // An unknown side gives a null rectangle and the panel stays where it was.
  if (g.isNull()) return;
  // Left is half the side's width less half the panel's; top is the side's middle plus its top, 10
  // pixels up. Example: a side 600 wide and 400 high at top 30 puts the 370-wide panel at (115,
  // 220).
  const int left = static_cast<int>(std::nearbyint(g.width() / 2.0 - panel_->width() / 2.0));
  const int top = static_cast<int>(std::nearbyint(g.height() / 2.0)) + g.top() - 10;
  panel_->move(left, top);
}

void BusyPanel::Show(Side side, const QString& caption) {
  Place(side);
  caption_->setText(caption);
  panel_->show();
  panel_->raise();
}

// No raise here: the Show event reaches eventFilter, which raises it.
void BusyPanel::Show() {
  panel_->show();
}

void BusyPanel::SetCaption(const QString& caption) {
  caption_->setText(caption);
}

void BusyPanel::SetProgress(int done, int total) {
  // For example 3 of 10 done reads "3/10".
  progress_->setText(QStringLiteral("%1/%2").arg(done).arg(total));
  progress_->show();
}

// The caption stays, so Show() without a caption shows it again.
void BusyPanel::Hide() {
  panel_->hide();
  progress_->hide();
  progress_->clear();
  ClearPageWait();
}

void BusyPanel::SetPageWait(const QUrl& page) {
  waitPage_ = page;
  // Each call restarts the count from zero and shows the note at once instead of a second later.
  waitClock_.start();
  waitTick_.start();
  ShowPageWait();
}

void BusyPanel::ClearPageWait() {
  waitTick_.stop();
  waitNote_->hide();
  waitNote_->clear();
}

void BusyPanel::ShowPageWait() {
  waitNote_->setText(QStringLiteral("正在等待页面: %1%2 (已等待 %3 秒)")
                         .arg(waitPage_.host(), waitPage_.path())
                         .arg(waitClock_.elapsed() / 1000));
  waitNote_->show();
}

void BusyPanel::Cancel() {
  // The flag is set before the signal, so handlers of CancelClicked already see it.
  Hide();
  cancelRequested_ = true;
  emit CancelClicked();
}

bool BusyPanel::eventFilter(QObject* watched, QEvent* event) {
  // Raised on every showing, whichever Show was called; the event itself always passes on.
  if (watched == panel_ && event->type() == QEvent::Show) panel_->raise();
  return QObject::eventFilter(watched, event);
}

BusyScope::BusyScope(BusyPanel& panel, Side side, const QString& caption)
    : panel_(panel), inputGate_(std::make_unique<InputGate>(panel.Panel())) {
  // A cancel left over from an earlier operation must not end this one at its first poll.
  panel_.ClearCancel();
  panel_.Show(side, caption);
  // The gate goes in after the panel shows, so input still reaches the panel's own button.
  QCoreApplication::instance()->installEventFilter(inputGate_.get());
}

// inputGate_ is destroyed after this body, as members are, ending the input block.
BusyScope::~BusyScope() {
  panel_.Hide();
  panel_.ClearCancel();
}

}  // namespace dovecart
