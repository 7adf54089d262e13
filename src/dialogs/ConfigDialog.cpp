/*
 * Settings dialog that keeps two start-up day ranges and the shipping-way flag in the database.
 * Execute loads the stored values through FormShow before exec(), so a value that fails to load
 * shows an error box and the dialog never opens. OkClick writes all three values and leaves the
 * dialog open. Only CancelClick or the close box ends exec(), because Escape is swallowed.
 */
#include "dialogs/ConfigDialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "store/Config.h"
#include "ui/Prompter.h"
#include "ui/UiHelpers.h"

namespace dovecart {

namespace {

QSpinBox* DaysEdit(const char* name) {
  auto* spin = new QSpinBox;
  spin->setObjectName(name);
  // QSpinBox clamps values given to setValue, so a stored 45 shows as 30, and saving then writes
  // 30.
  spin->setRange(0, 30);
  spin->setFixedWidth(64);
  return spin;
}

}  // namespace

TfrmConfig::TfrmConfig(Database& db, Prompter& prompter, QWidget* parent)
    : QDialog(parent), db_(db), prompter_(prompter) {
  setObjectName("frmConfig");
  setWindowTitle("配置");
  setModal(true);

  Day_SRC = DaysEdit("_Day_SRC");
  Day_Obj = DaysEdit("_Day_Obj");
  // The spin edit stands in the blank run of the label, before "天".
  auto* grid = new QGridLayout;
  grid->addWidget(PlainLabel("已买到的宝贝-[成交时间]： 软件启动时,默认日期间隔"), 0, 0);
  grid->addWidget(Day_SRC, 0, 1);
  grid->addWidget(PlainLabel("天"), 0, 2);
  grid->addWidget(PlainLabel("已卖出的宝贝-[成交时间]： 软件启动时,默认日期间隔"), 1, 0);
  grid->addWidget(Day_Obj, 1, 1);
  grid->addWidget(PlainLabel("天"), 1, 2);
  // The empty stretching fourth column holds the label, spin box and "天" together at the left.
  grid->setColumnStretch(3, 1);

  // The way of shipping is fixed for a run: the choice takes effect at the next start.
  WebWay = new QRadioButton("模拟访问淘宝网页发货");
  WebWay->setObjectName("_WebWay");
  ApiWay = new QRadioButton("淘宝标准API接口发货");
  ApiWay->setObjectName("_ApiWay");
  auto* way = new QGroupBox("发货方式");
  way->setObjectName("_SendWay");
  auto* wayRows = new QVBoxLayout(way);
  wayRows->addWidget(WebWay);
  wayRows->addWidget(ApiWay);
  wayRows->addWidget(PlainLabel("修改发货方式后,下次启动软件时生效."));

  OkButton = new QPushButton("确认(&O)");
  OkButton->setObjectName("RzButton1");
  // Neither button becomes the default when it takes focus, so Enter in a spin box has no button
  // to press.
  OkButton->setAutoDefault(false);
  CancelButton = new QPushButton("取消(&C)");
  CancelButton->setObjectName("RzButton2");
  CancelButton->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);

  auto* column = new QVBoxLayout(this);
  column->addLayout(grid);
  column->addWidget(way);
  column->addSpacing(12);
  column->addLayout(buttons);

  connect(OkButton, &QPushButton::clicked, this, &TfrmConfig::OkClick);
  connect(CancelButton, &QPushButton::clicked, this, &TfrmConfig::CancelClick);
}

void TfrmConfig::FormShow() {
  Day_SRC->setValue(RequireInt(db_, Setting::BoughtDays));
  Day_Obj->setValue(RequireInt(db_, Setting::SoldDays));
  // Any stored text other than "1", the empty text included, selects the web way.
  const bool api = GetText(db_, Setting::ApiWay) == "1";
  ApiWay->setChecked(api);
  // Both buttons are set explicitly so that exactly one of them is checked, whatever the stored
  // value.
  WebWay->setChecked(!api);
}

void TfrmConfig::Execute() {
  try {
    FormShow();
  } catch (const std::exception& e) {
    // The dialog is not shown yet, so the error box belongs to the parent widget.
    ShowErrorBox(prompter_, parentWidget(), e);
    return;
  }
  exec();
}

void TfrmConfig::OkClick() {
  try {
    // A value still being typed counts as entered.
    Day_SRC->interpretText();
    Day_Obj->interpretText();
    SetInt(db_, Setting::BoughtDays, Day_SRC->value());
    SetInt(db_, Setting::SoldDays, Day_Obj->value());
    // Each write stands on its own: if a later one throws, the earlier ones stay stored and the
    // error is shown with the dialog still open.
    SetText(db_, Setting::ApiWay, ApiWay->isChecked() ? "1" : "0");
  } catch (const std::exception& e) {
    ShowErrorBox(prompter_, this, e);
    return;
  }
  prompter_.info(this, "提示", "成功保存配置，请确认.");
}

void TfrmConfig::CancelClick() {
  // reject() ends the exec() started in Execute.
  reject();
}

void TfrmConfig::keyPressEvent(QKeyEvent* event) {
  // It closes through "取消(&C)" or its close box only, not Escape.
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

}  // namespace dovecart
