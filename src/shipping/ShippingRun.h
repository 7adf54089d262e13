#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "shipping/ShipRun.h"

namespace dovecart {

class Browser;
class ConsignPage;
class OpenPlatform;
class Workbench;

// "开始批量发货" on the sold list: the start with its filter, guard and confirmation, and the
// window's side of the run (ShipRun): the process panel, the list rows, the boxes. The web way
// ships through the consign page, the API way through one open-platform call an order. One object
// per window (objectName "ShippingRun").
class ShippingRun : public QObject, private ShipRunHost {
  Q_OBJECT
 public:
  ShippingRun(Workbench& workbench, ConsignPage& consignPage);
  ~ShippingRun() override;

  // Connects "开始批量发货".
  void Attach();

  // The API way: each order ships with one open-platform call through `platform`.
  void SetApiWay(OpenPlatform* platform);
  // The browser the web way ships in (the consign pages), signed in as the seller.
  Browser* ConsignBrowser() const;
  // Where settling asks the marketplace at the end of a run (the journal's source).
  void SetMarketSource(MarketOrderSource* source) { market_ = source; }

  void SendClick();

  QTimer TimerBizOrderSend;  // _TimerBizOrderSend: web way, one order per tick
  QTimer TimerUpload;        // _TimerUpload: API way, one order per tick

  // The pipeline, for its settings (tests shorten the wait before settling).
  ShipRun& Pipeline() { return run_; }

  // Told the time of each step of a run, the shipper's included, while set; not owned.
  void SetTiming(ShippingTiming* timing);

 signals:
  // A run has ended (finished, failed or cancelled, and settled); the lists are not reloaded.
  void RunEnded();

 private:
  // The start's guard over the rows that passed the filter: unchecks rows of one order that
  // disagree on how it ships, repeated rows of one order, and orders the journal holds as
  // shipped or left open, and names the held-back orders in a warning.
  void GuardCheckedRows();
  // After the guard: rows whose tracking number does not fit its courier's form or is used by
  // another order of the run are listed in one question; No unchecks them, Yes ships them too.
  void CheckTrackingNumbers();
  OrderShipper& Shipper();
  bool ApiWay() const { return platform_ != nullptr; }
  OrderToShip OrderOfRow(int row) const;
  // A check mark changed by hand while a run goes: the row joins or leaves the queue.
  void CheckChanged(int first, int last);

  // ShipRunHost
  bool CancelRequested() override;
  void ClearCancel() override;
  bool IgnoreErrors() override;
  std::string SellerAccount() override;
  std::vector<std::string> Secrets() override;
  void ShowOrder(const OrderToShip& order, int done, int total) override;
  void OrderDone(const OrderToShip& order, ShipVerdict verdict, bool uncheck,
                 const std::string& shipTime) override;
  void ShowStop(const OrderToShip& order, const ShipReport& report) override;
  void ShowSettling(int index, int count, const std::string& orderId) override;
  void OrderSettled(const std::string& orderId, const Settlement& settlement,
                    const std::string& shipTime) override;
  void ShowDbError(const std::string& rendered, const std::string& error) override;
  void RunOver(RunEnd end, const RunTally& tally, const std::vector<SettledRow>& settled) override;
  MarketOrderSource* Market() override { return market_; }

  Workbench& w_;
  ConsignPage& consignPage_;
  OpenPlatform* platform_ = nullptr;
  std::unique_ptr<OrderShipper> apiShipper_;
  MarketOrderSource* market_ = nullptr;
  ShippingTiming* timing_ = nullptr;
  ShipRun run_;
  int confirmed_ = 0;  // orders confirmed at the start (the API way's caption counts against it)
};

ShippingRun* InstallShipping(Workbench& workbench);

// The list rows of an order after settling or a shipment: unchecked, with the status the
// marketplace shows and the ship time.
void ShowOrderShipped(Workbench& workbench, const std::string& orderId, int tradeStatus,
                      const std::string& shipTime);

}  // namespace dovecart
