#include "support/hub_fixture.hpp"

#include "support/pty_pair.hpp"

#include <QElapsedTimer>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace catdeck::test {

void Lines::readAvailable() {
  std::ifstream in(path_.toStdString(), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset_));
  const std::string more((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  offset_ += more.size();
  partial_ += more;
  for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
    lines_.push_back(partial_.substr(0, end));
    partial_.erase(0, end + 1);
  }
}

bool Lines::waitFor(const std::string& text, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  for (std::size_t seen = 0;;) {
    readAvailable();
    for (; seen < lines_.size(); ++seen)
      if (lines_[seen].find(text) != std::string::npos) return true;
    if (timer.elapsed() >= timeoutMs) return false;
    ::usleep(10000);
  }
}

int Lines::count(const std::string& text) {
  readAvailable();
  return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) {
    return l.find(text) != std::string::npos;
  }));
}

const std::vector<std::string>& Lines::all() {
  readAvailable();
  return lines_;
}

SimRadio sim_radio(Lines& simLines) {
  SimRadio radio;
  for (const std::string& line : simLines.all()) {
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    if (o["event"].toString() != "frame") continue;
    radio.commands.push_back(o["command"].toString().toStdString());
    radio.texts.push_back(o["text"].toString().toStdString());
    radio.state = o["state"].toObject();
  }
  return radio;
}

SimRadio settled_radio(Lines& simLines) {
  for (std::size_t seen = 0;;) {
    ::usleep(300000);
    SimRadio radio = sim_radio(simLines);
    if (radio.commands.size() == seen) return radio;
    seen = radio.commands.size();
  }
}

HubFixture::HubFixture() = default;

HubFixture::~HubFixture() {
  for (QProcess* p : {&hub, &sim})
    if (p->state() != QProcess::NotRunning) {
      p->terminate();
      if (!p->waitForFinished(3000)) {
        p->kill();
        p->waitForFinished();
      }
    }
}

bool HubFixture::startSim(const QStringList& simArgs) {
  sim.setStandardOutputFile(dir_.filePath("sim.out"), QIODevice::Append);
  sim.start(CATDECK_SIM_PATH, QStringList{"--json", "--link", radioLink()} + simArgs);
  if (!sim.waitForStarted()) return false;
  // Its output may go elsewhere: the link is the sign that it is ready.
  for (int i = 0; i < 250; ++i) {
    if (::access(radioLink().toLocal8Bit().constData(), F_OK) == 0) return true;
    if (sim.state() != QProcess::Running) return false;
    ::usleep(20000);
  }
  return false;
}

bool HubFixture::startHub(const QStringList& hubArgs) {
  hub.setStandardOutputFile(dir_.filePath("hub.out"), QIODevice::Append);
  hub.start(CATDECK_HUB_PATH, QStringList{"--radio", radioLink(), "--link", catPort(0), "--link",
                                          catPort(1), "--listen", "127.0.0.1:0", "--flrig-listen",
                                          "127.0.0.1:0", "--web-listen", "127.0.0.1:0"} +
                                  hubArgs);
  if (!hub.waitForStarted() || !hubLines.waitFor("listening on")) return false;
  // The faces print their lines one after another: each one's port is read once its line is
  // in (a face named `none`, or left out, prints none: that wait runs out and its port stays 0).
  const auto off = [&hubArgs](const QString& option) {
    const qsizetype at = hubArgs.lastIndexOf(option);
    return at >= 0 && at + 1 < hubArgs.size() && hubArgs[at + 1] == "none";
  };
  if (!off("--flrig-listen")) hubLines.waitFor("for flrig clients", 2000);
  if (!off("--web-listen")) hubLines.waitFor("for web pages", 2000);
  const std::string listening = "listening on 127.0.0.1:";
  for (const std::string& line : hubLines.all())
    if (const std::size_t at = line.find(listening); at != std::string::npos) {
      const int port = std::atoi(line.c_str() + at + listening.size());
      (line.find("for flrig clients") != std::string::npos ? flrigPort_
       : line.find("for web pages") != std::string::npos   ? webPort_
                                                           : port_) = port;
    }
  return port_ > 0;
}

bool HubFixture::start(const QStringList& hubArgs, const QStringList& simArgs) {
  return startSim(simArgs) && startHub(hubArgs);
}

void HubFixture::stopSim() {
  sim.terminate();
  sim.waitForFinished(5000);
}

Finished HubFixture::rigctl(const QStringList& commands) {
  return run_process(rigctlPath, QStringList{"-m", "2", "-r", address()} + commands);
}

CatPort::CatPort(const QString& path) {
  fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
  if (fd_ < 0) return;
  // A port whose line cannot be set raw is no port a CAT program could use: not ok().
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) {
    close();
    return;
  }
  ::cfmakeraw(&t);
  t.c_cflag |= CSTOPB;
  ::cfsetspeed(&t, B4800);
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) close();
}

CatPort::~CatPort() { close(); }

void CatPort::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool CatPort::write(const std::vector<std::uint8_t>& bytes) {
  return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

bool CatPort::writable(int timeoutMs) {
  pollfd pfd{fd_, POLLOUT, 0};
  return ::poll(&pfd, 1, timeoutMs) > 0;
}

std::vector<std::uint8_t> CatPort::read(std::size_t count, int timeoutMs) {
  return read_bytes(fd_, count, timeoutMs);
}

NetClient::NetClient(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) close();
}

NetClient::~NetClient() { close(); }

void NetClient::finishSending() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void NetClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void NetClient::reset() {
  if (fd_ < 0) return;
  const linger abort{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close();
}

bool NetClient::send(const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string NetClient::readLines(int lines, int timeoutMs) {
  std::string out;
  QElapsedTimer timer;
  timer.start();
  while (std::count(out.begin(), out.end(), '\n') < lines) {
    const qint64 left = timeoutMs - timer.elapsed();
    pollfd pfd{fd_, POLLIN, 0};
    if (left <= 0 || ::poll(&pfd, 1, static_cast<int>(left)) <= 0) break;
    char c;
    if (::recv(fd_, &c, 1, 0) != 1) break;  // a byte at a time: nothing past the last line
    out += c;
  }
  return out;
}

std::string NetClient::readSegment(int timeoutMs) {
  pollfd pfd{fd_, POLLIN, 0};
  if (::poll(&pfd, 1, timeoutMs) <= 0) return {};
  char buffer[8192];
  const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

bool NetClient::waitClosed(int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    const qint64 left = timeoutMs - timer.elapsed();
    pollfd pfd{fd_, POLLIN, 0};
    if (left <= 0 || ::poll(&pfd, 1, static_cast<int>(left)) <= 0) return false;
    char c;
    if (::recv(fd_, &c, 1, 0) <= 0) return true;
  }
}

}  // namespace catdeck::test
