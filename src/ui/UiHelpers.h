#pragma once

#include <QChar>
#include <QObject>
#include <QString>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/Text.h"  // StrToInt, ConvertError

class QDateEdit;
class QLabel;
class QWidget;

namespace dovecart {

class Prompter;

// The core speaks UTF-8 std::string, the widgets QString.
inline QString Q(const std::string& s) {
  return QString::fromStdString(s);
}
inline std::string S(const QString& s) {
  return s.toStdString();
}

// Gives a widget or action its component name (objectName).
template <typename T>
T* Named(T* object, const char* name) {
  object->setObjectName(QString::fromUtf8(name));
  return object;
}

// A label that never guesses rich text: outside text is shown as it stands.
QLabel* PlainLabel(const QString& text, QWidget* parent = nullptr);

// A date edit's day as "yyyy-MM-dd"; empty when the edit holds no valid date.
QString DateText(const QDateEdit* edit);

// Leading and trailing characters up to the blank removed (line breaks, tabs, blanks).
QString TrimmedText(const QString& text);

// Waits the given milliseconds while the window keeps processing its events; other handlers
// (timers, clicks, browser events) may run before it returns.
void WaitWithMessages(int milliseconds);

// For an edit field's key handling: a carriage return is swallowed (key becomes 0) and the focus
// moves to the next widget in tab order, as Tab would; other keys pass unchanged.
void EnterAsTab(QChar& key, QWidget* field);

// Installs EnterAsTab on a field: Enter/Return move on to the next field instead of reaching it.
class EnterAsTabFilter : public QObject {
 public:
  using QObject::QObject;
  static void Install(QWidget* field);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The default error box for a failure that no handler reports in its own words: titled with
// the product name, error icon, the error's message.
void ShowErrorBox(Prompter& prompter, QWidget* parent, const std::exception& error);

// The text of a file that could not be written, for the error box: the file, what to do, and
// the platform's own words (English) last.
QString CannotWriteFileText(const QString& path, const QString& reason);

}  // namespace dovecart
