// A second floor for a click: the least a Qt Widgets program does for one, a plain window with
// a single push button where catdeck has its USB button, writing the frame on `clicked` and
// waiting for it to leave. Usage: qt_click PORT HEX HEX HEX HEX HEX
#include "cat_line.h"

#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: qt_click PORT HEX HEX HEX HEX HEX\n");
    return 2;
  }
  std::array<unsigned char, 5> frame{};
  for (std::size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<unsigned char>(std::strtoul(argv[2 + i], nullptr, 16));
  const int fd = open_cat_line(argv[1]);
  if (fd < 0) return 1;

  QApplication app(argc, argv);
  QWidget window;
  window.resize(834, 361);
  auto* usb = new QPushButton("USB", &window);
  usb->setGeometry(288, 203, 80, 30);  // the design's place, with no menu bar above it
  QObject::connect(usb, &QPushButton::clicked, [&] {
    if (::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()))
      QCoreApplication::exit(1);
    ::tcdrain(fd);
  });
  window.show();
  return QApplication::exec();
}
