#include "ui/my_form1.hpp"

#include "serial/fake_port.hpp"
#include "serial/port_list.hpp"
#include "serial/qt_serial_port.hpp"
#include "support/pty_pair.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace catdeck {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct ControlSpec {
  const char* name;
  const char* kind;  // Qt class
  const char* text;
  QRect geometry;  // client coordinates at the design cell; labels: position only
};

const ControlSpec kControls[] = {
    {"lblRigName", "QLabel", "FT-857 / FT-817", {330, 33, 158, 25}},
    {"label1", "QLabel", "Frequency:", {27, 90, 60, 13}},
    {"txtRigFreq", "QLineEdit", "145725", {30, 106, 200, 23}},
    {"radioBtnRigkHz", "QRadioButton", "kHz", {236, 102, 44, 17}},
    {"radioBtnRigHz", "QRadioButton", "Hz", {236, 119, 38, 17}},
    {"btnRigSetFreq", "QPushButton", "Set", {288, 102, 80, 30}},
    {"label2", "QLabel", "Mode:", {27, 187, 37, 13}},
    {"btnRigModeFm", "QPushButton", "FM", {30, 203, 80, 30}},
    {"btnRigModeCw", "QPushButton", "CW", {116, 203, 80, 30}},
    {"btnRigModeDig", "QPushButton", "DIG", {202, 203, 80, 30}},
    {"btnRigModeUsb", "QPushButton", "USB", {288, 203, 80, 30}},
    {"btnRigModeLsb", "QPushButton", "LSB", {374, 203, 80, 30}},
    {"btnRigVfoAB", "QPushButton", "VFO A/B", {30, 293, 80, 30}},
    {"btnRigSplitOn", "QPushButton", "Split ON", {116, 293, 80, 30}},
    {"btnRigSplitOff", "QPushButton", "Split OFF", {202, 293, 80, 30}},
    {"btnRigLock", "QPushButton", "Lock", {404, 283, 50, 20}},
    {"btnRigUnlock", "QPushButton", "Unlock", {404, 303, 50, 20}},
    {"label6", "QLabel", "CAT settings:", {635, 186, 92, 17}},
    {"label3", "QLabel", "COM port:", {548, 220, 55, 13}},
    {"comboBox1", "QComboBox", "", {608, 217, 80, 21}},
    {"btnOpenComPort", "QPushButton", "Open", {717, 214, 70, 25}},
    {"label5", "QLabel", "Baud rate:", {548, 257, 56, 13}},
    {"comboBoxBaudRate", "QComboBox", "4800", {608, 254, 80, 21}},
    {"btnCloseComPort", "QPushButton", "Close", {717, 250, 70, 25}},
    {"lblComStatus", "QLabel", "COM status:", {548, 287, 65, 13}},
    {"textBox1", "QPlainTextEdit", "", {549, 303, 212, 20}},
    {"progressBar1", "QProgressBar", "", {767, 303, 20, 20}},
};

QString textOf(QWidget* w) {
  if (auto* x = qobject_cast<QLabel*>(w)) return x->text();
  if (auto* x = qobject_cast<QAbstractButton*>(w)) return x->text();
  if (auto* x = qobject_cast<QLineEdit*>(w)) return x->text();
  if (auto* x = qobject_cast<QComboBox*>(w)) return x->currentText();
  if (auto* x = qobject_cast<QPlainTextEdit*>(w)) return x->toPlainText();
  return {};
}

class WindowTest : public ::testing::Test {
 protected:
  // A shown window, its layout in place.
  std::unique_ptr<MyForm1> makeFakeForm(QSizeF cell = MyForm1::kDesignCell) {
    auto form = std::make_unique<MyForm1>(std::make_unique<test::FakePort>(script, record), cell);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
  }

  test::FakePort::Script script;
  test::FakePort::Record record;
};

