#pragma once

#include <QIcon>
#include <QImage>

namespace dovecart {

// The program's icon: a parcel on a blue tile, drawn so that no image file has to travel along.
// The package's icon files are drawn by the same function (tools/mkicon).
QImage DrawAppIcon(int size);
// The icon at the sizes the window and the tray ask for.
QIcon AppIcon();

}  // namespace dovecart
