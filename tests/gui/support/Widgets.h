#pragma once

#include <gtest/gtest.h>
#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTextDocument>

#include "common/Side.h"

namespace dovecart::test {

// The window's own object of that component name (objectName), not one of its dialogs' (the
// courier list has a "_SourceKeyword" of its own). A missing one fails the test.
template <typename T = QWidget>
T* Find(QObject& window, const char* name) {
  for (T* candidate : window.findChildren<T*>(QString::fromUtf8(name))) {
    bool inDialog = false;
    for (QObject* p = candidate->parent(); p && p != &window; p = p->parent()) {
      if (qobject_cast<QDialog*>(p)) inDialog = true;
    }
    if (!inDialog) return candidate;
  }
  ADD_FAILURE() << "no " << name << " in the window";
  return nullptr;
}

// The window's feature of that class (the lists, the sign-in, the download), a direct child.
template <typename T>
T* Of(QObject& window) {
  T* feature = window.findChild<T*>(QString(), Qt::FindDirectChildrenOnly);
  if (!feature) ADD_FAILURE() << "no " << T::staticMetaObject.className() << " in the window";
  return feature;
}

// The debug view on or off as the user does it: Ctrl+Alt+I in the window.
inline void ToggleDebugView(QWidget& window) {
  QTest::keyClick(&window, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
}

// The side's status box of a code 1..5 ("_op1".. on the bought side, "_obj_op1".. on the sold).
inline QCheckBox* StatusBox(QObject& window, Side side, int code) {
  const std::string name = (side == Side::Bought ? "_op" : "_obj_op") + std::to_string(code);
  return Find<QCheckBox>(window, name.c_str());
}
inline QDateEdit* DealTimeStart(QObject& window, Side side) {
  return Find<QDateEdit>(window, side == Side::Bought ? "_dealtime_s" : "_obj_dealtime_s");
}
inline QDateEdit* DealTimeEnd(QObject& window, Side side) {
  return Find<QDateEdit>(window, side == Side::Bought ? "_dealtime_e" : "_obj_dealtime_e");
}
inline QLabel* TotalLabel(QObject& window, Side side) {
  return Find<QLabel>(window, side == Side::Bought ? "_PanelSource_Total" : "_PanelObject_Total");
}

// The text a tooltip shows: Qt renders a tip that might be rich text as HTML.
inline QString ShownToolTip(const QString& tip) {
  if (!Qt::mightBeRichText(tip)) return tip;
  QTextDocument document;
  document.setHtml(tip);
  return document.toPlainText();
}

}  // namespace dovecart::test
