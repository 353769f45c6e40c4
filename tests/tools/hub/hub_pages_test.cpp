// catdeck-hub's web face as a process in front of the virtual radio, with Qt's WebSocket client
// as the page: the state on connect and each change, ten pages costing the radio's line what
// one does, and PTT that cannot stick when a page falls silent.

#include "support/hub_fixture.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QThread>
#include <QWebSocket>

#include <functional>
#include <memory>
#include <vector>

namespace catdeck::test {
namespace {

// Runs Qt's events until `done` or `timeoutMs`; whether it came.
bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  return true;
}

// A page: its WebSocket, the messages it got and the radio as they told it.
class Page {
 public:
  Page(int port, const QString& origin) : socket_(origin) {
    QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& text) {
      const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
      messages.push_back(message);
      if (message["type"] != "state") return;
      const QJsonObject changed = message["radio"].toObject();
      for (auto it = changed.begin(); it != changed.end(); ++it) radio[it.key()] = it.value();
    });
    QObject::connect(&socket_, &QWebSocket::disconnected, [this] { closed = true; });
    socket_.open(QUrl("ws://127.0.0.1:" + QString::number(port) + "/ws"));
  }
  bool open(int timeoutMs = 3000) {
    return waitUntil(
               [this] { return socket_.state() == QAbstractSocket::ConnectedState || closed; },
               timeoutMs) &&
           socket_.state() == QAbstractSocket::ConnectedState;
  }
  void send(const QJsonObject& command) {
    socket_.sendTextMessage(
        QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)));
    socket_.flush();
  }
  // Waits for the outcome of the command with `id`.
  QJsonObject outcome(int id, int timeoutMs = 3000) {
    QJsonObject found;
    waitUntil(
        [&] {
          for (const QJsonObject& m : messages)
            if ((m["type"] == "done" || m["type"] == "failed") && m["id"] == id) found = m;
          return !found.isEmpty();
        },
        timeoutMs);
    return found;
  }

  std::vector<QJsonObject> messages;
  QJsonObject radio;
  bool closed = false;

 private:
  QWebSocket socket_;
};

QString own(int port) { return "http://127.0.0.1:" + QString::number(port); }

class HubPagesTest : public ::testing::Test, public HubFixture {};

TEST_F(HubPagesTest, APageIsToldEverythingThenEveryChangeAnyClientMakes) {
  ASSERT_TRUE(start());
  ASSERT_GT(webPort(), 0);
  Page page(webPort(), own(webPort()));
  ASSERT_TRUE(page.open());
  ASSERT_TRUE(waitUntil([&] { return page.messages.size() >= 2; }, 3000));
  EXPECT_EQ(page.messages[0]["type"], "hello");
  EXPECT_EQ(page.messages[0]["model"], "FT-857");
  EXPECT_EQ(page.messages[1]["type"], "state");
  EXPECT_EQ(page.messages[1]["full"], true);
  // Nobody else asks the radio: the hub reads it for the page.
  EXPECT_TRUE(waitUntil([&] { return page.radio["hz"] == 7'074'000; }, 1500))
      << QJsonDocument(page.radio).toJson().toStdString();
  EXPECT_EQ(page.radio["mode"], "USB");

  // A set by the rig daemon face shows within a second.
  NetClient program(port());
  ASSERT_TRUE(program.send("F 14070000\n"));
  EXPECT_EQ(program.readLines(1), "RPRT 0\n");
  EXPECT_TRUE(waitUntil([&] { return page.radio["hz"] == 14'070'000; }, 1000));

  // The page's own command, carried out on the radio and shown.
  page.send({{"cmd", "mode"}, {"mode", "CW"}, {"id", 1}});
  EXPECT_EQ(page.outcome(1)["type"], "done");
  EXPECT_TRUE(waitUntil([&] { return page.radio["mode"] == "CW"; }, 1000));
  page.send({{"cmd", "tune"}, {"hz", 60'000'000}, {"id", 2}});
  EXPECT_EQ(page.outcome(2)["type"], "failed");

  // Another site's page gets no socket.
  Page foreign(webPort(), "http://evil.example");
  EXPECT_FALSE(foreign.open());
  EXPECT_TRUE(hubLines.waitFor("Origin http://evil.example is not this page's"));
  const SimRadio radio = settled_radio(simLines);
  EXPECT_EQ(std::count(radio.texts.begin(), radio.texts.end(), "MODE CW"), 1);
  EXPECT_EQ(std::count(radio.commands.begin(), radio.commands.end(), "FREQ"), 1);
}

TEST_F(HubPagesTest, TenPagesCostTheRadiosLineWhatOneDoes) {
  ASSERT_TRUE(start());
  auto frames = [&] { return sim_radio(simLines).commands.size(); };
  std::vector<std::unique_ptr<Page>> pages;
  pages.push_back(std::make_unique<Page>(webPort(), own(webPort())));
  ASSERT_TRUE(pages.back()->open());
  waitUntil([] { return false; }, 1000);
  std::size_t before = frames();
  waitUntil([] { return false; }, 4000);
  const std::size_t one = frames() - before;
  EXPECT_GT(one, 0u);  // the page is kept up to date

  for (int i = 0; i < 9; ++i) {
    pages.push_back(std::make_unique<Page>(webPort(), own(webPort())));
    ASSERT_TRUE(pages.back()->open());
  }
  waitUntil([] { return false; }, 1000);
  before = frames();
  waitUntil([] { return false; }, 4000);
  const std::size_t ten = frames() - before;
  EXPECT_LE(ten, one + 2) << one << " frames for one page, " << ten << " for ten";
  for (const auto& page : pages) EXPECT_EQ(page->radio["hz"], 7'074'000);
}

TEST_F(HubPagesTest, APageThatKeysAndFallsSilentIsUnkeyedWithinASecond) {
  ASSERT_TRUE(start());
  Page page(webPort(), own(webPort()));
  ASSERT_TRUE(page.open());
  page.send({{"cmd", "ptt"}, {"on", true}, {"id", 1}});
  ASSERT_EQ(page.outcome(1)["type"], "done");
  // Held for two seconds with its heartbeat: it stays keyed.
  QElapsedTimer held;
  held.start();
  while (held.elapsed() < 2000) {
    page.send({{"cmd", "ptt-hold"}});
    waitUntil([] { return false; }, 250);
  }
  EXPECT_EQ(sim_radio(simLines).state["transmitting"], true);
  EXPECT_EQ(page.radio["transmitting"], true);
  // Then nothing more, as a phone that locked: unkeyed about a second after its last word.
  page.send({{"cmd", "ptt-hold"}});
  QElapsedTimer silent;
  silent.start();
  ASSERT_TRUE(waitUntil([&] { return sim_radio(simLines).state["transmitting"] == false; }, 3000));
  EXPECT_GE(silent.elapsed(), 900);
  EXPECT_LE(silent.elapsed(), 1600);
  EXPECT_TRUE(hubLines.waitFor("sent nothing for 1000 ms while transmitting"));
  EXPECT_TRUE(waitUntil([&] { return page.radio["transmitting"] == false; }, 1000));
  EXPECT_FALSE(page.closed);  // the page itself stays
}

}  // namespace
}  // namespace catdeck::test
