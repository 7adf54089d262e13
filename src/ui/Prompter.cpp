/*
 * Routes the programs' message boxes and file dialogs, and remembers the last folder used for each
 * kind of file. Prompter::openFile and Prompter::saveFile look up the start folder, call the
 * subclass's chooseOpenFile or chooseSaveFile, then store the chosen file's folder. WidgetPrompter
 * supplies the Qt dialogs behind these calls. The folders are read and written through the free
 * functions here, in the settings of the Database set with RememberFoldersIn; a null database
 * turns both steps off.
 */
#include "ui/Prompter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTranslator>

#include "store/Config.h"
#include "store/Database.h"

namespace dovecart {
namespace {

// None, and any value not listed, gives a box without an icon.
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

// CourierFile, and any value not listed, falls through to CourierFolder.
Setting FolderSetting(FileKind kind) {
  switch (kind) {
    case FileKind::OrderImport:
      return Setting::OrderImportFolder;
    case FileKind::Export:
      return Setting::ExportFolder;
    case FileKind::ImportTemplate:
      return Setting::TemplateFolder;
    case FileKind::CourierFile:
      break;
  }
  return Setting::CourierFolder;
}

}  // namespace

QString DocumentsFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // An empty location, or a path that is not an existing folder, falls back to the home folder.
  if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
  return QDir::homePath();
}

QString DialogStartFolder(Database* db, FileKind kind) {
  if (db) {
    try {
      // A relative value such as "exports" is refused as well as a missing folder: the dialog
      // would otherwise resolve it against the working directory.
      const QString remembered = QString::fromStdString(GetText(*db, FolderSetting(kind)));
      // A folder that has gone since (a removed drive, a deleted folder) is passed over: the
      // dialog would otherwise fall back to the working directory.
      if (!remembered.isEmpty() && QDir::isAbsolutePath(remembered) &&
          QFileInfo(remembered).isDir()) {
        return remembered;
      }
    } catch (const DbError&) {
      // Unreadable settings leave the dialog where it starts the first time.
    }
  }
  return DocumentsFolder();
}

void RememberDialogFolder(Database* db, FileKind kind, const QString& chosenFile) {
  // An empty path means the dialog was cancelled, so the folder remembered last time stays.
  if (!db || chosenFile.isEmpty()) return;
  const std::string folder = QFileInfo(chosenFile).absolutePath().toStdString();
  // The same key fills both placeholders of the insert below.
  const std::int64_t key = KeyOf(FolderSetting(kind));
  try {
    // Adds an empty row for the key only when none exists, so SetText then has a row to write to
    // and a second call adds no duplicate.
    db->Execute(
        "insert into _parameter(NM,ParaValue) select ?,'' "
        "where not exists (select 1 from _parameter where NM=?)",
        {key, key});
    SetText(*db, FolderSetting(kind), folder);
  } catch (const DbError&) {
    // Only where the next dialog starts depends on it.
  }
}

bool LoadQtChineseTranslations(QCoreApplication& app) {
  // Parented to the application, so the application owns the translator once it is installed.
  auto* translator = new QTranslator(&app);
  // The meta catalogue "qt" pulls in qtbase's texts (buttons, file dialogs) and the others.
  if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"),
                        QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // Not installed, so it is freed here rather than left to the application.
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

QString Prompter::openFile(QWidget* parent, FileKind kind, const QString& title,
                           const QString& filter) {
  // Returns whatever the dialog gives; an empty path (cancel) is stored as nothing.
  const QString path = chooseOpenFile(parent, title, filter, DialogStartFolder(folders_, kind));
  RememberDialogFolder(folders_, kind, path);
  return path;
}

QString Prompter::saveFile(QWidget* parent, FileKind kind, const QString& title,
                           const QString& filter, const QString& proposedName) {
  const QString path =
      chooseSaveFile(parent, title, filter, DialogStartFolder(folders_, kind), proposedName);
  RememberDialogFolder(folders_, kind, path);
  return path;
}

bool WidgetPrompter::ask(QWidget* parent, const QString& caption, const QString& text, Icon icon) {
  // Yes is the default button, so Enter answers Yes; plain text keeps tags in the text from being
  // read as markup.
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

QString WidgetPrompter::chooseOpenFile(QWidget* parent, const QString& title, const QString& filter,
                                       const QString& folder) {
  return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

QString WidgetPrompter::chooseSaveFile(QWidget* parent, const QString& title, const QString& filter,
                                       const QString& folder, const QString& proposedName) {
  // The proposed name is joined onto the start folder, so the dialog opens in that folder with the
  // name filled in.
  return QFileDialog::getSaveFileName(parent, title, QDir(folder).filePath(proposedName), filter);
}

}  // namespace dovecart
