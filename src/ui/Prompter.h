#pragma once

#include <QMessageBox>
#include <QString>
#include <QWidget>

class QCoreApplication;

namespace dovecart {

class Database;

// The kinds of file the open and save dialogs are for. Each kind remembers the folder it was
// last used in, so an export lands where the previous one did and an import looks there first.
enum class FileKind {
  OrderImport,     // order files to import
  Export,          // exported lists: orders, the shipping journal
  ImportTemplate,  // the import templates
  CourierFile,     // courier base data and the exported courier list
};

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

  // Open/save dialogs; an empty result means cancelled. A dialog starts in the folder last used
  // for its kind of file (DialogStartFolder), never in the process's working directory, and the
  // folder of the file chosen is remembered for the next one.
  QString openFile(QWidget* parent, FileKind kind, const QString& title, const QString& filter);
  QString saveFile(QWidget* parent, FileKind kind, const QString& title, const QString& filter,
                   const QString& proposedName);

  // The settings the folders are remembered in; without a database (the default) every dialog
  // starts in the documents folder. The main window sets its database for as long as it lives.
  void RememberFoldersIn(Database* db) { folders_ = db; }

 protected:
  // The dialogs themselves, starting in `folder` (an absolute path that exists).
  virtual QString chooseOpenFile(QWidget* parent, const QString& title, const QString& filter,
                                 const QString& folder) = 0;
  virtual QString chooseSaveFile(QWidget* parent, const QString& title, const QString& filter,
                                 const QString& folder, const QString& proposedName) = 0;

 private:
  Database* folders_ = nullptr;
};

// The user's documents folder, or the home folder where there is none.
QString DocumentsFolder();
// Where a dialog for the kind of file starts: the folder remembered in the settings while it
// still exists, else the documents folder.
QString DialogStartFolder(Database* db, FileKind kind);
// Remembers the folder of the chosen file for its kind. A database of an earlier build, without
// the setting's row, gets the row. A failure to store it is ignored: only the next dialog's
// starting place depends on it.
void RememberDialogFolder(Database* db, FileKind kind, const QString& chosenFile);

// Loads Qt's own Chinese texts (standard buttons, file dialogs) from the system's translations
// (QLibraryInfo::TranslationsPath) into the application. False when they are not installed: the
// standard texts stay English then.
bool LoadQtChineseTranslations(QCoreApplication& app);

// The production prompter: QMessageBox and QFileDialog.
class WidgetPrompter : public Prompter {
 public:
  bool ask(QWidget* parent, const QString& caption, const QString& text, Icon icon) override;
  void inform(QWidget* parent, const QString& caption, const QString& text, Icon icon) override;

 protected:
  QString chooseOpenFile(QWidget* parent, const QString& title, const QString& filter,
                         const QString& folder) override;
  QString chooseSaveFile(QWidget* parent, const QString& title, const QString& filter,
                         const QString& folder, const QString& proposedName) override;
};

}  // namespace dovecart
