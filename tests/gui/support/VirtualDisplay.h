#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace dovecart::test {

// An X server of its own on a free display number (Xvfb); stopped when the object goes. name()
// is empty when Xvfb is missing or did not start.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  const QString& name() const { return display_; }

 private:
  QProcess server_;
  QString display_;
};

// A program's standard output on the display, run to its end (the X tools answer at once).
QString RunOnDisplay(const QString& program, const QStringList& args, const QString& display);

}  // namespace dovecart::test
