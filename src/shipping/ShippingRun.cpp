/*
 * Drives batch shipping from the sold list. SendClick first filters the checked rows by status,
 * then applies the journal guard and the tracking-number check, asks for confirmation, and hands
 * the rows still checked to ShipRun as a queue. It also passes the shipper for the chosen way and
 * the timer that paces it. ShipRun then calls back through the ShipRunHost methods here to show
 * progress, update or uncheck list rows, show stop and database errors, report settling and close
 * the run. The API way applies whenever SetApiWay was given a platform; otherwise the consign page
 * ships. While a run is going, check marks changed by hand add orders to the queue or remove them.
 */
#include "shipping/ShippingRun.h"

#include <QCheckBox>
#include <QTableView>
#include <QToolButton>
#include <set>

#include "api/ApiCore.h"
#include "api/ApiSigning.h"
#include "api/OpenPlatform.h"
#include "common/Login.h"
#include "common/Side.h"
#include "common/TradeStatus.h"
#include "couriers/Couriers.h"
#include "couriers/TrackingForms.h"
#include "lists/ListRow.h"
#include "lists/OrderListModel.h"
#include "shipping/ConsignPage.h"
#include "shipping/ShipJournal.h"
#include "shipping/ShippingCore.h"
#include "shipping/TfrmShipJournal.h"
#include "ui/BusyPanel.h"
#include "ui/Prompter.h"
#include "ui/SidePanel.h"
#include "ui/UiHelpers.h"
#include "ui/Workbench.h"

namespace dovecart {

namespace {

const QString kCaption = QStringLiteral("提示");

// The comparison is exact, with no trimming or case folding. Ship uses it to choose the dummy-send
// method over the offline-send method.
bool IsVirtual(const QString& logisticsType) {
  return logisticsType ==
         QString::fromUtf8(kVirtualGoods.data(), static_cast<qsizetype>(kVirtualGoods.size()));
}

// The API way: one open-platform call an order, its answer read for what the platform did.
class ApiShipper : public OrderShipper {
 public:
  // Holds only references, so the workbench and the platform must outlive the shipper; SetApiWay
  // replaces the shipper whenever the platform changes.
  ApiShipper(Workbench& workbench, OpenPlatform& platform) : w_(workbench), platform_(platform) {}

  ShipWay Way() const override { return ShipWay::Api; }

  // Looks up the courier code once per order before Ship, so code_ always belongs to the order in
  // hand. The lookup is timed as a store step, and the chosen code is written to the debug log.
  void Prepare(const OrderToShip& order) override {
    ShipStepClock lookup(Timing, ShipStep::Store);
    code_ = LookupCourier(w_.db(), S(order.company)).buttonId;
    lookup.Stop();
    w_.AddDebugLine(ApiShipDebugLine(order.logisticsType, Q(code_), order.company), true);
  }

  // Maps the reading of the platform's answer onto the run's verdict. Shipped and Refused carry
  // over directly, and an Unknown reading becomes Uncertain rather than a refusal. Only a refusal
  // records whether the platform answered at all, and every verdict keeps the raw answer and the
  // reading's message.
  ShipReport Ship(const OrderToShip& order) override {
    ShipStepClock calling(Timing, ShipStep::Call);
    // Virtual goods go through the dummy-send method and everything else through offline send,
    // both with the courier code that Prepare found.
    const ApiCallResult call = platform_.Call(
        IsVirtual(order.logisticsType) ? "taobao.logistics.dummy.send"
                                       : "taobao.logistics.offline.send",
        LogisticsSendLines(S(order.orderId), S(order.trackingId), S(order.logisticsType), code_));
    calling.Stop();
    ShipReport report;
    report.answer = call.answer;
    const ShipAnswerReading reading = ReadShipAnswer(call);
    report.message = Q(reading.message);
    switch (reading.kind) {
      case ShipAnswerReading::Shipped:
        report.verdict = ShipVerdict::Shipped;
        break;
      case ShipAnswerReading::Refused:
        report.verdict = ShipVerdict::Refused;
        report.answered = reading.answered;
        break;
      case ShipAnswerReading::Unknown:
        report.verdict = ShipVerdict::Uncertain;
        break;
    }
    return report;
  }

