// The catdeck program with its port opened on the path given as the first argument, for tests
// that need the whole program as a process. Prints the status line once the window is shown.

#include "ui/app.hpp"
#include "ui/my_form1.hpp"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const QString port = QString::fromLocal8Bit(argv[1]);
  return catdeck::runCatdeck(argc, argv, [&port](catdeck::MyForm1& form) {
    form.comboBox1->setEditText(port);
    form.btnOpenComPort->click();
    std::printf("%s\n", form.textBox1->toPlainText().toLocal8Bit().constData());
    std::fflush(stdout);
  });
}