TEST_F(WindowTest, EveryControlAtItsPlaceWithItsText) {
  auto form = makeFakeForm();
  for (const auto& spec : kControls) {
    SCOPED_TRACE(spec.name);
    auto* w = form->findChild<QWidget*>(spec.name);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->metaObject()->className(), spec.kind);
    EXPECT_EQ(textOf(w), spec.text);
    EXPECT_EQ(w->mapTo(form.get(), QPoint(0, 0)), spec.geometry.topLeft());
    if (qobject_cast<QLabel*>(w)) {
      // Labels size themselves to their text.
      EXPECT_GE(w->width(), w->fontMetrics().horizontalAdvance(textOf(w)));
    } else {
      EXPECT_EQ(w->size(), spec.geometry.size());
    }
  }
  EXPECT_EQ(form->lblRigName->font().pointSize(), 15);
  EXPECT_EQ(form->label6->font().pointSize(), 10);
  EXPECT_EQ(form->txtRigFreq->font().pointSize(), 10);
  EXPECT_EQ(form->txtRigFreq->font().family(), form->lblRigName->font().family());
}

TEST_F(WindowTest, WindowMenuAndDefaults) {
  script.names = {"ttyUSB1", "ttyS0", "ttyACM0"};
  auto form = makeFakeForm();
  EXPECT_EQ(form->windowTitle(), "Ostrand - Varnex");
  EXPECT_EQ(form->size(), QSize(834, 361));
  EXPECT_EQ(form->minimumSize(), QSize(284, 261));
  EXPECT_EQ(form->maximumSize(), QSize(834, 361));
  EXPECT_EQ(form->palette().color(QPalette::Window), QColor(176, 196, 222));
  EXPECT_EQ(form->btnRigSetFreq->palette().color(QPalette::Button), QColor(240, 230, 140));
  EXPECT_EQ(form->windowIcon().actualSize(QSize(512, 512)), QSize(128, 128));

  EXPECT_EQ(form->menuBar(), form->menuStrip1);
  EXPECT_EQ(form->menuStrip1->geometry(), QRect(0, 0, 834, 24));
  const auto entries = form->menuStrip1->actions();
  ASSERT_EQ(entries.size(), 3);
  EXPECT_EQ(entries[0]->text(), "File");
  EXPECT_EQ(entries[0]->menu(), form->fileToolStripMenuItem);
  EXPECT_EQ(form->fileToolStripMenuItem->actions(), QList<QAction*>{form->exitToolStripMenuItem});
  EXPECT_EQ(form->exitToolStripMenuItem->text(), "Exit");
  EXPECT_EQ(entries[1], form->aboutToolStripMenuItem);
  EXPECT_EQ(entries[1]->text(), "About");
  EXPECT_EQ(entries[2]->menu(), form->viewToolStripMenuItem);

  // The port box holds the reported names, in their order, and starts empty.
  QStringList ports;
  for (int i = 0; i < form->comboBox1->count(); ++i) ports << form->comboBox1->itemText(i);
  EXPECT_EQ(ports, (QStringList{"ttyUSB1", "ttyS0", "ttyACM0"}));
  EXPECT_EQ(form->comboBox1->currentText(), "");
  EXPECT_TRUE(form->comboBox1->isEditable());

  QStringList rates;
  for (int i = 0; i < form->comboBoxBaudRate->count(); ++i)
    rates << form->comboBoxBaudRate->itemText(i);
  EXPECT_EQ(rates, (QStringList{"4800", "9600", "19200", "38400", "115200"}));
  EXPECT_TRUE(form->comboBoxBaudRate->isEditable());

  EXPECT_TRUE(form->radioBtnRigkHz->isChecked());
  EXPECT_FALSE(form->radioBtnRigHz->isChecked());
  form->radioBtnRigHz->click();
  EXPECT_FALSE(form->radioBtnRigkHz->isChecked());

  EXPECT_FALSE(form->textBox1->isReadOnly());
  EXPECT_EQ(form->progressBar1->minimum(), 0);
  EXPECT_EQ(form->progressBar1->maximum(), 100);
  EXPECT_EQ(form->progressBar1->value(), 0);
  EXPECT_FALSE(form->progressBar1->isTextVisible());
  EXPECT_TRUE(record.opens.empty());
}