 private:
  Workbench& w_;
  OpenPlatform& platform_;
  std::string code_;  // the courier code of the order in hand
};

}  // namespace

// The object is parented to the workbench window, so Qt deletes it together with the window. The
// pipeline is built with this object as its host.
ShippingRun::ShippingRun(Workbench& workbench, ConsignPage& consignPage)
    : QObject(workbench.Window()),
      w_(workbench),
      consignPage_(consignPage),
      run_(workbench.db(), *this) {
  setObjectName("ShippingRun");
  TimerBizOrderSend.setObjectName("_TimerBizOrderSend");
  // Both timers are single-shot at 100 ms, so each start of a timer gives exactly one tick, and
  // one order ships per tick.
  TimerBizOrderSend.setInterval(100);
  TimerBizOrderSend.setSingleShot(true);
  TimerUpload.setObjectName("_TimerUpload");
  TimerUpload.setInterval(100);
  TimerUpload.setSingleShot(true);
  // The pause between two orders is 100 ms: a coarse timer may end it up to 5 % early or late.
  TimerBizOrderSend.setTimerType(Qt::PreciseTimer);
  TimerUpload.setTimerType(Qt::PreciseTimer);
}

ShippingRun::~ShippingRun() = default;

void ShippingRun::Attach() {
  // The button goes through the workbench's guard, like every other handler here.
  connect(w_.Panel(Side::Sold).Button(SideButton::Send), &QToolButton::clicked, this,
          [this] { w_.Guarded([this] { SendClick(); }); });
  connect(&w_.Panel(Side::Sold).Model(), &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& top, const QModelIndex& bottom, const QList<int>& roles) {
            // Acts only while a run is going, and only on check-state changes. Edits to other
            // columns, or check marks set before a run, never touch the queue.
            if (!run_.Running() || !roles.contains(Qt::CheckStateRole)) return;
            w_.Guarded([&] { CheckChanged(top.row(), bottom.row()); });
          });
  // Forwards the pipeline's end as this object's own RunEnded signal.
  connect(&run_, &ShipRun::Ended, this, &ShippingRun::RunEnded);
}

// A null platform returns the run to the web way. A new ApiShipper picks up the current timing, so
// SetTiming and SetApiWay may be called in either order.
void ShippingRun::SetApiWay(OpenPlatform* platform) {
  platform_ = platform;
  apiShipper_ = platform ? std::make_unique<ApiShipper>(w_, *platform) : nullptr;
  if (apiShipper_) apiShipper_->Timing = timing_;
}

Browser* ShippingRun::ConsignBrowser() const {
  return consignPage_.WebBrowserSend;
}

// The same timing object goes to both shippers; it is not owned.
void ShippingRun::SetTiming(ShippingTiming* timing) {
  timing_ = timing;
  consignPage_.Timing = timing;
  if (apiShipper_) apiShipper_->Timing = timing;
}

// The API shipper is used whenever one exists; otherwise the consign page is the shipper.
OrderShipper& ShippingRun::Shipper() {
  return apiShipper_ ? *apiShipper_ : static_cast<OrderShipper&>(consignPage_);
}

// The queued order holds its own texts, so later edits to the row do not change what ships. Only
// the identification code is trimmed.
OrderToShip ShippingRun::OrderOfRow(int r) const {
  const OrderListModel& rows = w_.Panel(Side::Sold).Model();
  OrderToShip order;
  order.orderId = rows.text(r, col::kOrderId);
  order.company = rows.text(r, col::kCompany);
  order.trackingId = rows.text(r, col::kTrackingId);
  order.logisticsType = rows.text(r, col::kLogisticsType);
  order.identCode = rows.text(r, col::kIdentCode).trimmed();
  order.uniqid = rows.text(r, col::kUniqid);
  return order;
}

void ShippingRun::SendClick() {
  // A click while either timer is pending or a run is going is ignored, so two runs never overlap.
  if (w_.IsBusy() || TimerBizOrderSend.isActive() || TimerUpload.isActive() || run_.Running())
    return;
  SidePanel& sold = w_.Panel(Side::Sold);
  OrderListModel& rows = sold.Model();
  // The order of the passes matters. This filter clears rows that cannot ship, the guard clears
  // rows the journal or the order's other rows rule out, and the tracking check may clear more.
  // Only then are rows counted and confirmed.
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
  // A negative item index stops the start with a warning, and focus returns to the list.
  if (rows.GetItemIndex() < 0) {
    w_.prompter().warn(w_.Window(), kCaption, QStringLiteral("请勾选要批量发货的订单."));
    sold.List()->setFocus();
    return;
  }
  // confirmed_ is the count shown in the question and the total in the API way's caption. Rows
  // checked later during the run do not raise it.
  confirmed_ = rows.GetItemCount();
  // The API way stops silently, before any question, when the seller's API credentials cannot be
  // loaded.
  if (platform_ && !platform_->LoadSellerApiCredentials()) return;
  if (!w_.prompter().ask(w_.Window(), kCaption, ShippingConfirmText(confirmed_))) return;
  // Cancel is cleared only after confirmation, so a cancel left over from earlier does not end the
  // new run.
  w_.ClearCancel();
  // The run ships what was confirmed: the checked rows as they stand now, top to bottom.
  std::vector<OrderToShip> queue;
  for (int r = 0; r < rows.rowCount(); ++r) {
    if (rows.isChecked(r)) queue.push_back(OrderOfRow(r));
  }
  // Only the API way shows the busy panel before the first order; the web way's panel appears
  // through ShowOrder.
  if (platform_) {
    w_.Busy().Place(Side::Sold);
    w_.Busy().Show();
  }
  // The web way ticks on TimerBizOrderSend and the API way on TimerUpload.
  run_.Start(std::move(queue), Shipper(), platform_ ? TimerUpload : TimerBizOrderSend);
}

