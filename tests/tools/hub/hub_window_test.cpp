// The window on one of the hub's virtual ports, offscreen: it needs no change to share the radio.

#include "serial/qt_serial_port.hpp"
#include "support/hub_fixture.hpp"
#include "ui/my_form1.hpp"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace catdeck::test {
namespace {

TEST(HubWindow, TheWindowDrivesTheRadioThroughAVirtualPort) {
  HubFixture fixture;
  ASSERT_TRUE(fixture.start());
  MyForm1 form(std::make_unique<QtSerialPort>());
  form.comboBox1->setEditText(fixture.catPort(0));
  form.btnOpenComPort->click();
  ASSERT_EQ(form.textBox1->toPlainText(), "Port is openned");

  form.txtRigFreq->setText("14074");
  form.btnRigSetFreq->click();
  form.btnRigModeCw->click();
  form.btnRigVfoAB->click();
  form.btnRigVfoAB->click();
  form.btnCloseComPort->click();
  // Its frames are with the hub once it saw the port closed; they reach the radio in their
  // turns, the second toggle last.
  ASSERT_TRUE(fixture.hubLines.waitFor("client " + fixture.catPort(0).toStdString() + " gone"));
  ASSERT_TRUE(fixture.simLines.waitFor("VFO A"));

  // Another program, over the network, sees what the window set.
  NetClient client(fixture.port());
  client.send("f\nm\nv\n");
  EXPECT_EQ(client.readLines(4), "14074000\nCW\n0\nVFOA\n");
}

}  // namespace
}  // namespace catdeck::test
