/*
 * Small widget helpers: a timed wait that keeps events flowing, an Enter-as-Tab rule with its
 * event filter, and the default error box.
 */
#include "app/UiHelpers.h"

#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <charconv>

#include "app/AppContext.h"
#include "app/Prompter.h"

namespace dovecart {

void WaitWithMessages(int milliseconds) {
  // A zero or negative wait returns at once, without running a loop.
  if (milliseconds <= 0) return;
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

namespace {

void FocusNext(QWidget* field) {
  QWidget* next = field ? field->nextInFocusChain() : nullptr;
  // Skip what cannot take the focus, as Tab does.
  while (next && next != field &&
         !(next->focusPolicy() & Qt::TabFocus && next->isEnabled() && next->isVisible())) {
    next = next->nextInFocusChain();
  }
  // Stopping when the chain wraps back to the field prevents an endless loop. The focus then stays
  // put when nothing else can take it.
  if (next && next != field) next->setFocus(Qt::TabFocusReason);
}

}  // namespace

void EnterAsTab(QChar& key, QWidget* field) {
  if (key != QChar(13)) return;
  key = QChar(0);
  FocusNext(field);
}

void EnterAsTabFilter::Install(QWidget* field) {
  // The filter is parented to the field, so Qt deletes it along with the field.
  field->installEventFilter(new EnterAsTabFilter(field));
}

bool EnterAsTabFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    if (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter) {
      QChar key(13);
      EnterAsTab(key, qobject_cast<QWidget*>(watched));
      // Returning true consumes the key, so the field never receives Enter.
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void ShowErrorBox(Prompter& prompter, QWidget* parent, const std::exception& error) {
  prompter.error(parent, kProductName, QString::fromUtf8(error.what()));
}

}  // namespace dovecart
