#include <QApplication>

#include <gtest/gtest.h>

// Window tests drive real widgets; the offscreen platform is set by the test registration.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