TEST_F(WindowTest, ScrollBarsAppearWhenTheWindowIsSmallerThanTheControls) {
  auto form = makeFakeForm();
  form->resize(form->minimumSize());
  QApplication::processEvents();
  EXPECT_TRUE(form->scrollArea->horizontalScrollBar()->isVisible());
  EXPECT_TRUE(form->scrollArea->verticalScrollBar()->isVisible());
  form->resize(form->maximumSize());
  QApplication::processEvents();
  EXPECT_FALSE(form->scrollArea->horizontalScrollBar()->isVisible());
}

TEST_F(WindowTest, LayoutScalesWithTheCellAndClipsNoText) {
  const QFont original = QApplication::font();
  QFont large = original;
  large.setPointSizeF(original.pointSizeF() * 2);
  QApplication::setFont(large);
  const QSizeF cell = MyForm1::applicationCell();
  auto form = makeFakeForm(cell);
  QApplication::setFont(original);

  const double fx = cell.width() / 6.0;
  const double fy = cell.height() / 13.0;
  EXPECT_NEAR(form->width(), 834 * fx, 1.0);
  EXPECT_NEAR(form->height(), 361 * fy, 1.0);
  EXPECT_NEAR(form->btnRigModeLsb->mapTo(form.get(), QPoint(0, 0)).x(), 374 * fx, 1.0);
  EXPECT_NEAR(form->textBox1->mapTo(form.get(), QPoint(0, 0)).y(), 303 * fy, 1.0);
  EXPECT_NEAR(form->minimumWidth(), 284 * fx, 1.0);
  EXPECT_NEAR(form->maximumHeight(), 361 * fy, 1.0);
  for (auto* button : form->canvas->findChildren<QAbstractButton*>()) {
    SCOPED_TRACE(button->objectName().toStdString());
    const QFontMetrics metrics(button->font());
    EXPECT_LE(metrics.horizontalAdvance(button->text()), button->width());
    EXPECT_LE(metrics.height(), button->height());
  }
}

// Every text the status line can get fits it; where more must be said (the stale lock's file
// and the command that frees it, a failure's reason), its tooltip has the whole text.
TEST_F(WindowTest, StatusTextsFitTheStatusLine) {
  auto form = makeFakeForm();
  const QFontMetrics metrics(form->textBox1->font());
  const int room = form->textBox1->viewport()->width() -
                   2 * static_cast<int>(form->textBox1->document()->documentMargin());
  for (std::string_view text :
       {status::kSelectSettings, status::kAlreadyOpen, status::kOpened, status::kNotFree,
        status::kClosed, status::kNotOpened, status::kInvalidBaudRate, status::kNotFound,
        status::kInvalidFrequency, status::kFrequencyOutOfRange, status::kOpenFailed,
        status::kWriteFailed, status::kStaleLock})
    EXPECT_LE(metrics.horizontalAdvance(QString::fromUtf8(text.data(), text.size())), room) << text;

  script.openResult = {OpenResult::Status::StaleLock, "/var/lock/LCK..ttyUSB0"};
  form->comboBox1->setEditText("ttyUSB0");
  QTest::mouseClick(form->btnOpenComPort, Qt::LeftButton);
  EXPECT_EQ(form->textBox1->toPlainText(), "Port locked by a stale lock file");
  EXPECT_EQ(form->textBox1->toolTip().toStdString(),
            status::stale_lock_text("/var/lock/LCK..ttyUSB0"));
  script.openResult = {};
  QTest::mouseClick(form->btnOpenComPort, Qt::LeftButton);
  EXPECT_EQ(form->textBox1->toPlainText(), "Port is openned");
  EXPECT_EQ(form->textBox1->toolTip(), "");  // the tooltip goes with the text it explained
}

