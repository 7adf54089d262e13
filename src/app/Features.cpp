#include "app/Features.h"

#include <QAction>

#include "accounts/AccountAdminCommand.h"
#include "accounts/TfrmAccountAdmin.h"
#include "api/ApiClient.h"
#include "app/UpdateCommand.h"
#include "common/Side.h"
#include "couriers/CourierImport.h"
#include "exchange/OrderExchangeCommands.h"
#include "lists/ListsController.h"
#include "overview/TfrmOverview.h"
#include "shipping/MarketCheck.h"
#include "shipping/ShippingRun.h"
#include "shipping/TfrmShipJournal.h"
#include "ui/Workbench.h"
#include "web/Browser.h"
#include "web/Download.h"
#include "web/SignIn.h"

namespace dovecart {

// The one place that makes the features and connects them: each feature knows only the
// workbench; what one feature's event means for another is said here.
void InstallFeatures(Workbench& workbench) {
  ListsController* lists = InstallLists(workbench);
  SignIn* signIn = InstallSignIn(workbench);
  OrderDownload* download = InstallDownload(workbench);
  TfrmAccountAdmin* accounts = InstallAccountAdmin(workbench);
  InstallCourierCommands(workbench);
  OrderExchange* exchange = InstallExchange(workbench);
  // Shipping runs end without reloading the lists: the shipped rows were updated in place. An
  // open journal window shows the run's attempts once it has ended.
  ShippingRun* shipping = InstallShipping(workbench);
  ShipJournalCommand* journal = InstallShipJournal(workbench);
  QObject::connect(shipping, &ShippingRun::RunEnded, journal, &ShipJournalCommand::RunEnded);
  InstallUpdateCommand(workbench);
  ApiClient* api = InstallApi(workbench);
  // The API way ships each order with one open-platform call.
  if (api->ApiWay()) shipping->SetApiWay(api);
  // Settling asks the way the orders ship: the open platform, or the detail pages in the
  // consign browser, which is signed in as the seller. A run settles what it left uncertain;
  // "向淘宝核对" in the journal settles any open attempt.
  std::unique_ptr<MarketOrderSource> market =
      api->ApiWay() ? MakeApiOrderSource(workbench, *api)
                    : MakeWebOrderSource(workbench, *shipping->ConsignBrowser());
  shipping->SetMarketSource(market.get());
  journal->SetMarketSource(std::move(market));
  // An API download reloads the sold list; a newly chosen seller shows the shop's quota.
  QObject::connect(api, &ApiClient::Downloaded, lists, &ListsController::RefreshData);
  QObject::connect(signIn, &SignIn::AccountChosen, api, [&workbench, api](Side side) {
    if (side == Side::Sold && api->ApiWay()) workbench.Guarded([api] { api->GetFlow(); });
  });

  // A side's list follows its chosen account and every finished download.
  QObject::connect(signIn, &SignIn::AccountChosen, lists, &ListsController::RefreshData);
  QObject::connect(download, &OrderDownload::Downloaded, lists, &ListsController::RefreshData);
  // The lists' context menus carry the CSV commands; an import reloads the lists it changed.
  for (Side side : kBothSides) {
    const ListsController::ExchangeItems items = lists->ExchangeActions(side);
    exchange->AttachPopupItems(side, items.import, items.importAppend, items.downloadTemplate,
                               items.exportCsv);
  }
  QObject::connect(exchange, &OrderExchange::ListChanged, lists, &ListsController::RefreshData);
  // Page boxes were answered without a window (an unattended run must not stop on one); the
  // memo keeps their texts.
  for (Browser* browser :
       {signIn->WebBrowserLogin, download->WebBrowserSource, download->WebBrowserGet}) {
    QObject::connect(browser, &Browser::pageDialog, browser,
                     [&workbench](const QString& kind, const QString& text) {
                       workbench.AddDebugLine(QStringLiteral("SYS:页面%1:").arg(kind) + text, true);
                     });
  }
  // A lost session during a download signs in again; the download goes on once it has.
  QObject::connect(download, &OrderDownload::SessionLost, signIn, &SignIn::OpenSignInPage);
  QObject::connect(signIn, &SignIn::ResumeDownload, download, &OrderDownload::ResumeAfterSignIn);
  // The warning of orders near their promised ship time follows the sold list (start-up,
  // downloads, imports) and every shipping run.
  OverviewCommand* overview = InstallOverview(workbench);
  QObject::connect(lists, &ListsController::Reloaded, overview, [overview](Side side) {
    if (side == Side::Sold) overview->CheckDeadlines();
  });
  QObject::connect(shipping, &ShippingRun::RunEnded, overview, &OverviewCommand::CheckDeadlines);
  // After the account list closes, the pickers are filled again and both lists reload.
  QObject::connect(accounts, &QDialog::finished, lists, [&workbench, signIn, lists] {
    workbench.Guarded([&] {
      signIn->GetUserList();
      lists->RefreshData(Side::Bought);
      lists->RefreshData(Side::Sold);
    });
  });
}

}  // namespace dovecart
