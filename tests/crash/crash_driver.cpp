// The program under a kill: opens a program folder's real database as the program does, makes
// the main window with every feature (offscreen) and runs one operation through it, the way a
// user would start it. It prints "begin" when the operation starts and "end" when it has ended;
// every box is answered Yes or OK (and printed), the open dialog gives the file named.
//
//   crash_driver FOLDER download         sold orders of the shop, every status, last 3 days
//   crash_driver FOLDER import FILE      FILE into the sold list, replacing the earlier import
//   crash_driver FOLDER ship             the shop's checked sold orders, errors ignored
//   crash_driver FOLDER ship-api         the same in the API way (no web sign-in)

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <functional>

#include "app/MainWindow.h"
#include "app/Startup.h"
#include "common/Side.h"
#include "exchange/OrderExchangeCommands.h"
#include "lists/ListsController.h"
#include "shipping/ConsignPage.h"
#include "ui/Http.h"
#include "ui/Prompter.h"
#include "web/Browser.h"
#include "web/Download.h"

namespace dovecart {
namespace {

void Say(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

class AnswerAll : public Prompter {
 public:
  explicit AnswerAll(QString file) : file_(std::move(file)) {}
  bool ask(QWidget*, const QString& caption, const QString& text, Icon) override {
    Say("ask " + caption + ": " + text);
    return true;
  }
  void inform(QWidget*, const QString& caption, const QString& text, Icon) override {
    Say("box " + caption + ": " + text);
    last = text;
  }
  QString last;

 protected:
  QString chooseOpenFile(QWidget*, const QString&, const QString&, const QString&) override {
    return file_;
  }
  QString chooseSaveFile(QWidget*, const QString&, const QString&, const QString&,
                         const QString&) override {
    return {};
  }

 private:
  QString file_;
};

template <typename T>
T* Named(QObject& window, const char* name) {
  return window.findChild<T*>(QString::fromUtf8(name));
}

bool SignInTheShop(TfrmMain& w) {
  auto* login = Named<QToolButton>(w, "_LoginObject");
  if (!login) return false;
  login->click();
  return QTest::qWaitFor([&] { return login->text() == "注销登录"; }, 120000);
}

void ShowEveryStatus(TfrmMain& w) {
  for (int code = 1; code <= 5; ++code) {
    Named<QCheckBox>(w, ("_obj_op" + std::to_string(code)).c_str())->setChecked(true);
  }
}

int Run(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: crash_driver FOLDER download|import FILE|ship|ship-api\n");
    return 2;
  }
  const QString operation = QString::fromUtf8(argv[2]);
  AnswerAll prompter(argc > 3 ? QString::fromUtf8(argv[3]) : QString());
  NetworkHttp http;
  AppContext context;
  context.programFolder = QString::fromUtf8(argv[1]) + "/";
  context.prompter = &prompter;
  context.http = &http;
  context.versionText = "1.0.0.1";
  if (!OpenDataModule(context)) return 3;
  auto window = CreateMainWindow(context);
  TfrmMain& w = *window;
  bool setupDone = false;
  QObject::connect(&w, &TfrmMain::SetupDone, [&] { setupDone = true; });
  w.show();
  if (!QTest::qWaitFor([&] { return setupDone; }, 60000)) return 4;

  QString endText;
  if (operation == "download") {
    if (!SignInTheShop(w)) return 5;
    ShowEveryStatus(w);
    w.findChild<OrderDownload*>()->PagePauseMs = 20;
    const QDate today = QDate::currentDate();
    Named<QDateEdit>(w, "_obj_dealtime_s")->setDate(today.addDays(-2));
    Named<QDateEdit>(w, "_obj_dealtime_e")->setDate(today);
    endText = QStringLiteral("下载完成，请确认.");
    Say("begin");
    Named<QToolButton>(w, "_GetOrders_Object")->click();
  } else if (operation == "import") {
    endText = QStringLiteral("完成导入数据");
    Say("begin");
    w.findChild<OrderExchange*>()->ImportData(Side::Sold, false);
  } else if (operation == "ship" || operation == "ship-api") {
    if (operation == "ship" && !SignInTheShop(w)) return 5;
    ShowEveryStatus(w);
    w.findChild<ListsController*>()->RefreshData(Side::Sold);
    Named<QCheckBox>(w, "_IgnoreError")->setChecked(true);
    ConsignPage* page = w.findChild<ConsignPage*>("ConsignPage");
    page->LinkPauseMs = page->ResultPauseMs = 30;
    endText = QStringLiteral("完成批量发货，请确认.");
    Say("begin");
    Named<QToolButton>(w, "_Send")->click();
  } else {
    return 2;
  }
  if (!QTest::qWaitFor([&] { return prompter.last.startsWith(endText); }, 180000)) return 6;
  Say("end");
  window.reset();
  return 0;
}

}  // namespace
}  // namespace dovecart

int main(int argc, char** argv) {
  dovecart::Browser::PrepareProcess();
  QApplication app(argc, argv);
  return dovecart::Run(argc, argv);
}
