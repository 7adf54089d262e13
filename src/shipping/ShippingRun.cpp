#include "shipping/ShippingRun.h"

#include <QCheckBox>
#include <QTableView>
#include <QToolButton>

#include "api/ApiCore.h"
#include "api/ApiSigning.h"
#include "api/OpenPlatform.h"
#include "common/Login.h"
#include "common/Side.h"
#include "couriers/Couriers.h"
#include "lists/ListRow.h"
#include "shipping/ConsignPage.h"
#include "shipping/ShippingCore.h"
#include "ui/BusyPanel.h"
#include "ui/OrderListModel.h"
#include "ui/Prompter.h"
#include "ui/SidePanel.h"
#include "ui/Workbench.h"

namespace dovecart {

namespace {
const QString kCaption = QStringLiteral("提示");
}

ShippingRun::ShippingRun(Workbench& workbench, OrderShipper& shipper)
    : QObject(workbench.Window()), w_(workbench), shipper_(shipper) {
  setObjectName("ShippingRun");
  TimerBizOrderSend.setObjectName("_TimerBizOrderSend");
  TimerBizOrderSend.setInterval(100);
  TimerBizOrderSend.setSingleShot(true);
  TimerUpload.setObjectName("_TimerUpload");
  TimerUpload.setInterval(100);
  TimerUpload.setSingleShot(true);
}

void ShippingRun::Attach() {
  connect(w_.Side(kSoldSide).Button(SideButton::Send), &QToolButton::clicked, this,
          [this] { w_.Guarded([this] { SendClick(); }); });
  connect(&TimerBizOrderSend, &QTimer::timeout, this,
          [this] { w_.Guarded([this] { TimerBizOrderSendTimer(); }); });
  connect(&TimerUpload, &QTimer::timeout, this,
          [this] { w_.Guarded([this] { TimerUploadTimer(); }); });
}

void ShippingRun::SendClick() {
  if (w_.IsBusy() || TimerBizOrderSend.isActive() || TimerUpload.isActive()) return;
  SidePanel& sold = w_.Side(kSoldSide);
  OrderListModel& rows = sold.Model();
  for (int r = 0; r < rows.rowCount(); ++r) {
    if (!rows.isChecked(r)) continue;
    const ListRow& row = rows.row(r);
    if (!StaysCheckedForShipping(row.text(col::kStatus), row.text(col::kTrackingId),
                                 row.text(col::kLogisticsType))) {
      rows.setChecked(r, false);
    }
  }
  TLOGIN& login = w_.Login();
  login.SendIndex = rows.GetItemIndex();
  if (login.SendIndex < 0) {
    w_.prompter().warn(w_.Window(), kCaption, QStringLiteral("请勾选要批量发货的订单."));
    sold.List()->setFocus();
    return;
  }
  login.SendTotal = rows.GetItemCount();
  if (platform_ && !platform_->LoadSellerApiCredentials()) return;
  if (!w_.prompter().ask(w_.Window(), kCaption, ShippingConfirmText(login.SendTotal))) return;
  w_.ClearCancel();
  if (platform_) {
    w_.Busy().Place(kSoldSide);
    w_.Busy().Show();
    login.SendDone = 0;
    TimerUpload.start();
    return;
  }
  TimerBizOrderSend.start();
}

void ShippingRun::TimerBizOrderSendTimer() {
  TimerBizOrderSend.stop();
  if (w_.CancelRequested()) {
    emit RunEnded();
    return;
  }
  OrderListModel& rows = w_.Side(kSoldSide).Model();
  TLOGIN& login = w_.Login();
  login.SendIndex = rows.GetItemIndex();
  if (login.SendIndex < 0) {
    w_.Busy().Hide();
    w_.prompter().info(w_.Window(), kCaption, QStringLiteral("完成批量发货，请确认."));
    emit RunEnded();
    return;
  }
  const int r = login.SendIndex;
  OrderToShip order;
  order.orderId = rows.text(r, col::kOrderId);
  order.company = rows.text(r, col::kCompany);
  order.trackingId = rows.text(r, col::kTrackingId);
  order.logisticsType = rows.text(r, col::kLogisticsType);
  order.identCode = rows.text(r, col::kIdentCode).trimmed();

  w_.Busy().Show(kSoldSide, ShippingCaption(order.orderId, order.logisticsType, order.company,
                                            order.trackingId));
  const bool shipped = shipper_.ShipOrder(order);

  // The rows may have been reordered or reloaded while the page was worked.
  const int done = RowOf(order);
  if (shipped) {
    if (done >= 0) {
      rows.setChecked(done, false);
      rows.setText(done, col::kStatus, QStringLiteral("卖家已发货"));
    }
    TimerBizOrderSend.start();
    return;
  }
  if (w_.Side(kSoldSide).IgnoreErrorBox()->isChecked()) {
    if (done >= 0) rows.setChecked(done, false);
    TimerBizOrderSend.start();
    return;
  }
  w_.prompter().error(w_.Window(), kCaption, ShippingFailureText(order.orderId));
  w_.Busy().Hide();
  emit RunEnded();
}

int ShippingRun::RowOf(const OrderToShip& order) {
  OrderListModel& rows = w_.Side(kSoldSide).Model();
  for (int i = 0; i < rows.rowCount(); ++i) {
    if (rows.isChecked(i) && rows.text(i, col::kOrderId) == order.orderId) return i;
  }
  return rows.GetItemIndex();
}

void ShippingRun::TimerUploadTimer() {
  TimerUpload.stop();
  if (w_.CancelRequested()) {
    emit RunEnded();
    return;
  }
  OrderListModel& rows = w_.Side(kSoldSide).Model();
  TLOGIN& login = w_.Login();
  login.SendIndex = rows.GetItemIndex();
  if (login.SendIndex < 0) {
    w_.Busy().Hide();
    w_.prompter().info(w_.Window(), kCaption, QStringLiteral("完成批量发货，请确认."));
    platform_->GetFlow();
    emit RunEnded();
    return;
  }
  const int r = login.SendIndex;
  OrderToShip order;
  order.orderId = rows.text(r, col::kOrderId);
  order.company = rows.text(r, col::kCompany);
  order.trackingId = rows.text(r, col::kTrackingId);
  order.logisticsType = rows.text(r, col::kLogisticsType);
  order.uniqid = rows.text(r, col::kUniqid);
  const std::string code = LookupCourier(w_.db(), order.company.toStdString()).buttonId;
  w_.AddDebugLine(
      ApiShipDebugLine(order.logisticsType, QString::fromStdString(code), order.company), true);
  w_.Busy().Show(kSoldSide,
                 ApiShippingCaption(login.SendDone, login.SendTotal, order.orderId,
                                    order.logisticsType, order.company, order.trackingId));
  taobao_logistics_offline_send(order, code);
}

std::string ShippingRun::PostApiShipment(const OrderToShip& order, const std::string& courierCode) {
  return platform_->CallApi(
      order.logisticsType == QString::fromUtf8(kVirtualGoods.data(), kVirtualGoods.size())
          ? "taobao.logistics.dummy.send"
          : "taobao.logistics.offline.send",
      LogisticsSendLines(order.orderId.toStdString(), order.trackingId.toStdString(),
                         order.logisticsType.toStdString(), courierCode));
}

void ShippingRun::taobao_logistics_offline_send(const OrderToShip& order,
                                                const std::string& courierCode) {
  const std::string answer = PostApiShipment(order, courierCode);
  bool skipped = false;
  if (IsApiErrorAnswer(answer)) {
    if (!w_.Side(kSoldSide).IgnoreErrorBox()->isChecked()) {
      platform_->ReportApiError(QStringLiteral("发货失败."), answer);
      w_.Busy().Hide();
      emit RunEnded();
      return;
    }
    skipped = true;
  }
  OrderListModel& rows = w_.Side(kSoldSide).Model();
  TLOGIN& login = w_.Login();
  const int row = RowOf(order);
  if (row >= 0) rows.setChecked(row, false);
  if (!skipped) {
    const Statement update = MarkShippedStatement(order.uniqid.toLongLong());
    w_.AddDebugLine(update.Rendered());
    w_.db().Execute(update.sql, update.params);
    if (row >= 0) rows.setText(row, col::kStatus, QStringLiteral("卖家已发货"));
  }
  login.SendIndex = rows.GetItemIndex();
  if (login.SendIndex < 0) {
    w_.Busy().SetCaption(QStringLiteral("完成批量发货."));
    w_.Busy().Hide();
    w_.prompter().info(w_.Window(), kCaption, QStringLiteral("完成批量发货，请确认."));
    platform_->GetFlow();
    emit RunEnded();
    return;
  }
  ++login.SendDone;
  TimerUpload.start();
}

ShippingRun* InstallShipping(Workbench& workbench) {
  auto* page = new ConsignPage(workbench);
  auto* run = new ShippingRun(workbench, *page);
  page->setParent(run);
  run->Attach();
  return run;
}

}  // namespace dovecart
