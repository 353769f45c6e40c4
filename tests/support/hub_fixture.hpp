#pragma once

// The virtual radio and the hub in front of it, as processes, in a temporary folder, with the
// hub listening on a port the system picks; and the clients the tests run against them.

#include "support/process_run.hpp"

#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <vector>

namespace catdeck::test {

// The lines a process has printed so far into its output file (a file, not a pipe: a process
// that prints much is never held up by a test that reads late).
class Lines {
 public:
  explicit Lines(QString path) : path_(std::move(path)) {}
  // Waits up to `timeoutMs` for a line containing `text`; true when it came.
  bool waitFor(const std::string& text, int timeoutMs = 5000);
  // How many lines so far contain `text`.
  int count(const std::string& text);
  const std::vector<std::string>& all();

 private:
  void readAvailable();
  QString path_;
  std::size_t offset_ = 0;
  std::vector<std::string> lines_;
  std::string partial_;
};

// What the virtual radio (printing JSON lines) took so far: each frame's decoded command and
// text, in order, and its state after the last one.
struct SimRadio {
  std::vector<std::string> commands;
  std::vector<std::string> texts;
  QJsonObject state;
};
SimRadio sim_radio(Lines& simLines);
// The same once the radio's line has been quiet for a moment: every frame sent has been taken.
SimRadio settled_radio(Lines& simLines);

class HubFixture {
 public:
  HubFixture();
  ~HubFixture();

  // Starts the virtual radio (printing JSON lines) at `radioLink()`, and the hub in front of it
  // with two virtual ports and `hubArgs`. False when either did not come up.
  bool start(const QStringList& hubArgs = {}, const QStringList& simArgs = {});
  bool startSim(const QStringList& simArgs = {});
  bool startHub(const QStringList& hubArgs = {});
  void stopSim();

  QString radioLink() const { return dir_.filePath("radio"); }
  QString catPort(int index = 0) const { return dir_.filePath("cat" + QString::number(index)); }
  QString dir() const { return dir_.path(); }
  int port() const { return port_; }
  int flrigPort() const { return flrigPort_; }  // 0 when the hub does not serve flrig clients
  int webPort() const { return webPort_; }      // 0 when the hub serves no web pages
  QString address() const { return "127.0.0.1:" + QString::number(port_); }

  // `rigctl -m 2` against the hub; its answers, one a line.
  Finished rigctl(const QStringList& commands);
  QString rigctlPath = "rigctl";  // Hamlib's command-line controller

 private:
  QTemporaryDir dir_;  // first: the output files are in it

 public:
  QProcess sim;
  QProcess hub;
  Lines simLines{dir_.filePath("sim.out")};
  Lines hubLines{dir_.filePath("hub.out")};

 private:
  int port_ = 0;
  int flrigPort_ = 0;
  int webPort_ = 0;
};

// A CAT program's end of a virtual port (or of the radio's): raw, 4800 8N2.
class CatPort {
 public:
  explicit CatPort(const QString& path);
  ~CatPort();
  bool ok() const { return fd_ >= 0; }
  bool write(const std::vector<std::uint8_t>& bytes);
  // Waits up to `timeoutMs` until a write would not block (it may still fail: the port hung
  // up); false while its reader holds the writer (flow stopped) or its buffer is full.
  bool writable(int timeoutMs);
  // Reads until `count` bytes have come or `timeoutMs` passed.
  std::vector<std::uint8_t> read(std::size_t count, int timeoutMs = 3000);
  void close();

 private:
  int fd_ = -1;
};

// A plain TCP connection to the hub, for what rigctl cannot do: go away at a chosen moment,
// send garbage, never read.
class NetClient {
 public:
  explicit NetClient(int port);
  ~NetClient();
  bool ok() const { return fd_ >= 0; }
  bool send(const std::string& text);
  // Reads until `lines` lines have come or `timeoutMs` passed.
  std::string readLines(int lines, int timeoutMs = 3000);
  // One receive, as a client reading a single segment does: what has arrived once something
  // has, or nothing after `timeoutMs`.
  std::string readSegment(int timeoutMs = 3000);
  // Waits up to `timeoutMs` for the hub to close the connection.
  bool waitClosed(int timeoutMs = 3000);
  // Shuts down the sending side, as a one-shot script's client does after its input.
  void finishSending();
  void close();
  // Resets the connection (RST), as a program that crashes or is killed with data unread does.
  void reset();

 private:
  int fd_ = -1;
};

}  // namespace catdeck::test
