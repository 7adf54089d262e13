/*
 * Draws the application icon in code rather than loading a file: a rounded blue square holding a
 * pale box crossed by a vertical band. Each part is scaled from the requested size, and AppIcon
 * gathers the 16, 32 and 64 pixel renderings into one QIcon.
 */
#include "app/AppIcon.h"

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace dovecart {

QImage DrawAppIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(48, 93, 184));
  p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
  const qreal m = size * 0.22;
  // For size 32, the margin m is 7.04, giving a box about 17.9 wide and 16.5 high that starts
  // slightly below the margin.
  QRectF box(m, m * 1.2, size - 2 * m, size - 2.2 * m);
  p.setBrush(QColor(246, 222, 170));
  p.drawRect(box);
  p.setBrush(QColor(185, 200, 229));
  // The band is 12% of the icon wide, centred on the box, and spans its full height.
  p.drawRect(QRectF(box.center().x() - size * 0.06, box.top(), size * 0.12, box.height()));
  return image;
}

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 32, 64}) icon.addPixmap(QPixmap::fromImage(DrawAppIcon(size)));
  return icon;
}

}  // namespace dovecart
