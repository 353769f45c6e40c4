// The window under load and faults, on pseudo-terminals: a burst of clicks, each serial fault
// followed by the command that must work once it is cleared, and many starts and quits.

#include "serial/qt_serial_port.hpp"
#include "support/pty_pair.hpp"
#include "ui/my_form1.hpp"

#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <future>

namespace catdeck {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(RigCommand command) {
  const CatFrame frame = frame_for(command);
  return Bytes(frame.bytes.begin(), frame.bytes.end());
}

class WindowStressTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pty.ok()) << pty.error(); }

  std::unique_ptr<MyForm1> makeForm() {
    return std::make_unique<MyForm1>(std::make_unique<QtSerialPort>(), MyForm1::kDesignCell);
  }
  static void openOn(MyForm1& form, const std::string& path) {
    form.comboBox1->setEditText(QString::fromStdString(path));
    QTest::mouseClick(form.btnOpenComPort, Qt::LeftButton);
  }
  static std::string status(const MyForm1& form) {
    return form.textBox1->toPlainText().toStdString();
  }

  test::PtyPair pty;
};

TEST_F(WindowStressTest, BurstOfClicksArrivesWholeAndInOrder) {
  auto form = makeForm();
  form->show();
  openOn(*form, pty.path());
  ASSERT_EQ(status(*form), "Port is openned");

  const std::pair<QPushButton*, RigCommand> buttons[] = {
      {form->btnRigModeLsb, RigCommand::ModeLsb}, {form->btnRigModeUsb, RigCommand::ModeUsb},
      {form->btnRigModeCw, RigCommand::ModeCw},   {form->btnRigModeFm, RigCommand::ModeFm},
      {form->btnRigModeDig, RigCommand::ModeDig}, {form->btnRigLock, RigCommand::LockOn},
      {form->btnRigUnlock, RigCommand::LockOff},  {form->btnRigVfoAB, RigCommand::ToggleVfo},
      {form->btnRigSplitOn, RigCommand::SplitOn}, {form->btnRigSplitOff, RigCommand::SplitOff},
  };
  constexpr int kClicks = 1000;
  Bytes expected;
  for (int i = 0; i < kClicks; ++i) {
    const Bytes frame = bytesOf(buttons[i % std::size(buttons)].second);
    expected.insert(expected.end(), frame.begin(), frame.end());
  }
  // The radio's side reads while the operator clicks.
  auto received = std::async(std::launch::async, [&] { return pty.read(expected.size(), 20000); });
  for (int i = 0; i < kClicks; ++i)
    QTest::mouseClick(buttons[i % std::size(buttons)].first, Qt::LeftButton);
  EXPECT_EQ(received.get(), expected);
  EXPECT_TRUE(pty.drain().empty());
  EXPECT_EQ(status(*form), "Port is openned");
}

TEST_F(WindowStressTest, EachFaultClearsAndTheNextCommandWorks) {
  auto form = makeForm();
  form->show();

  // Busy: another holder has the port until it lets go.
  {
    QtSerialPort holder;
    PortSettings settings;
    settings.name = pty.path();
    ASSERT_TRUE(holder.open(settings).ok());
    openOn(*form, pty.path());
    EXPECT_EQ(status(*form), "Port isn't free");
    EXPECT_EQ(form->progressBar1->value(), 0);
  }
  openOn(*form, pty.path());
  EXPECT_EQ(status(*form), "Port is openned");
  QTest::mouseClick(form->btnRigLock, Qt::LeftButton);
  EXPECT_EQ(pty.read(5), bytesOf(RigCommand::LockOn));

  // Full line: the write times out, and the frame is dropped rather than sent late.
  ASSERT_GT(pty.fillLine(), 0u);
  QTest::mouseClick(form->btnRigSplitOn, Qt::LeftButton);
  EXPECT_EQ(status(*form), "Write failed");
  EXPECT_EQ(form->textBox1->toolTip(), "Write failed: timed out after 500 ms");
  const Bytes drained = pty.drain(200);
  EXPECT_TRUE(std::all_of(drained.begin(), drained.end(), [](std::uint8_t b) { return b == 0; }));
  QTest::mouseClick(form->btnRigSplitOff, Qt::LeftButton);
  EXPECT_EQ(pty.read(5), bytesOf(RigCommand::SplitOff));

  // Hang-up, then the device vanishes: the operator closes, and opens the new device.
  const std::string oldPath = pty.path();
  pty.closeMaster();
  QTest::mouseClick(form->btnRigModeCw, Qt::LeftButton);
  EXPECT_EQ(status(*form), "Write failed");
  EXPECT_EQ(form->progressBar1->value(), 100);
  QTest::mouseClick(form->btnCloseComPort, Qt::LeftButton);
  EXPECT_EQ(status(*form), "Port closed");
  openOn(*form, oldPath);
  EXPECT_EQ(status(*form), "Port not found");

  test::PtyPair replacement;
  ASSERT_TRUE(replacement.ok());
  openOn(*form, replacement.path());
  EXPECT_EQ(status(*form), "Port is openned");
  QTest::mouseClick(form->btnRigModeUsb, Qt::LeftButton);
  EXPECT_EQ(replacement.read(5), bytesOf(RigCommand::ModeUsb));
}

TEST_F(WindowStressTest, StartAndQuitManyTimesWithThePortOpen) {
  for (int run = 0; run < 50; ++run) {
    SCOPED_TRACE(run);
    auto form = makeForm();
    form->show();
    openOn(*form, pty.path());
    ASSERT_EQ(status(*form), "Port is openned");
    QTimer::singleShot(0, form.get(), [&form] { form->exitToolStripMenuItem->trigger(); });
    QApplication::exec();
    form.reset();
    ASSERT_TRUE(pty.waitForHangup()) << "the port was not released";
  }
}

}  // namespace
}  // namespace catdeck
