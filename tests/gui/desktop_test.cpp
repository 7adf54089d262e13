// The program at home on a desktop: Qt's own texts in Chinese, file dialogs that start where that
// kind of file was last used, the tools menu without the Windows-only driver repair, and the
// online update of an installed package.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "app/MainWindow.h"
#include "app/UpdateCommand.h"
#include "store/Config.h"
#include "support/TestProgram.h"
#include "support/TestStore.h"
#include "support/Widgets.h"
#include "ui/Prompter.h"

namespace dovecart {
namespace {

using Icon = Prompter::Icon;
using test::ScriptedPrompter;

// A button's text as the user reads it: without its keyboard mnemonic ("是(&Y)" reads "是").
QString Shown(const QString& text) {
  QString shown = text;
  shown.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
  return shown.remove('&');
}

// Sets an environment variable for the scope of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    qputenv(name, value);
  }
  ~ScopedEnv() {
    if (had_) {
      qputenv(name_, old_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

// A home folder of the test's own, so the documents folder is known.
struct TestHome {
  test::TempDir dir;
  ScopedEnv home{"HOME", QByteArray::fromStdString(dir.str())};
  ScopedEnv config{"XDG_CONFIG_HOME", QByteArray::fromStdString(dir.str() + "/.config")};
  QString path(const char* relative = "") const {
    return QDir::cleanPath(QString::fromStdString(dir.str()) + "/" + relative);
  }
  QString MakeFolder(const char* relative) const {
    QDir().mkpath(path(relative));
    return path(relative);
  }
};

// Runs `inside` on the first modal widget that shows, then returns.
template <typename Widget>
void WhenModal(const std::function<void(Widget&)>& inside) {
  QTimer::singleShot(0, [inside] {
    Widget* shown = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          shown = qobject_cast<Widget*>(QApplication::activeModalWidget());
          return shown && shown->isVisible();
        },
        5000));
    if (shown) inside(*shown);
  });
}

TEST(QtTexts, StandardButtonsAndFileDialogsSpeakChinese) {
  ASSERT_TRUE(LoadQtChineseTranslations(*qApp))
      << "Qt's Chinese translations are missing (qt6-translations-l10n)";
  WidgetPrompter widgets;
  Prompter& prompter = widgets;

  WhenModal<QMessageBox>([](QMessageBox& box) {
    EXPECT_EQ(Shown(box.button(QMessageBox::Yes)->text()), "是");
    EXPECT_EQ(Shown(box.button(QMessageBox::No)->text()), "否");
    box.button(QMessageBox::No)->click();
  });
  EXPECT_FALSE(prompter.ask(nullptr, "提示", "是否要删除?"));

  WhenModal<QMessageBox>([](QMessageBox& box) {
    EXPECT_EQ(Shown(box.button(QMessageBox::Ok)->text()), "确定");
    box.button(QMessageBox::Ok)->click();
  });
  prompter.info(nullptr, "提示", "完成数据导出,请确认.");

  // The production file dialog: Chinese buttons, and it starts in the folder it was given.
  TestHome home;
  const QString documents = home.MakeFolder("Documents");
  WhenModal<QFileDialog>([&](QFileDialog& dialog) {
    EXPECT_EQ(QDir(dialog.directory()).canonicalPath(), QDir(documents).canonicalPath());
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(Shown(buttons->button(QDialogButtonBox::Cancel)->text()), "取消");
    dialog.reject();
  });
  EXPECT_TRUE(
      prompter.openFile(nullptr, FileKind::OrderImport, "导入数据", "CSV格式(*.csv) (*.csv *.txt)")
          .isEmpty());
}

class DialogFolders : public testing::Test {
 protected:
  void SetUp() override {
    store = test::MakeTestDataStore(dir.path());
    prompter.RememberFoldersIn(store.db.get());
  }
  void TearDown() override { prompter.RememberFoldersIn(nullptr); }

  QString Open(FileKind kind, const QString& answer) {
    prompter.ExpectOpenFile(answer);
    prompter.openFile(nullptr, kind, "导入数据", "CSV格式(*.csv) (*.csv *.txt)");
    return prompter.boxes().back().folder;
  }
  QString Save(FileKind kind, const QString& answer) {
    prompter.ExpectSaveFile(answer);
    prompter.saveFile(nullptr, kind, "导出数据", "csv 文件(*.csv)", "已卖_csv20240101");
    EXPECT_EQ(prompter.boxes().back().proposedName, "已卖_csv20240101");
    return prompter.boxes().back().folder;
  }

