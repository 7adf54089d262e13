#pragma once

#include <QDialog>

class QPushButton;
class QRadioButton;
class QSpinBox;

namespace dovecart {

class Database;
class Prompter;

// The settings dialog "配置": how many days back the two lists reach when the program starts
// (keys 40 and 50) and the way of shipping (key 60, read once at start). Saving leaves it open;
// it closes through "取消(&C)" or its close box.
class TfrmConfig : public QDialog {
  Q_OBJECT
 public:
  TfrmConfig(Database& db, Prompter& prompter, QWidget* parent = nullptr);

  // Reads the two keys and shows the dialog modally. A key that is not a whole number shows the
  // conversion error instead, and the dialog stays closed.
  void Execute();
  void OkClick();      // "确认(&O)"
  void CancelClick();  // "取消(&C)"

  QSpinBox* Day_SRC = nullptr;
  QSpinBox* Day_Obj = nullptr;
  QRadioButton* WebWay = nullptr;  // "模拟访问淘宝网页发货" (key 60 "0")
  QRadioButton* ApiWay = nullptr;  // "淘宝标准API接口发货" (key 60 "1")
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FormShow();
  Database& db_;
  Prompter& prompter_;
};

}  // namespace dovecart
