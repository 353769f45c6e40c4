#include "catdeck/version.hpp"
#include "serial/qt_serial_port.hpp"
#include "ui/display.hpp"
#include "ui/my_form1.hpp"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

int main(int argc, char** argv) {
  std::string reason;
  if (!catdeck::displayAvailable(&reason)) {
    std::fprintf(stderr, "catdeck: %s\n", reason.c_str());
    return 1;
  }

  // Command-line arguments are accepted and otherwise ignored.
  QApplication app(argc, argv);
  QApplication::setApplicationName("catdeck");
  QApplication::setApplicationVersion(CATDECK_VERSION);
  QApplication::setWindowIcon(QIcon(":/catdeck/catdeck.png"));
  QApplication::setDesktopFileName("catdeck");

  try {
    // The window owns the port; leaving this scope, also by an error, closes an open port.
    catdeck::MyForm1 form(std::make_unique<catdeck::QtSerialPort>());
    form.show();
    return app.exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "catdeck: %s\n", e.what());
    return 1;
  }
}
