#include "ui/app.hpp"

#include "catdeck/version.hpp"
#include "serial/qt_serial_port.hpp"
#include "serial/stop_signals.hpp"
#include "ui/display.hpp"
#include "ui/my_form1.hpp"

#include <QApplication>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace catdeck {

int runCatdeck(int argc, char** argv, const std::function<void(MyForm1&)>& shown) {
  std::string reason;
  if (!displayAvailable(&reason)) {
    std::fprintf(stderr, "catdeck: %s\n", reason.c_str());
    return 1;
  }

  // Command-line arguments are accepted and otherwise ignored.
  QApplication app(argc, argv);
  QApplication::setApplicationName("catdeck");
  QApplication::setApplicationVersion(CATDECK_VERSION);
  QApplication::setDesktopFileName("catdeck");
  // The menu bar is the window's own. Asking the desktop for a global menu would also connect to
  // the session bus, or try to start one, before the window is shown.
  QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
  // A stop signal ends the event loop, so that the window is released, and with it the port and
  // its lock file, before the program ends by that signal.
  const int stopSignals = catch_stop_signals();
  QSocketNotifier stopNotifier(stopSignals, QSocketNotifier::Read);
  QObject::connect(&stopNotifier, &QSocketNotifier::activated, [stopSignals] {
    char byte = 0;
    while (::read(stopSignals, &byte, 1) == 1) {
    }
    QCoreApplication::exit();
  });

  int status = 1;
  try {
    // The window owns the port; leaving this scope, also by an error, closes an open port.
    MyForm1 form(std::make_unique<QtSerialPort>());
    QApplication::setWindowIcon(form.windowIcon());  // the About box shows it too
    form.show();
    if (shown) shown(form);
    status = QApplication::exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "catdeck: %s\n", e.what());
  }
  if (const int signal = caught_stop_signal()) end_by_signal(signal);
  return status;
}

}  // namespace catdeck