// Unchecked rows in the changed range leave the queue by order number. Checked rows join only if
// they pass the same status filter the start uses. The range is clamped to the model's rows. For
// example, with rows 3 to 5 where row 4 was unchecked, row 4's order is removed, and rows 3 and 5
// are looked up in the journal together.
void ShippingRun::CheckChanged(int first, int last) {
  OrderListModel& rows = w_.Panel(Side::Sold).Model();
  std::vector<int> checked;
  for (int r = std::max(0, first); r <= last && r < rows.rowCount(); ++r) {
    if (!rows.isChecked(r)) {
      run_.Remove(rows.text(r, col::kOrderId));
      continue;
    }
    const ListRow& row = rows.row(r);
    if (StaysCheckedForShipping(row.text(col::kStatus), row.text(col::kTrackingId),
                                row.text(col::kLogisticsType))) {
      checked.push_back(r);
    }
  }
  if (checked.empty()) return;
  // A row checked during the run joins it, unless the journal holds its order as shipped or
  // left open: no order goes out twice.
  std::vector<std::string> ids;
  for (int r : checked) ids.push_back(S(rows.text(r, col::kOrderId)));
  ShipJournal journal(w_.db());
  const auto shipped = journal.ShippedOrders(ids);
  const auto open = journal.InterruptedOrders(ids);
  for (int r : checked) {
    const std::string id = S(rows.text(r, col::kOrderId));
    if (shipped.count(id) == 0 && open.count(id) == 0) run_.Add(OrderOfRow(r));
  }
}

// Reads the journal once for all checked orders. Each candidate carries its row index, so the
// decision can name the exact rows to uncheck.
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
  // The warning comes after the unchecking, so the box describes rows that are already cleared.
  if (decision.HasWarning()) w_.prompter().warn(w_.Window(), kCaption, GuardWarningText(decision));
}

// Unlike the guard, this pass asks before unchecking anything. The courier forms are loaded from
// the database on every start.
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

// ---- the run's window ----------------------------------------------------------------------

bool ShippingRun::CancelRequested() {
  return w_.CancelRequested();
}

void ShippingRun::ClearCancel() {
  w_.ClearCancel();
}

bool ShippingRun::IgnoreErrors() {
  // Read from the check box at each call, so it can be changed while a run is going.
  return w_.Panel(Side::Sold).IgnoreErrorBox()->isChecked();
}

std::string ShippingRun::SellerAccount() {
  return w_.Login().User_OBJ;
}

// The session and refresh token always come first; on the API way, the platform's own secrets are
// appended after them.
std::vector<std::string> ShippingRun::Secrets() {
  const TLOGIN& login = w_.Login();
  std::vector<std::string> secrets{login.Session_OBJ, login.RefreshToken_OBJ};
  if (platform_) {
    for (std::string& secret : platform_->Secrets()) secrets.push_back(std::move(secret));
  }
  return secrets;
}

// The API way counts against the total confirmed at the start and sets no separate progress. The
// web way shows the progress that the pipeline passes in.
void ShippingRun::ShowOrder(const OrderToShip& order, int done, int total) {
  if (platform_) {
    w_.Busy().Show(Side::Sold,
                   ApiShippingCaption(done, confirmed_, order.orderId, order.logisticsType,
                                      order.company, order.trackingId));
    return;
  }
  w_.Busy().Show(Side::Sold, ShippingCaption(order.orderId, order.logisticsType, order.company,
                                             order.trackingId));
  // The caption names the order only; the run's count stands beside it. Rows checked during the
  // run join the queue, so the total is what is done plus what is still queued.
  w_.Busy().SetProgress(done, total);
}

// Every row of the order is updated, because one order can span several rows. An empty ship time
// leaves the shown consign time unchanged.
void ShowOrderShipped(Workbench& workbench, const std::string& orderId, int tradeStatus,
                      const std::string& shipTime) {
  OrderListModel& rows = workbench.Panel(Side::Sold).Model();
  const QString status = Q(TradeStatus_To_Str(tradeStatus));
  for (int r = 0; r < rows.rowCount(); ++r) {
    if (rows.row(r).text(col::kOrderId) != orderId) continue;
    rows.setChecked(r, false);
    rows.setText(r, col::kStatus, status);
    if (!shipTime.empty()) rows.setText(r, col::kConsignTime, Q(shipTime));
  }
}

