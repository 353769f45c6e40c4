#include "ui/my_form1.hpp"

#include "ui/push_buttons.hpp"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

namespace catdeck {
namespace {

constexpr int kMenuHeight = 24;
constexpr QSize kClientSize{834, 361};
// The window's outer size is 300 x 300 to 850 x 400 with a 16 x 39 frame; Qt limits the client
// area.
constexpr QSize kMinClientSize{300 - 16, 300 - 39};
constexpr QSize kMaxClientSize{850 - 16, 400 - 39};

const QColor kLightSteelBlue(176, 196, 222);
const QColor kKhaki(240, 230, 140);
const char* const kDesignFontFamily = "Microsoft Sans Serif";

// The radio's strip, in design units below the controls.
constexpr int kStripHeight = 70;
// The readout's choices, kept between runs.
const char* const kShowRadioKey = "radio/show";
const char* const kModelKey = "radio/model";

const QStringList kBaudRates = {"4800", "9600", "19200", "38400", "115200"};

// The About text is fixed as it stands, "version 1.3 beta" included: it is not the program's
// version (that is in catdeck/version.hpp, which --version prints) and is not to be updated.
const QStringList kAboutLines = {
    "Program for controlling FT857 and FT817 via CAT interface",
    "",
    "",
    "version 1.3 beta",
    "",
    "Written by the catdeck authors",
    "",
    "Comments on:",
    "the project's issue tracker",
};

// The icon is a PNG, and is read as one: left to guess, Qt would load every image format plugin
// to ask whether it knows the file.
QIcon programIcon() {
  QImageReader reader(":/catdeck/catdeck.png", "png");
  reader.setAutoDetectImageFormat(false);
  return QIcon(QPixmap::fromImage(reader.read()));
}

QFont designFont(int points) {
  QFont font(kDesignFontFamily, points);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

QSettings settings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, "catdeck", "catdeck");
}

}  // namespace

QSizeF MyForm1::applicationCell() {
  // The width of a cell is the mean advance of the Latin letters.
  const QFontMetricsF metrics(QApplication::font());
  const QString letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const double width = metrics.horizontalAdvance(letters) / static_cast<double>(letters.size());
  return {width, metrics.height()};
}

MyForm1::MyForm1(std::unique_ptr<SerialPort> port, QSizeF cell, QWidget* parent)
    : QMainWindow(parent),
      cell_(cell.isEmpty() ? applicationCell() : cell),
      link_(std::move(port)) {
  InitializeComponent();
  InitializeRadioStrip();
  findPorts();
}

MyForm1::~MyForm1() = default;

int MyForm1::sx(int x) const {
  return static_cast<int>(std::lround(x * cell_.width() / kDesignCell.width()));
}

int MyForm1::sy(int y) const {
  return static_cast<int>(std::lround(y * cell_.height() / kDesignCell.height()));
}

void MyForm1::place(QWidget* control, const char* name, int x, int y, int w, int h) {
  control->setObjectName(name);
  // The canvas starts below the menu bar; positions are given in client coordinates.
  control->setGeometry(sx(x), sy(y) - sy(kMenuHeight), sx(w), sy(h));
}

