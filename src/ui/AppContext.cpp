/*
 * Defines the application title that captions and messages share.
 */
#include "ui/AppContext.h"

namespace dovecart {

const QString kProductName = QStringLiteral("Quorvex淘宝批量发货助手");

}  // namespace dovecart
