#pragma once

#include <QChar>
#include <QObject>
#include <QString>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/Text.h"  // StrToInt, ConvertError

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

}  // namespace dovecart