  TestHome home;
  test::TempDir dir;
  DataStore store;
  ScriptedPrompter prompter;
};

TEST_F(DialogFolders, FirstTimeTheDocumentsFolderOrHomeNeverTheWorkingDirectory) {
  // No documents folder: the home folder.
  EXPECT_EQ(Open(FileKind::OrderImport, ""), home.path());
  const QString documents = home.MakeFolder("Documents");
  for (FileKind kind :
       {FileKind::OrderImport, FileKind::Export, FileKind::ImportTemplate, FileKind::CourierFile}) {
    EXPECT_EQ(Open(kind, ""), documents) << static_cast<int>(kind);
  }
  EXPECT_NE(documents, QDir::currentPath());
}

TEST_F(DialogFolders, EachKindStartsWhereItWasLastUsedAndTheNextStartKnowsIt) {
  const QString documents = home.MakeFolder("Documents");
  const QString imports = home.MakeFolder("来自供货商");
  const QString exports = home.MakeFolder("exports");

  EXPECT_EQ(Open(FileKind::OrderImport, imports + "/订单.csv"), documents);
  EXPECT_EQ(Save(FileKind::Export, exports + "/已卖_csv20240101.csv"), documents);
  EXPECT_EQ(Open(FileKind::OrderImport, ""), imports);
  EXPECT_EQ(Save(FileKind::Export, ""), exports);  // a cancelled dialog forgets nothing
  EXPECT_EQ(Save(FileKind::Export, ""), exports);
  EXPECT_EQ(Save(FileKind::ImportTemplate, ""), documents);
  EXPECT_EQ(Open(FileKind::CourierFile, ""), documents);

  // The folders are settings: a later run over the same database starts there too.
  ScriptedPrompter later;
  later.RememberFoldersIn(store.db.get());
  later.ExpectOpenFile("");
  later.openFile(nullptr, FileKind::OrderImport, "导入数据", "*.csv");
  EXPECT_EQ(later.boxes().back().folder, imports);
  EXPECT_EQ(GetText(*store.db, Setting::ExportFolder), exports.toStdString());
}

TEST_F(DialogFolders, AFolderThatHasGoneOrAnOlderDatabaseStartInDocuments) {
  const QString documents = home.MakeFolder("Documents");
  const QString stick = home.MakeFolder("u盘");
  EXPECT_EQ(Open(FileKind::OrderImport, stick + "/a.csv"), documents);
  QDir(stick).removeRecursively();
  EXPECT_EQ(Open(FileKind::OrderImport, ""), documents);

  // A database of an earlier build has no rows for the folders: the first choice adds one.
  store.db->Execute("delete from _parameter where NM between 130 and 133");
  EXPECT_EQ(Save(FileKind::Export, home.path("Documents/x.csv")), documents);
  EXPECT_EQ(GetText(*store.db, Setting::ExportFolder), documents.toStdString());
  EXPECT_EQ(store.db->Query("select * from _parameter where NM=131").size(), 1u);
}

TEST(ToolsMenu, OffersNoDriverRepairWhereThereIsNoSuchDriver) {
  test::TestProgram program;
  TfrmMain& w = program.OpenWindow();
  QMenu* tools = test::Find<QMenu>(w, "NTools");
  ASSERT_NE(tools, nullptr);
  QStringList items;
  bool lastWasSeparator = true;
  for (QAction* action : tools->actions()) {
    if (action->isSeparator()) {
      EXPECT_FALSE(lastWasSeparator)
          << "two separators in a row after " << items.join(", ").toStdString();
    }
    lastWasSeparator = action->isSeparator();
    items << action->text();
  }
#ifdef Q_OS_WIN
  EXPECT_TRUE(items.contains("安装 SQLCE 动态库(dll) ..."));
#else
  EXPECT_FALSE(items.contains("安装 SQLCE 动态库(dll) ..."));
  EXPECT_EQ(w.findChild<QAction*>("NInstallDll"), nullptr);
#endif
  EXPECT_TRUE(items.contains("计算器(&C)"));
}

TEST(UpdateCommand, AnInstalledPackageIsLeftToThePackageManager) {
  test::TestProgram program;
  program.context().installed = true;
  std::vector<QString> started;
  program.context().startProgram = [&](const QString& p) { started.push_back(p); };
  TfrmMain& window = program.OpenWindow();
  QSignalSpy closed(&window, &TfrmMain::Closed);
  program.prompter.ExpectInform("在线升级", Icon::Information, kPackagedUpdateText);
  test::Find<QAction>(window, "NUpdate")->trigger();
  program.prompter.Verify();
  EXPECT_EQ(closed.count(), 0);
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(started.empty());
}

}  // namespace
}  // namespace dovecart
