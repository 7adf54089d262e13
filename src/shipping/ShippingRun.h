#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <string>

namespace dovecart {

class OpenPlatform;
class Workbench;

// One sold order as the run reads it from its row.
struct OrderToShip {
  QString orderId;
  QString company;
  QString trackingId;
  QString logisticsType;
  QString identCode;  // trimmed
  QString uniqid;     // the stored row (API way)
};

// Ships one order of a run and says whether the marketplace took it. The web way drives the
// consign page; another way of shipping plugs in here.
class OrderShipper {
 public:
  virtual ~OrderShipper() = default;
  // Returns once the order's work is over; keeps the window live meanwhile. A cancel request
  // raised while it works makes the order fail.
  virtual bool ShipOrder(const OrderToShip& order) = 0;
};

// The batch shipping run over the checked rows of the sold list: the start with its filter and
// confirmation, one order per tick of a 100 ms single-shot timer, the ignore-errors policy and the
// end of the run. One object per window (objectName "ShippingRun").
class ShippingRun : public QObject {
  Q_OBJECT
 public:
  ShippingRun(Workbench& workbench, OrderShipper& shipper);

  // Connects "开始批量发货" and the timer.
  void Attach();

  // The API way: each order ships with one open-platform call through `platform`.
  void SetApiWay(OpenPlatform* platform) { platform_ = platform; }

  void SendClick();
  void TimerBizOrderSendTimer();
  void TimerUploadTimer();
  void taobao_logistics_offline_send(const OrderToShip& order, const std::string& courierCode);

  QTimer TimerBizOrderSend;
  QTimer TimerUpload;  // _TimerUpload: API way, one order per tick

 signals:
  // A run has ended (finished, failed or cancelled); the lists are not reloaded.
  void RunEnded();

 private:
  // Posts one order's shipping call and gives the answer: the one place where an API-way
  // order is sent and its outcome (IsApiErrorAnswer) known.
  std::string PostApiShipment(const OrderToShip& order, const std::string& courierCode);
  // The row of the order in hand, found again by its number (the first checked row otherwise).
  int RowOf(const OrderToShip& order);

  Workbench& w_;
  OrderShipper& shipper_;
  OpenPlatform* platform_ = nullptr;
};

ShippingRun* InstallShipping(Workbench& workbench);

}  // namespace dovecart