TEST_F(WindowTest, TabMovesInDesignOrderFromThePortBox) {
  auto form = makeFakeForm();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  EXPECT_EQ(QApplication::focusWidget(), form->comboBox1);

  const std::vector<QWidget*> order = {
      form->btnOpenComPort, form->btnCloseComPort, form->btnRigModeCw,     form->btnRigModeUsb,
      form->btnRigModeLsb,  form->btnRigModeFm,    form->btnRigModeDig,    form->txtRigFreq,
      form->btnRigSetFreq,  form->textBox1,        form->comboBoxBaudRate, form->btnRigLock,
      form->btnRigUnlock,   form->btnRigVfoAB,     form->btnRigSplitOn,    form->btnRigSplitOff,
      form->radioBtnRigkHz, form->comboBox1,
  };
  for (QWidget* expected : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), expected)
        << "expected " << expected->objectName().toStdString() << ", focus on "
        << QApplication::focusWidget()->objectName().toStdString();
  }
  EXPECT_EQ(form->textBox1->toPlainText(), "");  // Tab left the status line instead of typing
}

// What is typed into either box is what Open uses: no completion, no change of case, no item
// added. The port box lists ttyS0, ttyS10 and ttyUSB0.
TEST_F(WindowTest, TypedTextIsWhatOpenUses) {
  script.names = {"ttyS0", "ttyS10", "ttyUSB0"};
  script.openResult.status = OpenResult::Status::NotFound;  // every Open asks the port again
  auto form = makeFakeForm();
  struct Case {
    bool portBox;
    const char* typed;
    const char* port;
    std::int32_t rate;
  } cases[] = {
      {true, "ttyS1", "ttyS1", 4800}, {true, "ttyS", "ttyS", 4800},
      {true, "ttys1", "ttys1", 4800}, {true, "ttyUSB0", "ttyUSB0", 4800},
      {false, "4", "ttyS0", 4},       {false, "1", "ttyS0", 1},
      {false, "9600", "ttyS0", 9600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    QComboBox* box = c.portBox ? form->comboBox1 : form->comboBoxBaudRate;
    form->comboBox1->setEditText("ttyS0");
    form->comboBoxBaudRate->setEditText("4800");
    const int items = box->count();
    box->setFocus();
    box->clearEditText();
    QTest::keyClicks(box, c.typed);
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(box->currentText(), c.typed);
    EXPECT_EQ(box->count(), items);
    QTest::mouseClick(form->btnOpenComPort, Qt::LeftButton);
    ASSERT_FALSE(record.opens.empty());
    EXPECT_EQ(record.opens.back().name, c.port);
    EXPECT_EQ(record.opens.back().baudRate, c.rate);
  }

  // Picking from the list still works: to the top of the list, then one down.
  form->comboBox1->setFocus();
  for (int i = 0; i < 3; ++i) QTest::keyClick(form->comboBox1, Qt::Key_Up);
  QTest::keyClick(form->comboBox1, Qt::Key_Down);
  EXPECT_EQ(form->comboBox1->currentText(), "ttyS10");
  QTest::mouseClick(form->btnOpenComPort, Qt::LeftButton);
  EXPECT_EQ(record.opens.back().name, "ttyS10");
}

TEST_F(WindowTest, EnterPressesTheFocusedButtonAndSetsInTheFrequencyBox) {
  auto form = makeFakeForm();
  form->comboBox1->setEditText("ttyS0");
  QTest::mouseClick(form->btnOpenComPort, Qt::LeftButton);
  ASSERT_TRUE(record.open);
  const auto bytes = [](RigCommand command) {
    const CatFrame frame = frame_for(command);
    return Bytes(frame.bytes.begin(), frame.bytes.end());
  };
  const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
      {Qt::Key_Return, Qt::NoModifier},
      {Qt::Key_Enter, Qt::KeypadModifier},
      {Qt::Key_Space, Qt::NoModifier},
  };
  for (const auto& [key, modifiers] : keys) {
    SCOPED_TRACE(key);
    record.writes.clear();
    form->btnRigLock->setFocus();
    QTest::keyClick(form->btnRigLock, key, modifiers);
    EXPECT_EQ(record.writes, std::vector<Bytes>{bytes(RigCommand::LockOn)});
    EXPECT_EQ(QApplication::focusWidget(), form->btnRigLock);
  }

  // Enter in the frequency box means Set, once.
  record.writes.clear();
  form->txtRigFreq->setFocus();
  QTest::keyClick(form->txtRigFreq, Qt::Key_Return);
  EXPECT_EQ(record.writes, (std::vector<Bytes>{{0x14, 0x57, 0x25, 0x00, 0x01}}));

  // Enter held down presses once, as Space does.
  record.writes.clear();
  form->btnRigUnlock->setFocus();
  QTest::keyPress(form->btnRigUnlock, Qt::Key_Return);
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(form->btnRigUnlock, &repeat);
  QTest::keyRelease(form->btnRigUnlock, Qt::Key_Return);
  EXPECT_EQ(record.writes, std::vector<Bytes>{bytes(RigCommand::LockOff)});
}

