/*
 * Wraps a row of items into as many lines as the width needs. BreakIntoLines fills lines greedily
 * by the shown items' size hints and sets aside separators at line ends; PlaceLine sizes and
 * centres one line's items in its box; Arrange runs both for a rectangle, placing or only
 * measuring, and returns the height. setGeometry places and records the line count while
 * heightForWidth measures the same way, so the height reserved matches the layout it gets.
 */
#include "ui/FlowLayout.h"

#include <QFrame>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace dovecart {
namespace {

bool IsSeparator(QLayoutItem* item) {
  const auto* line = qobject_cast<QFrame*>(item->widget());
  return line != nullptr && line->frameShape() == QFrame::VLine;
}

bool Expands(QLayoutItem* item) {
  return (item->expandingDirections() & Qt::Horizontal) != 0;
}

// `size` is the size hint taken when breaking; PlaceLine works from it instead of asking again.
struct Entry {
  QLayoutItem* item;
  QSize size;
};
using Line = std::vector<Entry>;

// The shown items in lines no wider than `available` (an item wider than that alone on its
// line); separators that would start or end a line go to `leftOut` instead.
std::vector<Line> BreakIntoLines(const QList<QLayoutItem*>& items, int spacing, int available,
                                 std::vector<QLayoutItem*>& leftOut) {
  // Starts with one empty line, so lines.back() is always valid and at least one line is returned.
  std::vector<Line> lines(1);
  int used = 0;
  // Loops because several separators can end a line in a row.
  auto closeLine = [&] {
    while (!lines.back().empty() && IsSeparator(lines.back().back().item)) {
      leftOut.push_back(lines.back().back().item);
      lines.back().pop_back();
    }
  };
  for (QLayoutItem* item : items) {
    // Hidden items take no room and get no geometry, not even in leftOut.
    if (item->isEmpty()) continue;
    const bool separator = IsSeparator(item);
    if (separator && lines.back().empty()) {
      leftOut.push_back(item);
      continue;
    }
    const QSize hint = item->sizeHint();
    // Spacing only goes between items. Example: width 100, spacing 1, hints 40, 40, 30: used
    // becomes 40, then 81; the third needs 31, 112 passes 100, so it starts a second line with
    // used 30.
    const int needed = (lines.back().empty() ? 0 : spacing) + hint.width();
    // Only a non-empty line can overflow, so an item wider than the line still goes on an empty
    // one.
    if (!lines.back().empty() && used + needed > available) {
      closeLine();
      lines.emplace_back();
      used = 0;
      if (separator) {
        leftOut.push_back(item);
        continue;
      }
      lines.back().push_back({item, hint});
      used = hint.width();
      continue;
    }
    lines.back().push_back({item, hint});
    used += needed;
  }
  closeLine();
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

// Places one line's items in `box` (the line's height), what the line leaves over going to its
// expanding items, the last one taking the rest.
void PlaceLine(const Line& line, const QRect& box, int spacing) {
  // The line's natural width: hints plus spacing between them.
  int width = spacing * static_cast<int>(line.empty() ? 0 : line.size() - 1);
  int expanding = 0;
  for (const Entry& e : line) {
    width += e.size.width();
    if (Expands(e.item)) ++expanding;
  }
  int spare = std::max(box.width() - width, 0);
  int x = box.left();
  for (const Entry& e : line) {
    int w = e.size.width();
    if (Expands(e.item) && expanding > 0) {
      // Integer shares with the divisor counting down give the last expanding item the remainder:
      // 10 spare over three gives 3, 3 and 4.
      const int share = spare / expanding--;
      w += share;
      spare -= share;
    }
    // Never wider than the line or than the item allows.
    w = std::min({w, box.width(), e.item->maximumSize().width()});
    // A separator is as high as its line.
    const int h = IsSeparator(e.item) ? box.height() : std::min(e.size.height(), box.height());
    // Centred vertically in the line's height.
    e.item->setGeometry(QRect(x, box.top() + (box.height() - h) / 2, w, h));
    x += w + spacing;
  }
}

}  // namespace

FlowLayout::FlowLayout(QWidget* parent, int spacing, int lineSpacing)
    : QLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing) {}

// The layout owns its items and deletes them; takeAt returning null on an empty list ends the
// loop.
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
  items_.append(item);
}

int FlowLayout::count() const {
  return static_cast<int>(items_.size());
}

// Out of range gives null, which is how QLayout's users find the end of the items.
QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const {
  return Qt::Horizontal;
}

bool FlowLayout::hasHeightForWidth() const {
  return true;
}

int FlowLayout::heightForWidth(int width) const {
  // Measures only; the rectangle's zero height plays no part, as lines grow downwards from its
  // top.
  return Arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
  // As narrow as the widest item; as high as one line (the height for a width is asked apart).
  QSize size;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty() || IsSeparator(item)) continue;
    // Separators are skipped: they are left out wherever a line ends, and a narrow line may be all
    // ends.
    size = size.expandedTo(QSize(item->minimumSize().width(), item->sizeHint().height()));
  }
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
  // Everything on one line.
  int width = 0;
  int height = 0;
  int shown = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    // Separators count here, as on one line only the outer ones would be left out.
    width += hint.width() + (shown++ > 0 ? spacing_ : 0);
    height = std::max(height, hint.height());
  }
  const QMargins m = contentsMargins();
  return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  // Also stores the line count that lines() reports.
  Arrange(rect, true, &lines_);
}

int FlowLayout::Arrange(const QRect& rect, bool place, int* lineCount) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  // A negative width counts as zero, which puts every shown item on its own line.
  const int available = std::max(area.width(), 0);
  std::vector<QLayoutItem*> leftOut;
  const std::vector<Line> lines = BreakIntoLines(items_, spacing_, available, leftOut);

  int y = area.top();
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const Line& line = lines[n];
    int height = 0;
    for (const Entry& e : line) {
      // Separators do not set a line's height; PlaceLine stretches them to it.
      if (!IsSeparator(e.item)) height = std::max(height, e.size.height());
    }
    if (place) PlaceLine(line, QRect(area.left(), y, available, height), spacing_);
    // Line spacing only between lines, not after the last.
    y += height + (n + 1 < lines.size() ? lineSpacing_ : 0);
  }
  if (place) {
    // Separators set aside are shrunk to nothing so none stays drawn where it stood before.
    for (QLayoutItem* item : leftOut) item->setGeometry(QRect(area.topLeft(), QSize(0, 0)));
  }
  if (lineCount != nullptr) *lineCount = static_cast<int>(lines.size());
  return y - area.top() + contentsMargins().top() + contentsMargins().bottom();
}

}  // namespace dovecart
