/*
 * Draws the main window's row icons in code instead of loading image files. Draw renders a
 * painting function once per size in kSizes into the same QIcon. Each painting function gives
 * every shape as a fraction of the side length, so one function serves both sizes.
 */
#include "ui/ImageList.h"

#include <QPainter>
#include <QPixmap>

namespace dovecart {
namespace {

constexpr int kSizes[] = {16, 32};

// Each pixmap starts transparent and the pen is switched off, so only the filled shapes show. For
// size 16, Parcel's body rectangle is about 1.92,4.0 and 12.16 by 9.92 pixels.
QIcon Draw(void (*paint)(QPainter&, qreal)) {
  QIcon icon;
  for (int size : kSizes) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    paint(p, size);
    icon.addPixmap(pixmap);
  }
  return icon;
}

void Parcel(QPainter& p, qreal s) {
  p.setBrush(QColor(205, 160, 95));
  p.drawRect(QRectF(s * 0.12, s * 0.25, s * 0.76, s * 0.62));
  p.setBrush(QColor(246, 222, 170));
  p.drawRect(QRectF(s * 0.12, s * 0.13, s * 0.76, s * 0.16));
  p.setBrush(QColor(48, 93, 184));
  p.drawRect(QRectF(s * 0.44, s * 0.13, s * 0.12, s * 0.74));
}

void Person(QPainter& p, qreal s) {
  p.setBrush(QColor(48, 93, 184));
  p.drawEllipse(QRectF(s * 0.3, s * 0.08, s * 0.4, s * 0.4));
  p.drawRoundedRect(QRectF(s * 0.12, s * 0.52, s * 0.76, s * 0.4), s * 0.18, s * 0.18);
  p.setBrush(QColor(255, 140, 0));
  p.drawRect(QRectF(s * 0.62, s * 0.62, s * 0.3, s * 0.3));
}

}  // namespace

QIcon MainImage(ImageIndex index) {
  switch (index) {
    case ImageIndex::Courier:
      return Draw(Parcel);
    case ImageIndex::Account:
      return Draw(Person);
  }
  // Reached only for a value outside the enum; it gives an empty icon.
  return {};
}

}  // namespace dovecart
