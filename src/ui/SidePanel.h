#pragma once

#include <QString>
#include <QWidget>
#include <array>

#include "common/Side.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QTableView;
class QToolButton;
class QVBoxLayout;

namespace dovecart {

class ClickLabel;
class OrderListModel;

// The side's filter as the user has set it, read in one place.
struct SideFilter {
  std::array<bool, 5> status{};  // the status boxes of codes 1..5
  QString dateFrom;              // "yyyy-MM-dd"; empty when the edit holds no valid date
  QString dateTo;
  QString keyword;
  bool joinOnly = false;  // "仅显关联" (sold side)
};

// The tool buttons of a side's toolbar. A side that has no such button gives nullptr.
enum class SideButton {
  Login,         // "登录"
  Download,      // "下载订单(买)" / "下载订单(卖)"
  Send,          // "开始批量发货" (sold)
  Refresh,       // "刷新"
  Select,        // "选择" with its drop-down
  Delete,        // "删除"
  Import,        // "导入"
  Export,        // "导出"
  HideSide,      // "隐藏当前面板" (bought)
  DownloadPaid,  // "下载买家已付款订单" (sold, API way)
  Search,        // "搜索" of the filter row
};

// The items of the toolbar's drop-downs.
enum class SideAction {
  SelectAll,
  CheckAll,
  UncheckAll,
  CheckSelected,
  UncheckSelected,
  MarkVirtual,  // sold only
  DeleteSelected,
  DeleteAll,
  Import,
  ImportAppend,
  Template,
};

// One side of the work area, built twice: the bought side ("已买到的宝贝") and the sold side
// ("已卖出的宝贝"). Its tab with the toolbar, the filter row, the list and the total line. Every
// widget carries its component name as objectName.
class SidePanel : public QWidget {
  Q_OBJECT
 public:
  SidePanel(Side side, QWidget* parent = nullptr);

  Side side() const { return side_; }
  bool IsSold() const;

  QFrame* Toolbar() const { return toolbar_; }
  // The caption of the side's one tab ("已买到的宝贝" / "已卖出的宝贝" at start).
  void SetTabCaption(const QString& caption);
  QToolButton* Button(SideButton which) const;
  QAction* Action(SideAction which) const;
  QComboBox* Accounts() const { return accounts_; }  // _Users_SRC / _Users_OBJ

  QCheckBox* StatusBox(int code) const;  // codes 1..5; nullptr for others
  QDateEdit* DealTimeStart() const { return dealStart_; }
  QDateEdit* DealTimeEnd() const { return dealEnd_; }
  QLineEdit* Keyword() const { return keyword_; }
  SideFilter Filter() const;

  QWidget* ListArea() const { return listArea_; }
  QTableView* List() const { return list_; }
  // The list's rows: what the list commands, the downloads and the shipping run work on.
  OrderListModel& Model() const { return *model_; }
  QLabel* Total() const { return total_; }

  // The sold side's own boxes; nullptr on the bought side.
  QComboBox* LinkModeBox() const { return linkMode_; }  // _Uniqid
  QCheckBox* JoinBox() const { return join_; }          // _Join
  QCheckBox* IgnoreErrorBox() const { return ignoreError_; }
  QCheckBox* PageSourceBox() const { return pageSource_; }  // _DebugDetail
  ClickLabel* QuotaPanel() const { return quota_; }         // _PanelFlow

 private:
  QFrame* BuildToolbar();
  QWidget* BuildFilterRow();
  void BuildTotalLine(QVBoxLayout* rows);

  Side side_;
  QFrame* toolbar_ = nullptr;
  QTabWidget* pages_ = nullptr;
  std::array<QToolButton*, 11> buttons_{};
  std::array<QAction*, 11> actions_{};
  QComboBox* accounts_ = nullptr;
  std::array<QCheckBox*, 6> status_{};
  QDateEdit* dealStart_ = nullptr;
  QDateEdit* dealEnd_ = nullptr;
  QLineEdit* keyword_ = nullptr;
  QWidget* listArea_ = nullptr;
  QTableView* list_ = nullptr;
  OrderListModel* model_ = nullptr;
  QLabel* total_ = nullptr;
  QComboBox* linkMode_ = nullptr;
  QCheckBox* join_ = nullptr;
  QCheckBox* ignoreError_ = nullptr;
  QCheckBox* pageSource_ = nullptr;
  ClickLabel* quota_ = nullptr;
};

}  // namespace dovecart
