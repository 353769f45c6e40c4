#ifdef CATDECK_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;  // window tests drive real widgets
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;  // Qt's serial port and processes need an event loop
#endif

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The offscreen platform for widgets is set by the test registration.
int main(int argc, char** argv) {
  TestApplication app(argc, argv);
  // Settings go to a folder of this run's own, never to the user's.
  const QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
