// mkicon: writes the program's icon as PNG files for the desktop's icon theme:
// <folder>/<size>x<size>/apps/<name>.png for each size asked for.

#include <QDir>
#include <QImage>
#include <cstdio>
#include <cstdlib>

#include "app/AppIcon.h"

int main(int argc, char* argv[]) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: mkicon <folder> <name> <size>...\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const QString name = QString::fromLocal8Bit(argv[2]);
  for (int i = 3; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size <= 0) {
      std::fprintf(stderr, "mkicon: not a size: %s\n", argv[i]);
      return 2;
    }
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
    if (!QDir().mkpath(dir) ||
        !dovecart::DrawAppIcon(size).save(dir + "/" + name + ".png", "PNG")) {
      std::fprintf(stderr, "mkicon: cannot write %s\n", qPrintable(dir));
      return 1;
    }
  }
  return 0;
}
