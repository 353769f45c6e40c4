// The floor for the window's start and memory: the same controls, written as plain Qt with
// nothing done about start-up time or memory. Same widget kinds, texts, places and menu, in a
// main window with a scroll area; no icon, colours, fonts, port list, tab order or signals.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle("Ostrand - Varnex");
  QMenu* file = window.menuBar()->addMenu("File");
  file->addAction("Exit", &window, &QWidget::close);
  window.menuBar()->addAction("About");

  auto* scroll = new QScrollArea;
  auto* canvas = new QWidget;
  canvas->setFixedSize(834, 337);
  scroll->setWidget(canvas);
  window.setCentralWidget(scroll);

  // Client coordinates of the design, less the menu bar's 24 pixels.
  auto at = [canvas](QWidget* w, int x, int y, int width, int height) {
    w->setParent(canvas);
    w->setGeometry(x, y - 24, width, height);
  };
  auto label = [&](const char* text, int x, int y, int width, int height) {
    at(new QLabel(text), x, y, width, height);
  };
  auto button = [&](const char* text, int x, int y, int width, int height) {
    at(new QPushButton(text), x, y, width, height);
  };
  label("FT-857 / FT-817", 330, 33, 158, 25);
  label("Frequency:", 27, 90, 60, 13);
  at(new QLineEdit("145725"), 30, 106, 200, 23);
  auto* kHz = new QRadioButton("kHz");
  kHz->setChecked(true);
  at(kHz, 236, 102, 44, 17);
  at(new QRadioButton("Hz"), 236, 119, 38, 17);
  button("Set", 288, 102, 80, 30);
  label("Mode:", 27, 187, 37, 13);
  button("FM", 30, 203, 80, 30);
  button("CW", 116, 203, 80, 30);
  button("DIG", 202, 203, 80, 30);
  button("USB", 288, 203, 80, 30);
  button("LSB", 374, 203, 80, 30);
  button("VFO A/B", 30, 293, 80, 30);
  button("Split ON", 116, 293, 80, 30);
  button("Split OFF", 202, 293, 80, 30);
  button("Lock", 404, 283, 50, 20);
  button("Unlock", 404, 303, 50, 20);
  label("CAT settings:", 635, 186, 92, 17);
  label("COM port:", 548, 220, 55, 13);
  auto* ports = new QComboBox;
  ports->setEditable(true);
  at(ports, 608, 217, 80, 21);
  button("Open", 717, 214, 70, 25);
  label("Baud rate:", 548, 257, 56, 13);
  auto* rates = new QComboBox;
  rates->setEditable(true);
  rates->addItems({"4800", "9600", "19200", "38400", "115200"});
  at(rates, 608, 254, 80, 21);
  button("Close", 717, 250, 70, 25);
  label("COM status:", 548, 287, 65, 13);
  at(new QPlainTextEdit, 549, 303, 212, 20);
  auto* lamp = new QProgressBar;
  lamp->setTextVisible(false);
  at(lamp, 767, 303, 20, 20);

  window.resize(834, 361);
  window.show();
  return app.exec();
}
