/*
 * Wires the import, append-import and template actions of both side panels, and each panel's
 * export button, to an OrderExchange object owned by the workbench window; every handler runs
 * through Workbench::Guarded. An import reads the whole file, runs ImportOrders under a BusyScope
 * and lets the window handle events at most once per pumpIntervalMs_, and the progress callback
 * passes the panel's cancel flag back to the import. When an import finishes, ListChanged reloads
 * the side's list, and after a successful bought import the sold list too. Templates and exports
 * are built as text, encoded, and written through WriteWholeFile.
 */
#include "exchange/OrderExchangeCommands.h"

#include <QAction>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QToolButton>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/Login.h"
#include "common/Side.h"
#include "couriers/Couriers.h"
#include "exchange/OrderExchange.h"
#include "lists/OrderListModel.h"
#include "ui/BusyPanel.h"
#include "ui/Prompter.h"
#include "ui/SidePanel.h"
#include "ui/UiHelpers.h"
#include "ui/Workbench.h"

namespace dovecart {
namespace {

const QString kCaption = QStringLiteral("提示");
const QString kSaveFilter = QStringLiteral("csv 文件(*.csv)");

// Writes the whole file or nothing: a failed write leaves no half file behind.
void WriteWholeFile(const QString& path, const std::string& bytes) {
  // QSaveFile writes to a temporary file and replaces the target only at commit(). A short write
  // counts as a failure too, and the thrown text names the path and the file's error.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
          static_cast<qint64>(bytes.size()) ||
      !file.commit()) {
    throw std::runtime_error(CannotWriteFileText(path, file.errorString()).toStdString());
  }
}

std::vector<std::string> Captions(const OrderListModel& model) {
  std::vector<std::string> captions;
  for (int column = 0; column < model.columnCount(); ++column) {
    // Every caption in column order, the check-box column 0 included: TemplateLine skips by column
    // index and the export drops the first caption.
    captions.push_back(S(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()));
  }
  return captions;
}

}  // namespace

// With the window as parent, the exchange is deleted together with the window.
OrderExchange::OrderExchange(Workbench& workbench) : QObject(workbench.Window()), w_(workbench) {
  setObjectName(QStringLiteral("OrderExchange"));
}

void OrderExchange::ImportData(Side side, bool append) {
  // The import shows the process panel: another long operation must not be running under it.
  if (w_.IsBusy()) return;
  Prompter& prompter = w_.prompter();
  const QString path =
      prompter.openFile(w_.Window(), FileKind::OrderImport, QStringLiteral("导入数据"),
                        QStringLiteral("CSV格式(*.csv) (*.csv *.txt)"));
  // An empty path means the file dialog was cancelled.
  if (path.isEmpty()) return;
  if (!prompter.ask(w_.Window(), kCaption, QStringLiteral("请确认是否要从文件导入数据?"))) return;

  const TLOGIN& login = w_.Login();
  // The sold side imports under User_OBJ and the bought side under User_SRC, each name stored
  // whole.
  const OrderImportJob job{side, side == Side::Sold ? login.User_OBJ : login.User_SRC, append};
  OrderImportResult result;
  {
    BusyScope busy(w_.Busy(), side, Q(ImportCaption()));
    QFile file(path);
    // If the file cannot be opened, the result is failed with an empty lastStatement, so the
    // warning counts 0 items and the debug line is just "ERR:".
    if (!file.open(QIODevice::ReadOnly)) {
      result.failed = true;
      result.error = file.errorString().toStdString();
    } else {
      // The whole file is read into memory, and the string_view handed to ImportOrders points into
      // `bytes`, which lives until the call returns.
      const QByteArray bytes = file.readAll();
      file.close();
      QElapsedTimer sincePump;
      sincePump.start();
      // The caption names the line in hand. It is written into the panel whenever the window
      // gets its turn (and at the end), which is the only time it can be seen or read: setting a
      // word-wrapped label at every line would cost more than storing the line.
      int captionLine = 0;
      int captionLines = 0;
      auto showCaption = [&] {
        // captionLine stays 0 when the callback never ran, for example when every data line is
        // blank, and then the plain caption is kept.
        if (captionLine > 0) busy.SetCaption(Q(ImportCaption(captionLine, captionLines)));
      };
      result = ImportOrders(w_.db(), job, std::string_view(bytes.constData(), bytes.size()),
                            [&](int line, int lineCount) {
                              captionLine = line;
                              captionLines = lineCount;
                              // Time for the window often enough to stay live and to hear
                              // "取消"; not at every line, which would slow a large file.
                              if (sincePump.elapsed() >= pumpIntervalMs_) {
                                showCaption();
                                QCoreApplication::processEvents();
                                sincePump.restart();
                              }
                              // The flag is read after events were handled, so a "取消" click is
                              // seen at the next line, and false makes ImportOrders roll back.
                              return !busy.Cancelled();
                            });
      // A last write after the import, so that the panel shows the last line reached even if no
      // pump came after it.
      showCaption();
    }
    if (result.noData) {
      prompter.warn(w_.Window(), kCaption, QStringLiteral("导入的文件没有数据，请检查后再导入."));
      // Returning here closes the busy panel; no list is reloaded because nothing was touched.
      return;
    }
  }
  if (result.failed) {
    prompter.warn(w_.Window(), kCaption, Q(ImportFailedText(result.imported, result.error)));
    // After a failure the table keeps its old rows, and the list is still reloaded.
    emit ListChanged(side);
    // The statement last given to the database, with its values written in, goes to the debug
    // output.
    w_.AddDebugLine("ERR:" + result.lastStatement, true);
    return;
  }
  prompter.info(w_.Window(), kCaption, Q(ImportDoneText(result.imported)));
  emit ListChanged(side);
  // The sold list's linked columns come from the bought orders.
  if (side == Side::Bought) emit ListChanged(Side::Sold);
}

