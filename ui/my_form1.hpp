#pragma once

#include "readout/radio_readout.hpp"
#include "serial/serial_link.hpp"

#include <QMainWindow>
#include <QSizeF>
#include <QTimer>

#include <memory>
#include <vector>

class QAction;
class QActionGroup;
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
//
// View > Show radio adds a strip below the controls with what the radio says (RadioReadout
// polls it over the same link while the port is open); it is off until the operator turns it
// on, and the choice and the model are kept in the settings.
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
  QMenu* viewToolStripMenuItem = nullptr;
  QAction* showRadioToolStripMenuItem = nullptr;
  QMenu* modelToolStripMenuItem = nullptr;
  // One checkable entry per row of kModels, in its order, named after the row's number:
  // ft857ToolStripMenuItem, ft897ToolStripMenuItem, ...
  std::vector<QAction*> modelToolStripMenuItems;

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

  // The radio's strip, shown below the controls while Show radio is on.
  QWidget* radioStrip = nullptr;
  QLabel* lblRadioFrequency = nullptr;
  QLabel* lblRadioMode = nullptr;
  QLabel* lblRadioVfo = nullptr;
  QLabel* lblRadioSplit = nullptr;
  QLabel* lblRadioTx = nullptr;
  QProgressBar* progressBarRadioMeter = nullptr;
  QLabel* lblRadioStatus = nullptr;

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
  void showRadioToolStripMenuItem_Click();
  void modelToolStripMenuItem_Click();
  void pollRadio();

 private:
  void InitializeComponent();
  void findPorts();
  void InitializeRadioStrip();
  void sendCommand(RigCommand command);
  void showOutcome(const Outcome& outcome);
  // After a frame that went out: the readout's next read waits for the radio to take it.
  void commandSent(const Outcome& outcome, std::uint8_t opcode);
  // Starts polling when the strip is shown and the port open, stops it otherwise.
  void followPort();
  void showRadio(const RadioReading* state);
  void fitWindow();
  RadioModel radioModel() const;

  // Client coordinates and sizes of the design, scaled to the cell.
  int sx(int x) const;
  int sy(int y) const;
  void place(QWidget* control, const char* name, int x, int y, int w, int h);

  QSizeF cell_;
  SerialLink link_;
  std::unique_ptr<RadioReadout> readout_;
  QTimer pollTimer_;
};

}  // namespace catdeck