void MyForm1::InitializeComponent() {
  setWindowTitle("Ostrand - Varnex");
  setWindowIcon(programIcon());
  QPalette windowPalette = palette();
  windowPalette.setColor(QPalette::Window, kLightSteelBlue);
  setPalette(windowPalette);

  // Menu bar across the top of the client area.
  menuStrip1 = new QMenuBar(this);
  menuStrip1->setObjectName("menuStrip1");
  menuStrip1->setNativeMenuBar(false);  // it belongs to the window, also under a global menu
  menuStrip1->setFixedHeight(sy(kMenuHeight));
  fileToolStripMenuItem = menuStrip1->addMenu("File");
  fileToolStripMenuItem->setObjectName("fileToolStripMenuItem");
  exitToolStripMenuItem = fileToolStripMenuItem->addAction("Exit");
  exitToolStripMenuItem->setObjectName("exitToolStripMenuItem");
  aboutToolStripMenuItem = menuStrip1->addAction("About");
  aboutToolStripMenuItem->setObjectName("aboutToolStripMenuItem");
  viewToolStripMenuItem = menuStrip1->addMenu("&View");
  viewToolStripMenuItem->setObjectName("viewToolStripMenuItem");
  showRadioToolStripMenuItem = viewToolStripMenuItem->addAction("Show radio");
  showRadioToolStripMenuItem->setObjectName("showRadioToolStripMenuItem");
  showRadioToolStripMenuItem->setCheckable(true);
  modelToolStripMenuItem = viewToolStripMenuItem->addMenu("Model");
  modelToolStripMenuItem->setObjectName("modelToolStripMenuItem");
  auto* models = new QActionGroup(this);
  for (const ModelInfo& info : kModels) {
    QAction* model = modelToolStripMenuItem->addAction(QString::fromUtf8(info.name));
    model->setObjectName(QString("ft%1ToolStripMenuItem").arg(QString::fromUtf8(info.number)));
    model->setCheckable(true);
    model->setData(static_cast<int>(info.model));
    models->addAction(model);
    modelToolStripMenuItems.push_back(model);
  }
  setMenuBar(menuStrip1);

  // The controls sit on a fixed canvas; the scroll area shows scroll bars when the client area
  // is smaller than the canvas.
  scrollArea = new QScrollArea(this);
  scrollArea->setObjectName("scrollArea");
  scrollArea->setFrameShape(QFrame::NoFrame);
  scrollArea->setWidgetResizable(false);
  scrollArea->setFocusPolicy(Qt::NoFocus);
  canvas = new QWidget;
  canvas->setObjectName("canvas");
  canvas->setFixedSize(sx(kClientSize.width()), sy(kClientSize.height()) - sy(kMenuHeight));
  canvas->setAutoFillBackground(true);
  scrollArea->setWidget(canvas);
  scrollArea->viewport()->setAutoFillBackground(true);
  setCentralWidget(scrollArea);

  auto label = [this](const char* name, const char* text, int x, int y, int w, int h) {
    auto* l = new QLabel(text, canvas);
    place(l, name, x, y, w, h);
    return l;
  };
  auto* pushButtons = new PushButtons(this);
  auto button = [this, pushButtons](const char* name, const char* text, int x, int y, int w,
                                    int h) {
    auto* b = new QPushButton(text, canvas);
    place(b, name, x, y, w, h);
    b->setAutoDefault(false);
    pushButtons->install(b);
    return b;
  };
  // Drop-down boxes take typed text as well as a picked item; typing adds no item.
  auto comboBox = [this](const char* name, int x, int y, int w, int h) {
    auto* c = new QComboBox(canvas);
    place(c, name, x, y, w, h);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    // What is typed is what Open uses: no completion, which would also change the case.
    c->setCompleter(nullptr);
    return c;
  };

  lblRigName = label("lblRigName", "FT-857 / FT-817", 330, 33, 158, 25);
  lblRigName->setFont(designFont(15));
  label1 = label("label1", "Frequency:", 27, 90, 60, 13);

  txtRigFreq = new QLineEdit("145725", canvas);
  place(txtRigFreq, "txtRigFreq", 30, 106, 200, 23);
  txtRigFreq->setFont(designFont(10));

  radioBtnRigkHz = new QRadioButton("kHz", canvas);
  place(radioBtnRigkHz, "radioBtnRigkHz", 236, 102, 44, 17);
  radioBtnRigkHz->setChecked(true);
  radioBtnRigHz = new QRadioButton("Hz", canvas);
  place(radioBtnRigHz, "radioBtnRigHz", 236, 119, 38, 17);

  btnRigSetFreq = button("btnRigSetFreq", "Set", 288, 102, 80, 30);
  QPalette khaki = btnRigSetFreq->palette();
  khaki.setColor(QPalette::Button, kKhaki);
  btnRigSetFreq->setPalette(khaki);

  label2 = label("label2", "Mode:", 27, 187, 37, 13);
  btnRigModeFm = button("btnRigModeFm", "FM", 30, 203, 80, 30);
  btnRigModeCw = button("btnRigModeCw", "CW", 116, 203, 80, 30);
  btnRigModeDig = button("btnRigModeDig", "DIG", 202, 203, 80, 30);
  btnRigModeUsb = button("btnRigModeUsb", "USB", 288, 203, 80, 30);
  btnRigModeLsb = button("btnRigModeLsb", "LSB", 374, 203, 80, 30);
  btnRigVfoAB = button("btnRigVfoAB", "VFO A/B", 30, 293, 80, 30);
  btnRigSplitOn = button("btnRigSplitOn", "Split ON", 116, 293, 80, 30);
  btnRigSplitOff = button("btnRigSplitOff", "Split OFF", 202, 293, 80, 30);
  btnRigLock = button("btnRigLock", "Lock", 404, 283, 50, 20);
  btnRigUnlock = button("btnRigUnlock", "Unlock", 404, 303, 50, 20);

  label6 = label("label6", "CAT settings:", 635, 186, 92, 17);
  label6->setFont(designFont(10));
  label3 = label("label3", "COM port:", 548, 220, 55, 13);

  comboBox1 = comboBox("comboBox1", 608, 217, 80, 21);

  btnOpenComPort = button("btnOpenComPort", "Open", 717, 214, 70, 25);
  label5 = label("label5", "Baud rate:", 548, 257, 56, 13);

  comboBoxBaudRate = comboBox("comboBoxBaudRate", 608, 254, 80, 21);
  comboBoxBaudRate->addItems(kBaudRates);
  comboBoxBaudRate->setCurrentText(QString::number(kDefaultBaudRate));

  btnCloseComPort = button("btnCloseComPort", "Close", 717, 250, 70, 25);
  lblComStatus = label("lblComStatus", "COM status:", 548, 287, 65, 13);

  textBox1 = new QPlainTextEdit(canvas);
  place(textBox1, "textBox1", 549, 303, 212, 20);
  textBox1->setTabChangesFocus(true);
  textBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  textBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  progressBar1 = new QProgressBar(canvas);
  place(progressBar1, "progressBar1", 767, 303, 20, 20);
  progressBar1->setRange(0, 100);
  progressBar1->setValue(0);
  progressBar1->setTextVisible(false);

  // Labels size themselves to their text.
  for (QLabel* l : {lblRigName, label1, label2, label6, label3, label5, lblComStatus})
    l->adjustSize();

  // Keyboard focus moves in the order of the design's tab indices.
  const std::vector<std::pair<int, QWidget*>> tabOrder = {
      {21, comboBox1},      {22, btnOpenComPort}, {25, btnCloseComPort}, {28, btnRigModeCw},
      {30, btnRigModeUsb},  {31, btnRigModeLsb},  {32, btnRigModeFm},    {33, btnRigModeDig},
      {34, txtRigFreq},     {35, btnRigSetFreq},  {37, textBox1},        {41, comboBoxBaudRate},
      {45, btnRigLock},     {46, btnRigUnlock},   {47, btnRigVfoAB},     {48, btnRigSplitOn},
      {49, btnRigSplitOff}, {50, radioBtnRigkHz}, {52, radioBtnRigHz},
  };
  for (std::size_t i = 1; i < tabOrder.size(); ++i)
    setTabOrder(tabOrder[i - 1].second, tabOrder[i].second);
  comboBox1->setFocus();

  resize(sx(kClientSize.width()), sy(kClientSize.height()));
  setMinimumSize(sx(kMinClientSize.width()), sy(kMinClientSize.height()));
  setMaximumSize(sx(kMaxClientSize.width()), sy(kMaxClientSize.height()));

  connect(btnOpenComPort, &QPushButton::clicked, this, &MyForm1::btnOpenComPort_Click);
  connect(btnCloseComPort, &QPushButton::clicked, this, &MyForm1::btnCloseComPort_Click);
  connect(btnRigModeLsb, &QPushButton::clicked, this, &MyForm1::btnRigModeLsb_Click);
  connect(btnRigModeUsb, &QPushButton::clicked, this, &MyForm1::btnRigModeUsb_Click);
  connect(btnRigModeCw, &QPushButton::clicked, this, &MyForm1::btnRigModeCw_Click);
  connect(btnRigModeFm, &QPushButton::clicked, this, &MyForm1::btnRigModeFm_Click);
  connect(btnRigModeDig, &QPushButton::clicked, this, &MyForm1::btnRigModeDig_Click);
  connect(btnRigLock, &QPushButton::clicked, this, &MyForm1::btnRigLock_Click);
  connect(btnRigUnlock, &QPushButton::clicked, this, &MyForm1::btnRigUnlock_Click);
  connect(btnRigVfoAB, &QPushButton::clicked, this, &MyForm1::btnRigVfoAB_Click);
  connect(btnRigSplitOn, &QPushButton::clicked, this, &MyForm1::btnRigSplitOn_Click);
  connect(btnRigSplitOff, &QPushButton::clicked, this, &MyForm1::btnRigSplitOff_Click);
  connect(btnRigSetFreq, &QPushButton::clicked, this, &MyForm1::btnRigSetFreq_Click);
  // Enter in the frequency box sets the frequency, as the Set button does.
  connect(txtRigFreq, &QLineEdit::returnPressed, this, &MyForm1::btnRigSetFreq_Click);
  connect(aboutToolStripMenuItem, &QAction::triggered, this,
          &MyForm1::aboutToolStripMenuItem_Click);
  connect(exitToolStripMenuItem, &QAction::triggered, this, &MyForm1::exitToolStripMenuItem_Click);
}

