#pragma once

#include <QObject>
#include <QString>

#include "shipping/ShippingRun.h"

namespace dovecart {

class Browser;
class Workbench;

// The web way of shipping one order: the consign page of the trade driven in the hidden browser
// _WebBrowserSend as a seller would drive it by hand, and the shipment recorded once the result
// page confirms it. objectName "ConsignPage".
class ConsignPage : public QObject, public OrderShipper {
  Q_OBJECT
 public:
  explicit ConsignPage(Workbench& workbench);

  bool ShipOrder(const OrderToShip& order) override {
    return PostWebSend(order.orderId, order.company, order.trackingId, order.logisticsType,
                       order.identCode);
  }
  ShipNote LastNote() const override { return note_; }

  bool PostWebSend(const QString& orderId, const QString& company, const QString& trackingId,
                   const QString& logisticsType, const QString& identCode);
  // Records the shipment in the sold orders; a database error is shown and logged, the shipment
  // still counts.
  void SaveSendStatus(const QString& orderId, const QString& logisticsType, const QString& company,
                      const QString& trackingId);

  bool oClickLinks(const QString& text);
  int SelectOptionByValue(const QString& id, const QString& value);
  void WebBrowserSendDocumentComplete();

  Browser* WebBrowserSend = nullptr;
  // The pauses after a link click and before reading the result page (tests shorten them).
  int LinkPauseMs = 1000;
  int ResultPauseMs = 2000;

 private:
  // Waits for the page; false when a cancel ended the wait.
  bool PageWait();
  void Log(const QString& line) const;         // always
  void LogVisible(const QString& line) const;  // only while the memo shows

  // The failure line that ends the order is also its note.
  bool Fail(const QString& line);

  Workbench& w_;
  ShipNote note_;
};

}  // namespace dovecart
