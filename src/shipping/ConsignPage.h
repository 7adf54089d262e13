#pragma once

#include <QObject>
#include <QString>

#include "shipping/ShipRun.h"

namespace dovecart {

class Browser;
class Workbench;

// The web way of shipping one order: the consign page of the trade driven in the hidden browser
// _WebBrowserSend as a seller would drive it by hand, and the page the submission leads to read
// for the marketplace's answer. objectName "ConsignPage".
class ConsignPage : public QObject, public OrderShipper {
  Q_OBJECT
 public:
  explicit ConsignPage(Workbench& workbench);

  ShipWay Way() const override { return ShipWay::Web; }
  ShipReport Ship(const OrderToShip& order) override {
    PostWebSend(order.orderId, order.company, order.trackingId, order.logisticsType,
                order.identCode);
    return report_;
  }

  // True when the result page confirmed the shipment; what became of the order, shipped,
  // refused or unknown, is LastReport(). The run records it.
  bool PostWebSend(const QString& orderId, const QString& company, const QString& trackingId,
                   const QString& logisticsType, const QString& identCode);
  const ShipReport& LastReport() const { return report_; }
  // Records a shipment made now in the sold orders; a database error is shown and logged.
  void SaveSendStatus(const QString& orderId, const QString& logisticsType, const QString& company,
                      const QString& trackingId);

  bool oClickLinks(const QString& text);
  int SelectOptionByValue(const QString& id, const QString& value);
  void WebBrowserSendDocumentComplete();

  Browser* WebBrowserSend = nullptr;
  // The pauses after a link click and before reading the result page (tests shorten them).
  int LinkPauseMs = 1000;
  int ResultPauseMs = 2000;
  // How long a submit click may take to start its submission: pages start it from their own
  // scripts, some only after a moment of their own.
  int SubmitStartMs = 30000;

 private:
  // Waits for the page; false when a cancel ended the wait.
  bool PageWait();
  void Log(const QString& line) const;         // always
  void LogVisible(const QString& line) const;  // only while the memo shows

  // The order did not go out: the failure line is also its message.
  bool Fail(const QString& line);
  // The submission may have reached the marketplace, but its answer is not known.
  bool Unknown(const QString& message);
  // After the submit click: waits for the submission and reads the page it led to.
  bool ReadSubmission(quint64 navigationsBefore, const QString& submitId);

  Workbench& w_;
  ShipReport report_;
};

}  // namespace dovecart