void MyForm1::InitializeRadioStrip() {
  // The strip is a canvas of its own, placed below the controls' canvas area when shown.
  radioStrip = new QWidget(canvas);
  radioStrip->setObjectName("radioStrip");
  radioStrip->setGeometry(0, sy(kClientSize.height()) - sy(kMenuHeight), sx(kClientSize.width()),
                          sy(kStripHeight));
  // Positions inside the strip are client coordinates of the design, as for the controls.
  auto stripPlace = [this](QWidget* control, const char* name, int x, int y, int w, int h) {
    control->setObjectName(name);
    control->setGeometry(sx(x), sy(y) - sy(kClientSize.height()), sx(w), sy(h));
  };
  auto value = [&](QLabel*& label, const char* name, const char* accessible, int x, int y, int w,
                   int h) {
    label = new QLabel(radioStrip);
    stripPlace(label, name, x, y, w, h);
    label->setAccessibleName(accessible);
  };
  value(lblRadioFrequency, "lblRadioFrequency", "Frequency", 27, 368, 250, 40);
  lblRadioFrequency->setFont(designFont(22));
  value(lblRadioMode, "lblRadioMode", "Mode", 288, 372, 80, 17);
  value(lblRadioVfo, "lblRadioVfo", "VFO", 288, 392, 80, 17);
  value(lblRadioSplit, "lblRadioSplit", "Split", 374, 372, 80, 17);
  value(lblRadioTx, "lblRadioTx", "Receive or transmit", 374, 392, 80, 17);
  for (QLabel* l : {lblRadioMode, lblRadioVfo, lblRadioSplit, lblRadioTx})
    l->setFont(designFont(10));
  progressBarRadioMeter = new QProgressBar(radioStrip);
  stripPlace(progressBarRadioMeter, "progressBarRadioMeter", 548, 372, 239, 20);
  progressBarRadioMeter->setRange(0, 15);
  progressBarRadioMeter->setFocusPolicy(Qt::NoFocus);
  value(lblRadioStatus, "lblRadioStatus", "Radio", 548, 396, 239, 17);
  radioStrip->hide();

  QSettings kept = settings();
  const auto model = parse_model(kept.value(kModelKey).toString().toStdString());
  const auto row = static_cast<std::size_t>(model.value_or(kDefaultModel));
  modelToolStripMenuItems[row]->setChecked(true);
  showRadioToolStripMenuItem->setChecked(kept.value(kShowRadioKey, false).toBool());
  showRadio(nullptr);
  fitWindow();

  pollTimer_.setSingleShot(true);
  pollTimer_.setTimerType(Qt::PreciseTimer);
  connect(&pollTimer_, &QTimer::timeout, this, &MyForm1::pollRadio);
  connect(showRadioToolStripMenuItem, &QAction::triggered, this,
          &MyForm1::showRadioToolStripMenuItem_Click);
  for (QAction* entry : modelToolStripMenuItems)
    connect(entry, &QAction::triggered, this, &MyForm1::modelToolStripMenuItem_Click);
}

