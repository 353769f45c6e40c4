// The window's radio strip against the virtual radio, directly and through the hub, offscreen.

#include "serial/qt_serial_port.hpp"
#include "support/hub_fixture.hpp"
#include "ui/my_form1.hpp"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>

namespace catdeck::test {
namespace {

class ReadoutWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { settings().clear(); }
  void TearDown() override {
    form.reset();
    settings().clear();
  }
  static QSettings settings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "catdeck", "catdeck");
  }

  // The window with the strip on, its port opened at `path`.
  void openWindow(const QString& path) {
    form = std::make_unique<MyForm1>(std::make_unique<QtSerialPort>(), MyForm1::kDesignCell);
    form->showRadioToolStripMenuItem->trigger();
    form->comboBox1->setEditText(path);
    form->btnOpenComPort->click();
    ASSERT_EQ(status(), "Port is openned");
  }
  std::string status() const { return form->textBox1->toPlainText().toStdString(); }
  bool shows(QLabel* label, const char* text, int timeoutMs = 3000) {
    return QTest::qWaitFor([&] { return label->text() == text; }, timeoutMs);
  }
  void signalSim(int signal) { ::kill(static_cast<pid_t>(fixture.sim.processId()), signal); }

  HubFixture fixture;
  std::unique_ptr<MyForm1> form;
};

// Another program sets the radio through the hub; the window, on its own virtual port, shows it.
TEST_F(ReadoutWindowTest, FollowsTheRadioThroughTheHub) {
  ASSERT_TRUE(fixture.start());
  openWindow(fixture.catPort(0));
  EXPECT_TRUE(shows(form->lblRadioFrequency, "7.07400 MHz"));  // the virtual radio's start
  EXPECT_TRUE(shows(form->lblRadioMode, "USB"));
  EXPECT_TRUE(shows(form->lblRadioVfo, "VFO A"));
  EXPECT_TRUE(shows(form->lblRadioSplit, "Split off"));
  EXPECT_TRUE(shows(form->lblRadioTx, "RX"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->progressBarRadioMeter->text() == "S5"; }));
  EXPECT_TRUE(form->radioStrip->isEnabled());

  const Finished sent = run_process(
      CATDECK_SEND_PATH,
      {"--port", fixture.catPort(1), "freq", "14074", "mode", "cw", "vfo", "split", "on"});
  ASSERT_EQ(sent.exitCode, 0) << sent.err;
  EXPECT_TRUE(shows(form->lblRadioFrequency, "145.72500 MHz"));  // VFO B's
  EXPECT_TRUE(shows(form->lblRadioVfo, "VFO B"));
  EXPECT_TRUE(shows(form->lblRadioSplit, "Split on"));

  NetClient client(fixture.port());
  client.send("T 1\n");
  EXPECT_TRUE(shows(form->lblRadioTx, "TX"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->progressBarRadioMeter->text() == "Power 8"; }));
  EXPECT_EQ(form->progressBarRadioMeter->accessibleName(), "Power");
  client.send("T 0\n");
  EXPECT_TRUE(shows(form->lblRadioTx, "RX"));
  EXPECT_EQ(status(), "Port is openned");  // the readout never writes the status line
}

// On the radio's own port, with a radio that takes its time over every command: a click waits
// for at most the one read in flight, and goes out before the next. Then the radio stops
// answering, and comes back.
TEST_F(ReadoutWindowTest, AClickWaitsForOneReadAtMostAndSilenceGreysOut) {
  ASSERT_TRUE(fixture.startSim({"--real-time", "--processing-ms", "100"}));
  openWindow(fixture.radioLink());
  ASSERT_TRUE(shows(form->lblRadioFrequency, "7.07400 MHz"));

  // The reads hold the line about half of the time: most clicks land on one.
  using Clock = std::chrono::steady_clock;
  Clock::duration longest{};
  for (int i = 0; i < 10; ++i) {
    QTest::qWait(130);
    const auto start = Clock::now();
    (i % 2 ? form->btnRigModeUsb : form->btnRigModeCw)->click();
    longest = std::max(longest, Clock::now() - start);
  }
  EXPECT_GT(longest, std::chrono::milliseconds(30));  // a read was in flight
  EXPECT_LT(longest, kAnswerTimeout + std::chrono::milliseconds(100));
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return fixture.simLines.count("\"command\":\"MODE\"") == 10; }));
  EXPECT_TRUE(shows(form->lblRadioMode, "USB"));
  EXPECT_TRUE(form->radioStrip->isEnabled());

  signalSim(SIGSTOP);
  EXPECT_TRUE(shows(form->lblRadioStatus, "no answer from the radio"));
  EXPECT_FALSE(form->radioStrip->isEnabled());
  EXPECT_EQ(form->lblRadioFrequency->text(), "7.07400 MHz");  // what it knew stays, greyed
  signalSim(SIGCONT);
  EXPECT_TRUE(shows(form->lblRadioStatus, "", 5000));
  EXPECT_TRUE(form->radioStrip->isEnabled());
  EXPECT_EQ(status(), "Port is openned");  // the readout never writes the status line
}

}  // namespace
}  // namespace catdeck::test
