/*
 * Opens the data store at start and shows the main window, or reports why the store would not
 * open. OpenDataModule records the chosen data location in the context before it tries the store.
 * On failure, ReportOpenFailure either offers the driver repair or shows a plain error. The repair
 * registers the provider library from the program folder through TryRegisterDll, where an empty
 * result means success.
 */
#include "app/Startup.h"

#include <QLibrary>
#include <cstdio>

#include "app/Features.h"
#include "app/MainWindow.h"
#include "store/DataLocation.h"
#include "store/DataStore.h"
#include "store/Database.h"
#include "store/Version.h"
#include "ui/Prompter.h"
#include "ui/StartupTrace.h"

namespace dovecart {

// Every failure returns a non-empty text, so callers only test for empty. Once the library has
// loaded, it is unloaded again on every path.
std::string TryRegisterDll(const std::string& libraryPath) {
#if defined(_WIN32)
  using RegisterEntry = long(__stdcall*)();
#else
  using RegisterEntry = long (*)();
#endif
  QLibrary library(QString::fromStdString(libraryPath));
  if (!library.load()) return library.errorString().toStdString();
  auto entry = reinterpret_cast<RegisterEntry>(library.resolve("DllRegisterServer"));
  if (!entry) {
    std::string error = library.errorString().toStdString();
    library.unload();
    return error;
  }
  const long result = entry();
  library.unload();
  if (result < 0) {  // a failure HRESULT
    char code[16];
    // Only the low 32 bits are printed, so a result of -1 shows as 0xFFFFFFFF even where long is
    // 64 bits wide.
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result) & 0xFFFFFFFFul);
    return "DllRegisterServer failed: " + std::string(code);
  }
  return {};
}

void RegisterDll(const std::string& libraryPath) {
  TryRegisterDll(libraryPath);
}

void InstallProviderLibrary(Prompter& prompter, QWidget* parent, const QString& programFolder) {
  // main sets programFolder with a trailing slash, so the file name is appended directly.
  const QString library = programFolder + "sqlceoledb30.dll";
  const std::string failure = TryRegisterDll(library.toStdString());
  if (!failure.empty()) {
    // The platform's own words (English) follow on the last line, for whoever looks further.
    prompter.error(parent, "提示",
                   "无法注册数据库驱动库:\n" + library +
                       "\n\n请确认该文件是随本程序发布的驱动库且没有损坏,必要时重新安装本程序。"
                       "\n(" +
                       QString::fromStdString(failure) + ")");
    return;
  }
  prompter.info(parent, "提示", "成功安装 SQL CE 驱动,请重新运行" + kProductName + ".");
}

void ReportOpenFailure(Prompter& prompter, const QString& programFolder, const QString& errorText) {
  // Only a text naming the provider offers the repair. If the user answers no, nothing more is
  // shown.
  if (errorText.contains("OLE DB") || errorText.contains("provider")) {
    if (prompter.ask(nullptr, "提示",
                     "无法正常加载数据,可能SQL CE 驱动未安装，现在是否要处理?\n" + errorText,
                     Prompter::Icon::Warning)) {
      InstallProviderLibrary(prompter, nullptr, programFolder);
    }
  } else {
    prompter.error(nullptr, "错误", errorText);
  }
}

bool OpenDataModule(AppContext& context) {
  const DataLocation location = ChooseDataLocation(context.programFolder.toStdString());
  context.dataFolder = QString::fromStdString(location.folder);
  context.installed = location.installed;
  try {
    context.store = OpenDataStore(location);
    return true;
  } catch (const std::exception& e) {
    // The box says in Chinese what failed and what to do; the English original goes to the
    // error output (no debug memo exists yet: the program ends here).
    const auto* dbError = dynamic_cast<const DbError*>(&e);
    // A DbError that carries its own advice is shown as it stands. Any other exception, or one
    // with empty advice, gets the generic text naming the database path.
    const QString advice =
        dbError && !dbError->advice().empty()
            ? QString::fromStdString(dbError->advice())
            : "无法打开数据库:\n" + QString::fromStdString(DatabasePath(location.folder)) +
                  "\n\n请确认 TBData 文件夹中的数据库文件和密钥文件完好、可读写,然后重新运行"
                  "本程序。";
    std::fprintf(stderr, "Dovecart: the database cannot be opened: %s\n", e.what());
    ReportOpenFailure(*context.prompter, context.programFolder, advice);
    return false;
  }
}

std::unique_ptr<TfrmMain> CreateMainWindow(AppContext& context) {
  auto window = std::make_unique<TfrmMain>(context);
  InstallFeatures(*window);
  return window;
}

std::unique_ptr<TfrmMain> StartProgram(AppContext& context) {
  StartupMark("opening the database");
  // Returning null here means the warm-up never starts and no window is made; main then exits with
  // 1.
  if (!OpenDataModule(context)) return nullptr;
  StartupMark("database open");
  // The lists load half a second after the window shows; until then the cache fills alongside.
  context.store.StartWarmUp();
  auto window = CreateMainWindow(context);
  StartupMark("main window made");
  window->showMaximized();
  StartupMark("main window shown");
  return window;
}

}  // namespace dovecart