// The window's size with or without the strip; without it, exactly the design's.
void MyForm1::fitWindow() {
  const bool shown = showRadioToolStripMenuItem->isChecked();
  const int strip = shown ? sy(kClientSize.height() + kStripHeight) - sy(kClientSize.height()) : 0;
  radioStrip->setVisible(shown);
  canvas->setFixedSize(sx(kClientSize.width()), sy(kClientSize.height()) - sy(kMenuHeight) + strip);
  setMaximumSize(sx(kMaxClientSize.width()), sy(kMaxClientSize.height()) + strip);
  resize(sx(kClientSize.width()), sy(kClientSize.height()) + strip);
}

RadioModel MyForm1::radioModel() const {
  // The entries are one exclusive group, one of them checked from the start.
  const QAction* checked = modelToolStripMenuItems.front()->actionGroup()->checkedAction();
  return static_cast<RadioModel>(checked->data().toInt());
}

void MyForm1::followPort() {
  if (!showRadioToolStripMenuItem->isChecked() || !link_.isOpen()) {
    pollTimer_.stop();
    readout_.reset();
    showRadio(nullptr);
    return;
  }
  if (readout_) return;
  readout_ = std::make_unique<RadioReadout>(link_, radioModel(), link_.baudRate());
  pollTimer_.start(0);
}

