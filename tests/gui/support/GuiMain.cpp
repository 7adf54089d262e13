// The main of every window test: the application object exists for the whole run, created the
// way the program creates it (the embedded browsers need their process prepared first).

#include <gtest/gtest.h>

#include <QApplication>

#include "web/Browser.h"

int main(int argc, char** argv) {
  dovecart::Browser::PrepareProcess();
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
