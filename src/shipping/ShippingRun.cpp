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
#include "couriers/TrackingForms.h"
#include "lists/ListRow.h"
#include "lists/OrderListModel.h"
#include "shipping/ConsignPage.h"
#include "shipping/ShipJournal.h"
#include "shipping/ShippingCore.h"
#include "ui/BusyPanel.h"
#include "ui/Prompter.h"
#include "ui/SidePanel.h"
#include "ui/UiHelpers.h"
#include "ui/Workbench.h"

namespace dovecart {

namespace {
const QString kCaption = QStringLiteral("提示");

QString Q(const DbValue& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return QString::fromStdString(*s);
  return {};
}
}  // namespace

ShippingRun::ShippingRun(Workbench& workbench, OrderShipper& shipper)
    : QObject(workbench.Window()), w_(workbench), shipper_(shipper) {
  setObjectName("ShippingRun");
  TimerBizOrderSend.setObjectName("_TimerBizOrderSend");
  TimerBizOrderSend.setInterval(100);
  TimerBizOrderSend.setSingleShot(true);
  TimerUpload.setObjectName("_TimerUpload");
  TimerUpload.setInterval(100);
  TimerUpload.setSingleShot(true);
  // The pause between two orders is 100 ms: a coarse timer may end it up to 5 % early or late.
  TimerBizOrderSend.setTimerType(Qt::PreciseTimer);
  TimerUpload.setTimerType(Qt::PreciseTimer);
}

void ShippingRun::Attach() {
  connect(w_.Panel(Side::Sold).Button(SideButton::Send), &QToolButton::clicked, this,
          [this] { w_.Guarded([this] { SendClick(); }); });
  connect(&TimerBizOrderSend, &QTimer::timeout, this,
          [this] { w_.Guarded([this] { TimerBizOrderSendTimer(); }); });
  connect(&TimerUpload, &QTimer::timeout, this,
          [this] { w_.Guarded([this] { TimerUploadTimer(); }); });
}

void ShippingRun::SendClick() {
  if (w_.IsBusy() || TimerBizOrderSend.isActive() || TimerUpload.isActive()) return;
  SidePanel& sold = w_.Panel(Side::Sold);
  OrderListModel& rows = sold.Model();
  for (int r = 0; r < rows.rowCount(); ++r) {
    if (!rows.isChecked(r)) continue;
    const ListRow& row = rows.row(r);
    if (!StaysCheckedForShipping(row.text(col::kStatus), row.text(col::kTrackingId),
                                 row.text(col::kLogisticsType))) {
      rows.setChecked(r, false);
    }
  }
  GuardCheckedRows();
  CheckTrackingNumbers();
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
  runShipped_ = runNotShipped_ = 0;
  if (platform_) {
    w_.Busy().Place(Side::Sold);
    w_.Busy().Show();
    login.SendDone = 0;
    TimerUpload.start();
    return;
  }
  TimerBizOrderSend.start();
}

void ShippingRun::GuardCheckedRows() {
  OrderListModel& rows = w_.Panel(Side::Sold).Model();
  std::vector<GuardRow> candidates;
  std::vector<std::string> orderIds;
  for (int r = 0; r < rows.rowCount(); ++r) {
    if (!rows.isChecked(r)) continue;
    const ListRow& row = rows.row(r);
    candidates.push_back(GuardRow{
        r, std::string(row.text(col::kOrderId)), std::string(row.text(col::kLogisticsType)),
        std::string(row.text(col::kCompany)), std::string(row.text(col::kTrackingId))});
    orderIds.push_back(candidates.back().orderId);
  }
  if (candidates.empty()) return;
  ShipJournal journal(w_.db());
  const GuardDecision decision = GuardShipment(candidates, journal.ShippedOrders(orderIds),
                                               journal.InterruptedOrders(orderIds));
  for (int r : decision.uncheck) rows.setChecked(r, false);
  if (decision.HasWarning()) w_.prompter().warn(w_.Window(), kCaption, GuardWarningText(decision));
}

void ShippingRun::CheckTrackingNumbers() {
  OrderListModel& rows = w_.Panel(Side::Sold).Model();
  std::vector<TrackingRow> candidates;
  for (int r = 0; r < rows.rowCount(); ++r) {
    if (!rows.isChecked(r)) continue;
    const ListRow& row = rows.row(r);
    candidates.push_back(TrackingRow{
        r, std::string(row.text(col::kOrderId)), std::string(row.text(col::kLogisticsType)),
        std::string(row.text(col::kCompany)), std::string(row.text(col::kTrackingId))});
  }
  if (candidates.empty()) return;
  const std::vector<TrackingIssue> issues =
      dovecart::CheckTrackingNumbers(candidates, LoadCourierForms(w_.db()));
  if (issues.empty()) return;
  if (w_.prompter().ask(w_.Window(), kCaption,
                        QString::fromStdString(TrackingQuestionText(issues)))) {
    return;
  }
  for (const TrackingIssue& issue : issues) rows.setChecked(issue.row, false);
}

std::optional<std::int64_t> ShippingRun::JournalBegin(const OrderToShip& order, ShipWay way) {
  ShipAttempt attempt;
  attempt.way = way;
  attempt.sellerNick = w_.Login().User_OBJ;
  attempt.orderId = S(order.orderId);
  attempt.logisticsType = S(order.logisticsType);
  attempt.company = S(order.company);
  attempt.trackingId = S(order.trackingId);
  attempt.identCode = S(order.identCode);
  try {
    if (!order.company.isEmpty()) {
      const Statement codes = CourierCodesStatement(attempt.company);
      const auto found = w_.db().Query(codes.sql, codes.params);
      if (!found.empty()) attempt.companyCode = S(Q(found[0][0]).trimmed());
    }
    ShipJournal journal(w_.db());
    journal.SetSecrets(JournalSecrets());
    return journal.Begin(attempt);
  } catch (const std::exception& e) {
    w_.AddDebugLine(
        QStringLiteral("ERR:") + QString::fromStdString(JournalBeginStatement(attempt).Rendered()),
        true);
    w_.prompter().error(w_.Window(), kCaption, QString::fromUtf8(e.what()));
    return std::nullopt;
  }
}

void ShippingRun::JournalFinish(std::int64_t id, ShipOutcome outcome, const QString& message) {
  ShipJournal journal(w_.db());
  journal.SetSecrets(JournalSecrets());
  try {
    journal.Finish(id, outcome, S(message));
  } catch (const std::exception& e) {
    // The order's row stays "attempting", which asks the user to look at it.
    w_.AddDebugLine(
        QStringLiteral("ERR:") +
            QString::fromStdString(JournalFinishStatement(id, outcome, S(message)).Rendered()),
        true);
    w_.prompter().error(w_.Window(), kCaption, QString::fromUtf8(e.what()));
  }
}

ShipOutcome ShippingRun::OutcomeOf(bool shipped, bool refused) {
  if (shipped) return ShipOutcome::Shipped;
  if (w_.CancelRequested()) return ShipOutcome::Cancelled;
  if (w_.Panel(Side::Sold).IgnoreErrorBox()->isChecked()) return ShipOutcome::Skipped;
  return refused ? ShipOutcome::Refused : ShipOutcome::Failed;
}

std::vector<std::string> ShippingRun::JournalSecrets() {
  const TLOGIN& login = w_.Login();
  std::vector<std::string> secrets{login.Session_OBJ, login.RefreshToken_OBJ};
  if (platform_) {
    for (std::string& secret : platform_->Secrets()) secrets.push_back(std::move(secret));
  }
  return secrets;
}

std::optional<OrderToShip> ShippingRun::NextOrder(QTimer& timer) {
  timer.stop();
  if (w_.CancelRequested()) {
    emit RunEnded();
    return std::nullopt;
  }
  OrderListModel& rows = w_.Panel(Side::Sold).Model();
  TLOGIN& login = w_.Login();
  login.SendIndex = rows.GetItemIndex();
  if (login.SendIndex < 0) {
    if (platform_) w_.Busy().SetCaption(QStringLiteral("完成批量发货."));
    w_.Busy().Hide();
    ReportRunDone();
    if (platform_) platform_->GetFlow();
    emit RunEnded();
    return std::nullopt;
  }
  const int r = login.SendIndex;
  OrderToShip order;
  order.orderId = rows.text(r, col::kOrderId);
  order.company = rows.text(r, col::kCompany);
  order.trackingId = rows.text(r, col::kTrackingId);
  order.logisticsType = rows.text(r, col::kLogisticsType);
  order.identCode = rows.text(r, col::kIdentCode).trimmed();
  order.uniqid = rows.text(r, col::kUniqid);
  return order;
}

void ShippingRun::TimerBizOrderSendTimer() {
  ShipStepClock reading(timing_, ShipStep::List);
  const std::optional<OrderToShip> next = NextOrder(TimerBizOrderSend);
  reading.Stop();
  if (!next) return;
  const OrderToShip& order = *next;
  OrderListModel& rows = w_.Panel(Side::Sold).Model();

  // No order goes out without its journal row.
  ShipStepClock journalling(timing_, ShipStep::Store);
  const std::optional<std::int64_t> journalId = JournalBegin(order, ShipWay::Web);
  journalling.Stop();
  if (!journalId) {
    w_.Busy().Hide();
    emit RunEnded();
    return;
  }
  ShipStepClock showing(timing_, ShipStep::List);
  w_.Busy().Show(Side::Sold, ShippingCaption(order.orderId, order.logisticsType, order.company,
                                             order.trackingId));
  // The caption names the order only; the run's count stands beside it. Rows checked during
  // the run join the queue, so the total is what is done plus what is still checked.
  const int done = runShipped_ + runNotShipped_;
  w_.Busy().SetProgress(done, done + rows.GetItemCount());
  showing.Stop();
  const bool shipped = shipper_.ShipOrder(order);
  const ShipNote note = shipper_.LastNote();
  const ShipOutcome outcome = OutcomeOf(shipped, note.refused);
  QString message = note.message;
  if (outcome == ShipOutcome::Skipped || outcome == ShipOutcome::Cancelled) {
    // Why the order did not go out is still worth keeping.
    message = (note.refused ? QStringLiteral("被拒绝: ") : QStringLiteral("失败: ")) + message;
  }
  ShipStepClock finishing(timing_, ShipStep::Store);
  JournalFinish(*journalId, outcome, message);
  finishing.Stop();

  // The rows may have been reordered or reloaded while the page was worked.
  ShipStepClock listing(timing_, ShipStep::List);
  const int row = RowOf(order);
  if (shipped) {
    ++runShipped_;
    if (row >= 0) {
      rows.setChecked(row, false);
      rows.setText(row, col::kStatus, QStringLiteral("卖家已发货"));
    }
    // Repeated rows of the order, held back by the guard, were shipped with it.
    for (int i = 0; i < rows.rowCount(); ++i) {
      if (i != row && !rows.isChecked(i) && rows.text(i, col::kOrderId) == order.orderId &&
          rows.text(i, col::kCompany) == order.company &&
          rows.text(i, col::kTrackingId) == order.trackingId &&
          rows.text(i, col::kLogisticsType) == order.logisticsType) {
        rows.setText(i, col::kStatus, QStringLiteral("卖家已发货"));
      }
    }
    listing.Stop();
    TimerBizOrderSend.start();
    return;
  }
  if (w_.Panel(Side::Sold).IgnoreErrorBox()->isChecked()) {
    ++runNotShipped_;
    if (row >= 0) rows.setChecked(row, false);
    listing.Stop();
    TimerBizOrderSend.start();
    return;
  }
  listing.Stop();
  w_.prompter().error(w_.Window(), kCaption, ShippingFailureText(order.orderId));
  w_.Busy().Hide();
  emit RunEnded();
}

void ShippingRun::ReportRunDone() {
  w_.prompter().info(w_.Window(), kCaption, ShippingDoneText(runShipped_, runNotShipped_));
}

int ShippingRun::RowOf(const OrderToShip& order) {
  OrderListModel& rows = w_.Panel(Side::Sold).Model();
  for (int i = 0; i < rows.rowCount(); ++i) {
    if (rows.isChecked(i) && rows.text(i, col::kOrderId) == order.orderId) return i;
  }
  return rows.GetItemIndex();
}

void ShippingRun::TimerUploadTimer() {
  ShipStepClock reading(timing_, ShipStep::List);
  const std::optional<OrderToShip> next = NextOrder(TimerUpload);
  reading.Stop();
  if (!next) return;
  const OrderToShip& order = *next;
  const TLOGIN& login = w_.Login();
  ShipStepClock lookup(timing_, ShipStep::Store);
  const std::string code = LookupCourier(w_.db(), order.company.toStdString()).buttonId;
  lookup.Stop();
  w_.AddDebugLine(
      ApiShipDebugLine(order.logisticsType, QString::fromStdString(code), order.company), true);
  ShipStepClock showing(timing_, ShipStep::List);
  w_.Busy().Show(Side::Sold,
                 ApiShippingCaption(login.SendDone, login.SendTotal, order.orderId,
                                    order.logisticsType, order.company, order.trackingId));
  showing.Stop();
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
  // No order goes out without its journal row.
  ShipStepClock journalling(timing_, ShipStep::Store);
  const std::optional<std::int64_t> journalId = JournalBegin(order, ShipWay::Api);
  journalling.Stop();
  if (!journalId) {
    w_.Busy().Hide();
    emit RunEnded();
    return;
  }
  ShipStepClock calling(timing_, ShipStep::Call);
  const std::string answer = PostApiShipment(order, courierCode);
  calling.Stop();
  const bool failed = IsApiErrorAnswer(answer);
  // The post's own failures give the synthetic answer: nothing was heard from the platform.
  const bool refused = failed && answer != kSyntheticErrorAnswer;
  // A cancel in the API way lets the order in hand finish; it is not the order's outcome.
  ShipOutcome outcome = ShipOutcome::Shipped;
  QString message = QString::fromStdString(failed ? ApiErrorSummary(answer) : answer);
  if (failed) {
    outcome = w_.Panel(Side::Sold).IgnoreErrorBox()->isChecked()
                  ? ShipOutcome::Skipped
                  : (refused ? ShipOutcome::Refused : ShipOutcome::Failed);
    if (outcome == ShipOutcome::Skipped) {
      message = (refused ? QStringLiteral("被拒绝: ") : QStringLiteral("失败: ")) + message;
    }
  }
  ShipStepClock finishing(timing_, ShipStep::Store);
  JournalFinish(*journalId, outcome, message);
  finishing.Stop();
  bool skipped = false;
  if (failed) {
    if (!w_.Panel(Side::Sold).IgnoreErrorBox()->isChecked()) {
      platform_->ReportApiError(QStringLiteral("发货失败."), answer);
      w_.Busy().Hide();
      emit RunEnded();
      return;
    }
    skipped = true;
  }
  OrderListModel& rows = w_.Panel(Side::Sold).Model();
  TLOGIN& login = w_.Login();
  ShipStepClock listing(timing_, ShipStep::List);
  const int row = RowOf(order);
  if (row >= 0) rows.setChecked(row, false);
  listing.Stop();
  ++(skipped ? runNotShipped_ : runShipped_);
  if (!skipped) {
    const Statement update = MarkShippedStatement(order.uniqid.toLongLong());
    w_.AddDebugLine(update.Rendered());
    ShipStepClock storing(timing_, ShipStep::Store);
    w_.db().Execute(update.sql, update.params);
    storing.Stop();
    ShipStepClock status(timing_, ShipStep::List);
    if (row >= 0) rows.setText(row, col::kStatus, QStringLiteral("卖家已发货"));
  }
  ShipStepClock next(timing_, ShipStep::List);
  login.SendIndex = rows.GetItemIndex();
  next.Stop();
  if (login.SendIndex < 0) {
    w_.Busy().SetCaption(QStringLiteral("完成批量发货."));
    w_.Busy().Hide();
    ReportRunDone();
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
  run->SetConsignBrowser(page->WebBrowserSend);
  run->Attach();
  return run;
}

}  // namespace dovecart