void MyForm1::pollRadio() {
  if (!readout_) return;
  const auto next = readout_->step(ReadoutClock::now());
  showRadio(&readout_->state());
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - ReadoutClock::now());
  pollTimer_.start(static_cast<int>(std::max<long long>(wait.count(), 0)));
}

// What the radio said; null while nothing is polled.
void MyForm1::showRadio(const RadioReading* state) {
  const ReadoutTexts texts = readout_texts(state);
  auto show = [](QLabel* label, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    if (label->text() != shown) label->setText(shown);
  };
  radioStrip->setEnabled(texts.answering);
  show(lblRadioStatus, texts.status);
  show(lblRadioFrequency, texts.frequency);
  show(lblRadioMode, texts.mode);
  show(lblRadioVfo, texts.vfo);
  show(lblRadioSplit, texts.split);
  show(lblRadioTx, texts.tx);
  progressBarRadioMeter->setAccessibleName(QString::fromStdString(texts.meterName));
  progressBarRadioMeter->setValue(texts.meterValue);
  progressBarRadioMeter->setFormat(QString::fromStdString(texts.meter));
}

void MyForm1::showRadioToolStripMenuItem_Click() {
  settings().setValue(kShowRadioKey, showRadioToolStripMenuItem->isChecked());
  fitWindow();
  followPort();
}

void MyForm1::modelToolStripMenuItem_Click() {
  settings().setValue(kModelKey, QString::fromUtf8(model_info(radioModel()).number));
  readout_.reset();  // the addresses it reads have changed
  followPort();
}

void MyForm1::findPorts() {
  for (const std::string& name : link_.listPorts())
    comboBox1->addItem(QString::fromStdString(name));
  comboBox1->setCurrentIndex(-1);
  comboBox1->setEditText(QString());
}

void MyForm1::showOutcome(const Outcome& outcome) {
  if (outcome.status) {
    textBox1->setPlainText(QString::fromStdString(*outcome.status));
    // Where the line stands for a longer text, the whole of it is one hover away.
    textBox1->setToolTip(QString::fromStdString(outcome.detail));
  }
  if (outcome.indicator) progressBar1->setValue(*outcome.indicator);
}

void MyForm1::commandSent(const Outcome& outcome, std::uint8_t opcode) {
  if (readout_ && !outcome.status) readout_->commandSent(opcode, ReadoutClock::now());
}

void MyForm1::sendCommand(RigCommand command) {
  const CatFrame frame = frame_for(command);
  const Outcome outcome = link_.send(frame);
  showOutcome(outcome);
  commandSent(outcome, frame.opcode());
}

void MyForm1::btnOpenComPort_Click() {
  showOutcome(link_.open(comboBox1->currentText().toStdString(),
                         comboBoxBaudRate->currentText().toStdString()));
  followPort();
}

void MyForm1::btnCloseComPort_Click() {
  showOutcome(link_.close());
  followPort();
}
void MyForm1::btnRigModeLsb_Click() { sendCommand(RigCommand::ModeLsb); }
void MyForm1::btnRigModeUsb_Click() { sendCommand(RigCommand::ModeUsb); }
void MyForm1::btnRigModeCw_Click() { sendCommand(RigCommand::ModeCw); }
void MyForm1::btnRigModeFm_Click() { sendCommand(RigCommand::ModeFm); }
void MyForm1::btnRigModeDig_Click() { sendCommand(RigCommand::ModeDig); }
void MyForm1::btnRigLock_Click() { sendCommand(RigCommand::LockOn); }
void MyForm1::btnRigUnlock_Click() { sendCommand(RigCommand::LockOff); }
void MyForm1::btnRigVfoAB_Click() { sendCommand(RigCommand::ToggleVfo); }
void MyForm1::btnRigSplitOn_Click() { sendCommand(RigCommand::SplitOn); }
void MyForm1::btnRigSplitOff_Click() { sendCommand(RigCommand::SplitOff); }

void MyForm1::btnRigSetFreq_Click() {
  const FrequencyUnit unit = radioBtnRigkHz->isChecked() ? FrequencyUnit::kHz : FrequencyUnit::Hz;
  const Outcome outcome = link_.sendFrequency(txtRigFreq->text().toStdString(), unit);
  showOutcome(outcome);
  commandSent(outcome, kOpSetFrequency);
}

void MyForm1::aboutToolStripMenuItem_Click() {
  QMessageBox box(QMessageBox::NoIcon, "About", kAboutLines.join('\n'), QMessageBox::Ok, this);
  box.setObjectName("aboutBox");
  box.exec();
}

void MyForm1::exitToolStripMenuItem_Click() { close(); }

}  // namespace catdeck
