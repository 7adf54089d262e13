#pragma once

#include <QDialog>
#include <QPoint>

class QLabel;

namespace dovecart {

// The about box: a borderless picture with the product name and "版本：" + the version text.
// A click on the picture or its labels closes it, and so does Ctrl+W; dragging the window's own
// edge moves it.
class TfrmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAbout(const QString& versionText, QWidget* parent = nullptr);

  QWidget* Picture = nullptr;
  QLabel* Version = nullptr;  // _Version

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString versionText_;
  QPoint dragOffset_;
  bool dragging_ = false;
};

}  // namespace dovecart