void OrderExchange::DownloadTemplate(Side side) {
  Prompter& prompter = w_.prompter();
  QString path =
      prompter.saveFile(w_.Window(), FileKind::ImportTemplate, QStringLiteral("下载导入模版"),
                        kSaveFilter, Q(TemplateFileName(side)));
  if (path.isEmpty()) return;
  path = Q(WithDefaultExtension(S(path), "csv"));
  try {
    WriteWholeFile(path, EncodeOrderFile(TemplateLine(Captions(w_.Panel(side).Model()))));
  } catch (const std::exception& e) {
    ShowErrorBox(prompter, w_.Window(), e);
    return;
  }
  prompter.info(w_.Window(), kCaption, QStringLiteral("完成下载导入模版，请确认."));
}

void OrderExchange::ExportCSV(Side side, const QString& prefix) {
  Prompter& prompter = w_.prompter();
  const QDate today = QDate::currentDate();
  QString path =
      prompter.saveFile(w_.Window(), FileKind::Export, QStringLiteral("导出数据"), kSaveFilter,
                        Q(ExportFileName(S(prefix), today.year(), today.month(), today.day())));
  if (path.isEmpty()) return;
  path = Q(WithDefaultExtension(S(path), "csv"));
  try {
    const OrderListModel& model = w_.Panel(side).Model();
    // Every column but the first (the check box), hidden ones included.
    const std::vector<std::string> captions = Captions(model);
    // The same vector of views is used first for the heading and then overwritten for each row.
    std::vector<std::string_view> fields(captions.begin() + 1, captions.end());
    std::string text;
    AppendCsvLine(text, fields);
    for (int r = 0; r < model.rowCount(); ++r) {
      const ListRow& row = model.row(r);
      for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = row.text(static_cast<int>(i));
      AppendCsvLine(text, fields);
    }
    WriteWholeFile(path, EncodeOrderFile(text));
  } catch (const std::exception& e) {
    ShowErrorBox(prompter, w_.Window(), e);
    return;
  }
  prompter.info(w_.Window(), kCaption, QStringLiteral("完成数据导出,请确认."));
}

void OrderExchange::ExportClick() {
  // Only the bought-side export checks for a running long operation; the sold button in
  // InstallExchange calls ExportCSV directly.
  if (w_.IsBusy()) return;
  ExportCSV(Side::Bought, QStringLiteral("已买_"));
}

void OrderExchange::AttachPopupItems(Side side, QAction* import, QAction* importAppend,
                                     QAction* downloadTemplate, QAction* exportCsv) {
  // Each popup item is enabled here and runs its handler through Guarded when it is triggered.
  auto on = [this](QAction* action, auto handler) {
    connect(action, &QAction::triggered, this, [this, handler] { w_.Guarded(handler); });
    action->setEnabled(true);
  };
  on(import, [this, side] { ImportData(side, false); });
  on(importAppend, [this, side] { ImportData(side, true); });
  on(downloadTemplate, [this, side] { DownloadTemplate(side); });
  if (side == Side::Sold) {
    on(exportCsv, [this] { ExportCSV(Side::Sold, QString()); });
  } else {
    on(exportCsv, [this] { ExportClick(); });
  }
}

OrderExchange* InstallExchange(Workbench& workbench) {
  auto* exchange = new OrderExchange(workbench);
  auto on = [&workbench, exchange](auto* sender, auto signal, auto handler) {
    QObject::connect(sender, signal, exchange,
                     [&workbench, handler] { workbench.Guarded(handler); });
    sender->setEnabled(true);
  };
  for (Side side : kBothSides) {
    SidePanel& panel = workbench.Panel(side);
    on(panel.Action(SideAction::Import), &QAction::triggered,
       [exchange, side] { exchange->ImportData(side, false); });
    on(panel.Action(SideAction::ImportAppend), &QAction::triggered,
       [exchange, side] { exchange->ImportData(side, true); });
    on(panel.Action(SideAction::Template), &QAction::triggered,
       [exchange, side] { exchange->DownloadTemplate(side); });
    // Here the Import button is only enabled, with no handler connected to it.
    panel.Button(SideButton::Import)->setEnabled(true);
  }
  // The bought export goes through ExportClick with prefix "已买_", and the sold export calls
  // ExportCSV with prefix "已卖_".
  on(workbench.Panel(Side::Bought).Button(SideButton::Export), &QToolButton::clicked,
     [exchange] { exchange->ExportClick(); });
  on(workbench.Panel(Side::Sold).Button(SideButton::Export), &QToolButton::clicked,
     [exchange] { exchange->ExportCSV(Side::Sold, QStringLiteral("已卖_")); });
  return exchange;
}

}  // namespace dovecart