// View > Show radio: off at first, the window exactly as designed; on, the window grows by the
// strip below the controls; the choice and the model are kept for the next start.
TEST_F(WindowTest, ShowRadioGrowsTheWindowAndIsRemembered) {
  QSettings(QSettings::NativeFormat, QSettings::UserScope, "catdeck", "catdeck").clear();
  auto form = makeFakeForm();
  const auto entries = form->menuStrip1->actions();
  EXPECT_LT(form->menuStrip1->actionGeometry(entries[1]).right(),
            form->menuStrip1->actionGeometry(entries[2]).left());
  EXPECT_EQ(entries[2]->text(), "&View");
  QAction* show = form->showRadioToolStripMenuItem;
  EXPECT_EQ(form->viewToolStripMenuItem->actions().first(), show);
  EXPECT_EQ(show->text(), "Show radio");
  EXPECT_TRUE(show->isCheckable());
  EXPECT_FALSE(show->isChecked());
  // Model: one entry per model, the FT-857 until another is chosen.
  const auto models = form->modelToolStripMenuItem->actions();
  QStringList names;
  for (const QAction* model : models) names << model->text();
  EXPECT_EQ(names, (QStringList{"FT-857", "FT-897", "FT-817", "FT-818"}));
  EXPECT_TRUE(form->findChild<QAction*>("ft857ToolStripMenuItem")->isChecked());
  EXPECT_FALSE(form->radioStrip->isVisible());

  // Alt+V, then Enter on the first item.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  QTest::keyClick(form.get(), Qt::Key_V, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->viewToolStripMenuItem->isVisible(); }));
  QTest::keyClick(form->viewToolStripMenuItem, Qt::Key_Return);
  EXPECT_TRUE(show->isChecked());
  EXPECT_TRUE(form->radioStrip->isVisible());
  EXPECT_EQ(form->size(), QSize(834, 361 + 70));
  EXPECT_EQ(form->maximumSize(), QSize(834, 361 + 70));
  EXPECT_EQ(form->radioStrip->mapTo(form.get(), QPoint(0, 0)), QPoint(0, 361));
  for (QWidget* value : form->radioStrip->findChildren<QWidget*>()) {
    SCOPED_TRACE(value->objectName().toStdString());
    EXPECT_FALSE(value->accessibleName().isEmpty());
    EXPECT_EQ(value->focusPolicy(), Qt::NoFocus);
  }
  // Port closed: nothing is polled, and the strip says nothing.
  EXPECT_FALSE(form->radioStrip->isEnabled());
  EXPECT_EQ(form->lblRadioFrequency->text(), "");
  EXPECT_TRUE(record.writes.empty());

  form->findChild<QAction*>("ft818ToolStripMenuItem")->trigger();
  auto next = makeFakeForm();
  EXPECT_TRUE(next->showRadioToolStripMenuItem->isChecked());
  EXPECT_TRUE(next->findChild<QAction*>("ft818ToolStripMenuItem")->isChecked());
  EXPECT_FALSE(next->findChild<QAction*>("ft857ToolStripMenuItem")->isChecked());
  EXPECT_EQ(next->size(), QSize(834, 361 + 70));

  // Off again: the window as designed.
  next->showRadioToolStripMenuItem->trigger();
  EXPECT_EQ(next->size(), QSize(834, 361));
  EXPECT_EQ(next->maximumSize(), QSize(834, 361));
  EXPECT_FALSE(makeFakeForm()->showRadioToolStripMenuItem->isChecked());
  QSettings(QSettings::NativeFormat, QSettings::UserScope, "catdeck", "catdeck").clear();
}

