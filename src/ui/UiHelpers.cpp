/*
 * Gathers small helpers the windows share: plain-text labels, a date's text, trimming, a pause
 * that keeps handling events, Enter acting as Tab, and error-box texts. EnterAsTabFilter catches
 * Return and Enter key presses and routes them through EnterAsTab, which moves the focus the way
 * Tab does.
 */
#include "ui/UiHelpers.h"

#include <QDateEdit>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <charconv>

#include "ui/AppContext.h"
#include "ui/Prompter.h"

namespace dovecart {

QLabel* PlainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QString DateText(const QDateEdit* edit) {
  const QDate d = edit->date();
  return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QString TrimmedText(const QString& text) {
  // b and e close in from both ends over code units up to 32; an all-blank text meets in the
  // middle and gives an empty string: " \tab\n" gives "ab".
  qsizetype b = 0, e = text.size();
  while (b < e && text[b].unicode() <= 32) ++b;
  while (e > b && text[e - 1].unicode() <= 32) --e;
  return text.mid(b, e - b);
}

void WaitWithMessages(int milliseconds) {
  if (milliseconds <= 0) return;
  QEventLoop loop;
  // The pause is exact: a coarse timer may end it up to 5 % early or late.
  QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

namespace {

void FocusNext(QWidget* field) {
  // A null field has no next widget, so the focus stays.
  QWidget* next = field ? field->nextInFocusChain() : nullptr;
  // Skip what cannot take the focus, as Tab does.
  while (next && next != field &&
         !(next->focusPolicy() & Qt::TabFocus && next->isEnabled() && next->isVisible())) {
    next = next->nextInFocusChain();
  }
  // A chain that wraps back to the field with nothing focusable leaves the focus where it is.
  if (next && next != field) next->setFocus(Qt::TabFocusReason);
}

}  // namespace

void EnterAsTab(QChar& key, QWidget* field) {
  if (key != QChar(13)) return;
  key = QChar(0);
  FocusNext(field);
}

void EnterAsTabFilter::Install(QWidget* field) {
  // The filter is the field's child and ends with it.
  field->installEventFilter(new EnterAsTabFilter(field));
}

bool EnterAsTabFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    if (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter) {
      QChar key(13);
      EnterAsTab(key, qobject_cast<QWidget*>(watched));
      // Returning true keeps the key from the field, so a multi-line edit gets no new line.
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void ShowErrorBox(Prompter& prompter, QWidget* parent, const std::exception& error) {
  prompter.error(parent, kProductName, QString::fromUtf8(error.what()));
}

QString CannotWriteFileText(const QString& path, const QString& reason) {
  return QStringLiteral("无法写入文件:\n") + path +
         QStringLiteral(
             "\n\n请确认该位置可以写入、磁盘有剩余空间,且文件没有被其他程序打开,"
             "然后重新导出或另选位置。\n(") +
         reason + QStringLiteral(")");
}

}  // namespace dovecart
