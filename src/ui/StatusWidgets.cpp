/*
 * Provides three status-line widgets. Marquee slides its laid-out text one pixel left per timer
 * tick, moving offset_ and repainting; the timer runs only while the widget is shown, and a text
 * or font change clears the cached width so the next paint or step measures again. ClickLabel
 * turns a left press into clicked(). NoticeLabel shows or hides itself with its text and, when
 * squeezed, paints an elided start itself.
 */
#include "ui/StatusWidgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <algorithm>

namespace dovecart {

Marquee::Marquee(QWidget* parent) : QWidget(parent) {
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
  setPalette(pal);
  // Paints its whole area: a step repaints this widget only, not the status bar behind it.
  setAutoFillBackground(true);
  laidOut_.setTextFormat(Qt::PlainText);
  laidOut_.setPerformanceHint(QStaticText::AggressiveCaching);
  timer_.setInterval(20);
  connect(&timer_, &QTimer::timeout, this, &Marquee::Step);
}

void Marquee::setText(const QString& text) {
  text_ = text.left(kMaxLength);
  // A surrogate pair cut in half would show as a broken character.
  if (!text_.isEmpty() && text_.back().isHighSurrogate()) text_.chop(1);
  laidOut_.setText(text_);
  textWidth_ = -1;
  // A new text starts just past the right edge and scrolls in from there.
  offset_ = width();
  setToolTip(text_.isEmpty() ? QString() : Qt::convertFromPlainText(text_, Qt::WhiteSpaceNoWrap));
  update();
}

QSize Marquee::sizeHint() const {
  return {200, fontMetrics().height() + 4};
}

void Marquee::paintEvent(QPaintEvent*) {
  // Nothing is drawn while the text lies wholly outside: width 200, text 80 wide, offset -80 gives
  // -80 + 80 <= 0.
  if (text_.isEmpty() || offset_ >= width() || offset_ + TextWidth() <= 0) return;
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  const QFontMetrics metrics = fontMetrics();
  // Centres ascent plus descent vertically; drawStaticText wants the top, hence minus ascent:
  // height 20, ascent 12, descent 4 gives baseline 14, top 2.
  const int baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
  painter.drawStaticText(offset_, baseline - metrics.ascent(), laidOut_);
}

void Marquee::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    laidOut_.setText(text_);  // laid out again in the new font
    textWidth_ = -1;
  }
  QWidget::changeEvent(event);
}

int Marquee::TextWidth() {
  if (textWidth_ < 0) textWidth_ = fontMetrics().horizontalAdvance(text_);
  return textWidth_;
}

void Marquee::showEvent(QShowEvent*) {
  // Offset 0 is the constructor's value, so a first show without a set text starts at the right
  // edge.
  if (offset_ == 0) offset_ = width();
  timer_.start();
}

void Marquee::hideEvent(QHideEvent*) {
  timer_.stop();
}

void Marquee::Step() {
  if (text_.isEmpty()) return;
  --offset_;
  // Restarts once the text's right edge has passed the left: widget 200, text 80 runs 200 down to
  // -81, then 200 again, 281 steps of 20 ms.
  if (offset_ < -TextWidth()) offset_ = width();
  update();
}

ClickLabel::ClickLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  setCursor(Qt::PointingHandCursor);
}

void ClickLabel::mousePressEvent(QMouseEvent* event) {
  // The press still reaches QLabel after the signal.
  if (event->button() == Qt::LeftButton) emit clicked();
  QLabel::mousePressEvent(event);
}

NoticeLabel::NoticeLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  hide();
}

void NoticeLabel::setNotice(const QString& text) {
  setText(text);
  setToolTip(text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap));
  setVisible(!text.isEmpty());
}

QSize NoticeLabel::minimumSizeHint() const {
  QSize size = QLabel::minimumSizeHint();
  // A few characters stay readable; the rest waits in the tooltip.
  size.setWidth(std::min(size.width(), fontMetrics().horizontalAdvance(QChar(0x4E00)) * 6));
  return size;
}

void NoticeLabel::paintEvent(QPaintEvent* event) {
  const QRect area = contentsRect();
  // A fitting text is painted by QLabel; otherwise the start is elided to the contents width,
  // left-aligned.
  if (fontMetrics().horizontalAdvance(text()) <= area.width()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
  style()->drawItemText(&painter, area, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                        shown, foregroundRole());
}

}  // namespace dovecart
