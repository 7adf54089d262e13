#pragma once

#include <QMessageBox>
#include <QString>
#include <QWidget>

namespace dovecart {

// Every message box and file dialog of the programs goes through a Prompter, so window tests can
// script the answers and check what the user was shown. Texts are always shown as plain text.
class Prompter {
 public:
  enum class Icon { None, Information, Warning, Critical, Question };
  virtual ~Prompter() = default;

  // A Yes/No question; true for Yes.
  virtual bool ask(QWidget* parent, const QString& caption, const QString& text,
                   Icon icon = Icon::Question) = 0;
  // A box with an OK button.
  virtual void inform(QWidget* parent, const QString& caption, const QString& text, Icon icon) = 0;
  void info(QWidget* p, const QString& c, const QString& t) { inform(p, c, t, Icon::Information); }
  void warn(QWidget* p, const QString& c, const QString& t) { inform(p, c, t, Icon::Warning); }
  void error(QWidget* p, const QString& c, const QString& t) { inform(p, c, t, Icon::Critical); }

  // Open/save dialogs; an empty result means cancelled.
  virtual QString openFile(QWidget* parent, const QString& title, const QString& filter) = 0;
  virtual QString saveFile(QWidget* parent, const QString& title, const QString& filter,
                           const QString& proposedName) = 0;
};

// The production prompter: QMessageBox and QFileDialog.
class WidgetPrompter : public Prompter {
 public:
  bool ask(QWidget* parent, const QString& caption, const QString& text, Icon icon) override;
  void inform(QWidget* parent, const QString& caption, const QString& text, Icon icon) override;
  QString openFile(QWidget* parent, const QString& title, const QString& filter) override;
  QString saveFile(QWidget* parent, const QString& title, const QString& filter,
                   const QString& proposedName) override;
};

}  // namespace dovecart
