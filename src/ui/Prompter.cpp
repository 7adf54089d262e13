#include "ui/Prompter.h"

#include <QFileDialog>

namespace dovecart {
namespace {

QMessageBox::Icon ToBoxIcon(Prompter::Icon icon) {
  switch (icon) {
    case Prompter::Icon::Information:
      return QMessageBox::Information;
    case Prompter::Icon::Warning:
      return QMessageBox::Warning;
    case Prompter::Icon::Critical:
      return QMessageBox::Critical;
    case Prompter::Icon::Question:
      return QMessageBox::Question;
    case Prompter::Icon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

bool WidgetPrompter::ask(QWidget* parent, const QString& caption, const QString& text, Icon icon) {
  QMessageBox box(ToBoxIcon(icon), caption, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

void WidgetPrompter::inform(QWidget* parent, const QString& caption, const QString& text,
                            Icon icon) {
  QMessageBox box(ToBoxIcon(icon), caption, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

QString WidgetPrompter::openFile(QWidget* parent, const QString& title, const QString& filter) {
  return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

QString WidgetPrompter::saveFile(QWidget* parent, const QString& title, const QString& filter,
                                 const QString& proposedName) {
  return QFileDialog::getSaveFileName(parent, title, proposedName, filter);
}

}  // namespace dovecart
