#pragma once

#include <QLabel>
#include <QStaticText>
#include <QTimer>
#include <QWidget>

namespace dovecart {

// A one-line text that scrolls from right to left, one pixel per step, and starts again once it
// has left the widget. Plain text only, also in its tooltip; a longer text is cut to kMaxLength
// characters. The text is measured and laid out when it is set, not at each step.
class Marquee : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxLength = 512;
  explicit Marquee(QWidget* parent = nullptr);
  QString text() const { return text_; }
  void setText(const QString& text);
  void setStepDelay(int milliseconds) { timer_.setInterval(milliseconds); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Step();
  int TextWidth();
  QString text_;
  // The text laid out once: a step (every 20 ms) only draws it at its new place.
  QStaticText laidOut_;
  int textWidth_ = -1;  // -1: not measured for the current text and font
  int offset_ = 0;      // left edge of the text, relative to the widget
  QTimer timer_;
};

// A label that reports a press of the left mouse button, with the hand pointer over it.
class ClickLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ClickLabel(const QString& text = {}, QWidget* parent = nullptr);
 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// A notice of the status line that gives way to the window's width: narrower than its text, it
// shows the text's start and "…", and the whole text in its tooltip. A long notice never widens
// the window past the screen. Hidden while it has no text.
class NoticeLabel : public QLabel {
  Q_OBJECT
 public:
  explicit NoticeLabel(QWidget* parent = nullptr);
  void setNotice(const QString& text);
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace dovecart
