#include <QCoreApplication>

#include <gtest/gtest.h>

// Qt's serial port needs an application object on the thread that uses it.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
