#pragma once

#include "serial/serial_link.hpp"

#include <QMainWindow>
#include <QSizeF>

#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollArea;

namespace catdeck {

// The control panel: every control as a member, each click bound to a flow of the serial link,
// whose outcome lands on the status line and the connection lamp. The window owns the link, and
// with it the port; releasing the window closes an open port.
class MyForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // The layout is designed for a 6 x 13 pixel character cell and scaled to `cell`; an empty
  // cell means that of the application font.
  explicit MyForm1(std::unique_ptr<SerialPort> port, QSizeF cell = {}, QWidget* parent = nullptr);
  ~MyForm1() override;

  static constexpr QSizeF kDesignCell{6, 13};
  static QSizeF applicationCell();

  // Menu.
  QMenuBar* menuStrip1 = nullptr;
  QMenu* fileToolStripMenuItem = nullptr;
  QAction* exitToolStripMenuItem = nullptr;
  QAction* aboutToolStripMenuItem = nullptr;

  // Rig controls.
  QLabel* lblRigName = nullptr;
  QLabel* label1 = nullptr;
  QLineEdit* txtRigFreq = nullptr;
  QRadioButton* radioBtnRigkHz = nullptr;
  QRadioButton* radioBtnRigHz = nullptr;
  QPushButton* btnRigSetFreq = nullptr;
  QLabel* label2 = nullptr;
  QPushButton* btnRigModeFm = nullptr;
  QPushButton* btnRigModeCw = nullptr;
  QPushButton* btnRigModeDig = nullptr;
  QPushButton* btnRigModeUsb = nullptr;
  QPushButton* btnRigModeLsb = nullptr;
  QPushButton* btnRigVfoAB = nullptr;
  QPushButton* btnRigSplitOn = nullptr;
  QPushButton* btnRigSplitOff = nullptr;
  QPushButton* btnRigLock = nullptr;
  QPushButton* btnRigUnlock = nullptr;

  // Serial port controls.
  QLabel* label6 = nullptr;
  QLabel* label3 = nullptr;
  QComboBox* comboBox1 = nullptr;
  QPushButton* btnOpenComPort = nullptr;
  QLabel* label5 = nullptr;
  QComboBox* comboBoxBaudRate = nullptr;
  QPushButton* btnCloseComPort = nullptr;
  QLabel* lblComStatus = nullptr;
  QPlainTextEdit* textBox1 = nullptr;
  QProgressBar* progressBar1 = nullptr;

  // The canvas that carries the controls, inside a scroll area.
  QScrollArea* scrollArea = nullptr;
  QWidget* canvas = nullptr;

 private slots:
  void btnOpenComPort_Click();
  void btnCloseComPort_Click();
  void btnRigModeLsb_Click();
  void btnRigModeUsb_Click();
  void btnRigModeCw_Click();
  void btnRigModeFm_Click();
  void btnRigModeDig_Click();
  void btnRigLock_Click();
  void btnRigUnlock_Click();
  void btnRigVfoAB_Click();
  void btnRigSplitOn_Click();
  void btnRigSplitOff_Click();
  void btnRigSetFreq_Click();
  void aboutToolStripMenuItem_Click();
  void exitToolStripMenuItem_Click();

 private:
  void InitializeComponent();
  void findPorts();
  void sendCommand(RigCommand command);
  void showOutcome(const Outcome& outcome);

  // Client coordinates and sizes of the design, scaled to the cell.
  int sx(int x) const;
  int sy(int y) const;
  void place(QWidget* control, const char* name, int x, int y, int w, int h);

  QSizeF cell_;
  SerialLink link_;
};

}  // namespace catdeck
