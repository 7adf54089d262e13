/*
 * Builds a frameless, modal about box whose surface is a painted gradient widget set in by kEdge
 * pixels, with three labels laid over it. The dialog filters left presses on the picture and on
 * each label, and any of them accepts the box. Presses on the bare kEdge border reach the dialog's
 * own mousePressEvent instead, which starts a drag that mouseMoveEvent follows. The version label
 * is filled in by showEvent from the text given to the constructor.
 */
#include "dialogs/AboutBox.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/AppContext.h"

namespace dovecart {

namespace {

constexpr int kWidth = 469;
constexpr int kHeight = 309;
constexpr int kEdge = 3;  // the window's own surface around the picture, for dragging

// The picture: a calm blue gradient with a row of parcels along its foot.
class AboutPicture : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0, QColor(48, 93, 184));
    sky.setColorAt(1, QColor(185, 200, 229));
    p.fillRect(rect(), sky);
    p.setPen(Qt::NoPen);
    const int size = 34;
    for (int i = 0; i < 7; ++i) {
      // Seven parcels 34 px wide with 26 px gaps: box i starts at x = 24 + 60i, so the last starts
      // at 384 and ends at 418, inside the 463 px picture, and every box's foot sits 28 px above
      // the bottom.
      const QRectF box(24 + i * (size + 26), height() - size - 28, size, size);
      p.setBrush(QColor(246, 222, 170));
      p.drawRect(box);
      p.setBrush(QColor(205, 170, 110));
      // The darker strip is 8 px wide, centred on the box and as tall as the box.
      p.drawRect(QRectF(box.center().x() - 4, box.top(), 8, box.height()));
    }
  }
};

// Plain text keeps the product or version text from being read as rich text, and the transparent
// background lets the gradient show through.
QLabel* PictureLabel(const QString& text, int pointSize, bool bold) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet("QLabel { color: white; background: transparent; }");
  QFont font = label->font();
  font.setPointSize(pointSize);
  font.setBold(bold);
  label->setFont(font);
  return label;
}

}  // namespace

TfrmAbout::TfrmAbout(const QString& versionText, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), versionText_(versionText) {
  setObjectName("frmAbout");
  setWindowTitle("关于");
  setFixedSize(kWidth, kHeight);
  setModal(true);

  Picture = new AboutPicture(this);
  Picture->setObjectName("Image2");
  // The picture is 463 by 303 at (3,3), so only this 3 px frame is left for presses that start a
  // drag.
  Picture->setGeometry(kEdge, kEdge, kWidth - 2 * kEdge, kHeight - 2 * kEdge);
  Picture->installEventFilter(this);

  auto* column = new QVBoxLayout(Picture);
  // The 80 px bottom margin keeps the labels above the parcel row, whose tops are 62 px (28 + 34)
  // above the bottom.
  column->setContentsMargins(28, 36, 28, 80);
  QLabel* title = PictureLabel(kProductName, 18, true);
  title->setObjectName("Label1");
  column->addWidget(title);
  QLabel* line = PictureLabel("淘宝批量发货 · 买卖订单关联 · 物流单号同步", 10, false);
  line->setObjectName("Label2");
  column->addWidget(line);
  column->addStretch(1);
  Version = PictureLabel(QString(), 10, false);
  Version->setObjectName("_Version");
  column->addWidget(Version);
  // A click on any text closes the box as a click on the picture does.
  for (QLabel* label : {title, line, Version}) label->installEventFilter(this);
}

void TfrmAbout::showEvent(QShowEvent* event) {
  Version->setText("版本：" + versionText_);
  QDialog::showEvent(event);
}

void TfrmAbout::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_W && (event->modifiers() & Qt::ControlModifier)) {
    accept();
    return;
  }
  // Only a click on the picture or Ctrl+W closes the box, not Escape.
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

// Returning true ends the press here, so a click on the picture or a label closes the box and
// never reaches mousePressEvent as the start of a drag; other buttons and events go on as usual.
bool TfrmAbout::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    accept();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmAbout::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragging_ = true;
    // The cursor's offset from the frame's top-left corner is kept so that the window does not
    // jump. A press at (500,300) on a frame at (400,250) gives (100,50), and a move to (520,310)
    // places the window at (420,260).
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
  }
  QDialog::mousePressEvent(event);
}

void TfrmAbout::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - dragOffset_);
  } else {
    // A move without the left button held ends the drag, so a later move cannot carry the window
    // on its own.
    dragging_ = false;
  }
  QDialog::mouseMoveEvent(event);
}

}  // namespace dovecart
