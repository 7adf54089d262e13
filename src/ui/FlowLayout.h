#pragma once

#include <QLayout>
#include <QList>

class QWidget;

namespace dovecart {

// Lays its items out from left to right and starts a new line where the next item would not fit,
// so a row of controls never needs more width than its widest item: on a narrow screen the row
// wraps instead of widening the window. Items keep their size hint; an item whose horizontal
// policy expands takes the room its line leaves over. A separator (a vertical QFrame line) is
// left out where a line starts or ends, where it would separate nothing.
class FlowLayout : public QLayout {
 public:
  // `spacing` between items of a line, `lineSpacing` between lines.
  explicit FlowLayout(QWidget* parent, int spacing = 1, int lineSpacing = 1);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;

  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

  // The number of lines the items took at the last layout (1 when they fit one line).
  int lines() const { return lines_; }

 private:
  // Places the items in `rect` (or only measures, when `place` is false); gives the height used
  // and the number of lines.
  int Arrange(const QRect& rect, bool place, int* lineCount = nullptr) const;

  QList<QLayoutItem*> items_;
  int spacing_;
  int lineSpacing_;
  int lines_ = 1;
};

}  // namespace dovecart