// End to end through a pseudo-terminal standing in for the radio.
class WindowOnPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok()) << pty.error();
    form = std::make_unique<MyForm1>(std::make_unique<QtSerialPort>(), MyForm1::kDesignCell);
    form->comboBox1->setEditText(QString::fromStdString(pty.path()));
  }

  void open() {
    form->btnOpenComPort->click();
    ASSERT_EQ(status(), "Port is openned");
    ASSERT_EQ(form->progressBar1->value(), 100);
  }
  std::string status() const { return form->textBox1->toPlainText().toStdString(); }

  test::PtyPair pty;
  std::unique_ptr<MyForm1> form;
};

// The port box holds every port the system reports, in its order, when the window is shown.
TEST_F(WindowOnPtyTest, PortBoxListsEveryPortInTheSystemsOrder) {
  QStringList expected;
  for (const std::string& name : list_serial_ports()) expected << QString::fromStdString(name);
  QStringList listed;
  for (int i = 0; i < form->comboBox1->count(); ++i) listed << form->comboBox1->itemText(i);
  EXPECT_EQ(listed, expected);
}

TEST_F(WindowOnPtyTest, EveryButtonSendsItsFrame) {
  open();
  const std::pair<QPushButton*, Bytes> table[] = {
      {form->btnRigModeLsb, {0x00, 0, 0, 0, 0x07}},
      {form->btnRigModeUsb, {0x01, 0, 0, 0, 0x07}},
      {form->btnRigModeCw, {0x02, 0, 0, 0, 0x07}},
      {form->btnRigModeFm, {0x08, 0, 0, 0, 0x07}},
      {form->btnRigModeDig, {0x0A, 0, 0, 0, 0x07}},
      {form->btnRigLock, {0, 0, 0, 0, 0x00}},
      {form->btnRigUnlock, {0, 0, 0, 0, 0x80}},
      {form->btnRigVfoAB, {0, 0, 0, 0, 0x81}},
      {form->btnRigSplitOn, {0, 0, 0, 0, 0x02}},
      {form->btnRigSplitOff, {0, 0, 0, 0, 0x82}},
      {form->btnRigSetFreq, {0x14, 0x57, 0x25, 0x00, 0x01}},
  };
  for (const auto& [button, bytes] : table) {
    SCOPED_TRACE(button->objectName().toStdString());
    button->click();
    EXPECT_EQ(pty.read(5), bytes);
    EXPECT_EQ(status(), "Port is openned");
  }
  // The radio's state is nobody's business here: Lock twice sends Lock twice.
  form->btnRigLock->click();
  form->btnRigLock->click();
  EXPECT_EQ(pty.read(10), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(pty.drain().empty());
}

TEST_F(WindowOnPtyTest, FrequencyEntryInBothUnits) {
  open();
  form->radioBtnRigHz->click();
  form->btnRigSetFreq->click();
  EXPECT_EQ(pty.read(5), (Bytes{0x00, 0x01, 0x45, 0x72, 0x01}));

  // Enter in the frequency box sets the frequency too.
  form->radioBtnRigkHz->click();
  form->txtRigFreq->setText(" 7074 ");
  QTest::keyClick(form->txtRigFreq, Qt::Key_Return);
  EXPECT_EQ(pty.read(5), (Bytes{0x00, 0x70, 0x74, 0x00, 0x01}));
  EXPECT_EQ(form->txtRigFreq->text(), " 7074 ");  // the operator's text stays
}

TEST_F(WindowOnPtyTest, BadFrequencySendsNothingOpenOrClosed) {
  const std::pair<const char*, const char*> cases[] = {
      {"145725.5", "Invalid frequency"},
      {"145,725", "Invalid frequency"},
      {"", "Invalid frequency"},
      {"-7074", "Frequency out of range"},
      {"1296000", "Frequency out of range"},
  };
  for (bool opened : {false, true}) {
    if (opened) open();
    for (const auto& [text, expected] : cases) {
      SCOPED_TRACE(text);
      form->txtRigFreq->setText(text);
      form->btnRigSetFreq->click();
      EXPECT_EQ(status(), expected);
      EXPECT_EQ(form->progressBar1->value(), opened ? 100 : 0);
    }
  }
  EXPECT_TRUE(pty.drain().empty());
}

TEST_F(WindowOnPtyTest, ClosedPortSendsNothing) {
  for (QPushButton* button : {form->btnRigModeUsb, form->btnRigVfoAB, form->btnRigSetFreq}) {
    form->textBox1->setPlainText("something else");
    button->click();
    EXPECT_EQ(status(), "Port Not Opened");
  }
  open();
  form->btnCloseComPort->click();
  EXPECT_EQ(status(), "Port closed");
  EXPECT_EQ(form->progressBar1->value(), 0);
  EXPECT_TRUE(pty.waitForHangup());
  form->btnRigSplitOn->click();
  EXPECT_EQ(status(), "Port Not Opened");
  EXPECT_TRUE(pty.drain().empty());
}

TEST_F(WindowOnPtyTest, OpenOutcomesOnTheStatusLine) {
  form->comboBoxBaudRate->setEditText("");
  form->btnOpenComPort->click();
  EXPECT_EQ(status(), "Please Select Port Settings");
  form->comboBoxBaudRate->setEditText("fast");
  form->btnOpenComPort->click();
  EXPECT_EQ(status(), "Invalid baud rate");

  QtSerialPort holder;  // another program holds the device
  PortSettings settings;
  settings.name = pty.path();
  ASSERT_TRUE(holder.open(settings).ok());
  form->comboBoxBaudRate->setCurrentIndex(1);
  form->btnOpenComPort->click();
  EXPECT_EQ(status(), "Port isn't free");
  EXPECT_EQ(form->progressBar1->value(), 0);
  holder.close();

  open();
  const auto line = pty.lineSettings();
  ASSERT_TRUE(line);
  EXPECT_EQ(cfgetospeed(&*line), speed_t{B9600});
  form->comboBoxBaudRate->setCurrentIndex(0);
  form->btnOpenComPort->click();
  EXPECT_EQ(status(), "Port isn't openned");
  EXPECT_EQ(form->progressBar1->value(), 100);
}

TEST_F(WindowOnPtyTest, ClosingTheWindowEndsTheLoopAndReleasesThePort) {
  open();
  form->show();
  QTimer::singleShot(0, form.get(), [this] { form->close(); });
  QApplication::exec();  // returns once the last window is closed
  form.reset();
  EXPECT_TRUE(pty.waitForHangup());
}

TEST_F(WindowOnPtyTest, ExitEndsTheLoop) {
  open();
  form->show();
  QTimer::singleShot(0, form.get(), [this] { form->exitToolStripMenuItem->trigger(); });
  QApplication::exec();
  EXPECT_FALSE(form->isVisible());
  form.reset();
  EXPECT_TRUE(pty.waitForHangup());
}

TEST_F(WindowTest, AboutShowsItsNineLines) {
  auto form = makeFakeForm();
  QString caption, text;
  int icon = -1;
  QMessageBox::StandardButtons buttons;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    caption = box->windowTitle();
    text = box->text();
    icon = box->icon();
    buttons = box->standardButtons();
    box->accept();
  });
  form->aboutToolStripMenuItem->trigger();  // returns once the box is dismissed
  EXPECT_EQ(caption, "About");
  EXPECT_EQ(icon, QMessageBox::NoIcon);
  EXPECT_EQ(buttons, QMessageBox::Ok);
  const QStringList lines = text.split('\n');
  ASSERT_EQ(lines.size(), 9);
  EXPECT_EQ(lines[0], "Program for controlling FT857 and FT817 via CAT interface");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "version 1.3 beta");
  EXPECT_EQ(lines[4], "");
  EXPECT_FALSE(lines[5].isEmpty());
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], "Comments on:");
  EXPECT_FALSE(lines[8].isEmpty());
}

}  // namespace
}  // namespace catdeck