// A shipped order's rows show kStatusSent. For other verdicts, rows are unchecked only when the
// pipeline asks, and rows the user already unchecked are left alone.
void ShippingRun::OrderDone(const OrderToShip& order, ShipVerdict verdict, bool uncheck,
                            const std::string& shipTime) {
  if (verdict == ShipVerdict::Shipped) {
    ShowOrderShipped(w_, S(order.orderId), kStatusSent, shipTime);
    return;
  }
  if (!uncheck) return;
  OrderListModel& rows = w_.Panel(Side::Sold).Model();
  const std::string id = S(order.orderId);
  for (int r = 0; r < rows.rowCount(); ++r) {
    if (rows.isChecked(r) && rows.row(r).text(col::kOrderId) == id) rows.setChecked(r, false);
  }
}

// Picks one of three boxes: the web way's fixed failure text, the platform's own error report for
// an API error answer, or the reading's message. The busy panel is hidden only after the box
// closes.
void ShippingRun::ShowStop(const OrderToShip& order, const ShipReport& report) {
  if (!platform_) {
    w_.prompter().error(w_.Window(), kCaption, ShippingFailureText(order.orderId));
  } else if (IsApiErrorAnswer(report.answer)) {
    platform_->ReportApiError(QStringLiteral("发货失败."), report.answer);
  } else {
    // An answer that is no error but says no shipment either: its reading is the reason.
    w_.prompter().error(w_.Window(), kCaption,
                        QStringLiteral("发货失败.\r\n错误原因: ") + report.message);
  }
  w_.Busy().Hide();
}

// Index zero gives the caption without counts. For example, index 2 of 5 shows (2/5), with the
// order number on a second line.
void ShippingRun::ShowSettling(int index, int count, const std::string& orderId) {
  QString caption = QStringLiteral("正在向淘宝核对...");
  if (index > 0) {
    caption =
        QStringLiteral("正在向淘宝核对...(%1/%2)\r\n订单号:").arg(index).arg(count) + Q(orderId);
  }
  w_.Busy().Show(Side::Sold, caption);
}

void ShippingRun::OrderSettled(const std::string& orderId, const Settlement& settlement,
                               const std::string& shipTime) {
  // A trade status of zero or below falls back to kStatusSent, the same rule the journal window
  // applies.
  ShowOrderShipped(w_, orderId, settlement.tradeStatus > 0 ? settlement.tradeStatus : kStatusSent,
                   shipTime);
}

// The rendered statement goes to the debug log only when there is one; the box shows the error
// text alone.
void ShippingRun::ShowDbError(const std::string& rendered, const std::string& error) {
  if (!rendered.empty()) w_.AddDebugLine(QStringLiteral("ERR:") + Q(rendered), true);
  w_.prompter().error(w_.Window(), kCaption, QString::fromUtf8(error.c_str()));
}

// A finished run shows the done box with its counts. Any other end relies on the box already shown
// when the run stopped, and adds a settle report only if settling produced rows. That report
// carries a warning icon when any row mismatched or has no outcome.
void ShippingRun::RunOver(RunEnd end, const RunTally& tally,
                          const std::vector<SettledRow>& settled) {
  if (end == RunEnd::Finished) {
    if (platform_) w_.Busy().SetCaption(QStringLiteral("完成批量发货."));
    w_.Busy().Hide();
    w_.prompter().info(w_.Window(), kCaption,
                       ShippingDoneText(tally.shipped, tally.notShipped, tally.uncertain));
    if (platform_) platform_->GetFlow();
  } else {
    w_.Busy().Hide();
    // The run's own box was shown when it stopped; what settling found is told apart.
    if (!settled.empty()) {
      const bool attention = std::any_of(settled.begin(), settled.end(), [](const SettledRow& r) {
        return r.settlement.mismatch || !r.settlement.outcome;
      });
      w_.prompter().inform(w_.Window(), kCaption, SettleReportText(settled),
                           attention ? Prompter::Icon::Warning : Prompter::Icon::Information);
    }
  }
  // The status line keeps counting what is left open, for the journal window to settle. A
  // journal that cannot be read was reported already.
  try {
    // Any exception from the count is swallowed, so the end of a run never fails on the status
    // line; the notice then stays as it was.
    const int open = ShipJournal(w_.db()).CountAttempting();
    w_.SetStatusNotice(open > 0 ? InterruptedAttemptsNotice(open) : QString());
  } catch (const std::exception&) {
  }
}

ShippingRun* InstallShipping(Workbench& workbench) {
  // The consign page is reparented to the run, so both are deleted with the window. Attach comes
  // last, once both objects exist.
  auto* page = new ConsignPage(workbench);
  auto* run = new ShippingRun(workbench, *page);
  page->setParent(run);
  run->Attach();
  return run;
}

}  // namespace dovecart
