#pragma once

#include <QIcon>

namespace dovecart {

// The main window's small image list, drawn for this program so that no image file travels
// along. The first icon marks courier rows; the account icon marks account rows.
enum class ImageIndex {
  Courier = 0,  // a parcel
  Account = 1,  // a person with a shop tag
};

QIcon MainImage(ImageIndex index);

}  // namespace dovecart
