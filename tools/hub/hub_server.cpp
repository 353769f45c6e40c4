#include "tools/hub/hub_server.hpp"

#include "serial/serial_link.hpp"
#include "text/hex.hpp"
#include "text/trace.hpp"

#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpSocket>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace catdeck::hub {
namespace {

constexpr int kReopenMs = 500;            // how often a vanished radio port is looked for
constexpr qint64 kMaxUnsent = 64 * 1024;  // a network client's unread replies before we wait
constexpr qint64 kReadChunk = 4096;
// How long a frame may take to leave the port, the PTT off at the stop too.
constexpr int kWriteMs = 500;

}  // namespace

// A virtual CAT port: a pseudo-terminal linked at `link`. It has a client while some program
// holds it, as the watch on its opens and closes tells.
struct HubServer::VirtualPort {
  std::string link;
  std::unique_ptr<PseudoTerminal> pty;
  std::unique_ptr<Link> claim;
  // Destroyed first, before the descriptors they watch.
  std::unique_ptr<QSocketNotifier> readable;
  std::unique_ptr<QSocketNotifier> watched;
  int holders = 0;
  ClientId client = 0;
};

HubServer::HubServer(ServerOptions options) : options_(std::move(options)), hub_(options_.hub) {
  clock_.start();
  reopen_.setInterval(kReopenMs);
  connect(&reopen_, &QTimer::timeout, this, &HubServer::tryReopen);
  deadline_.setSingleShot(true);
  deadline_.setTimerType(Qt::PreciseTimer);
  connect(&deadline_, &QTimer::timeout, this, [this] {
    hub_.tick(now());
    settle();
  });
  connect(&server_, &QTcpServer::newConnection, this, &HubServer::newConnections);
}

HubServer::~HubServer() { stop(); }

void HubServer::print(const Report& report) {
  const std::string line = format_report(report, options_.json);
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void HubServer::printRadio() {
  print({"radio", "",
         "radio " + options_.radio + " at " + std::to_string(options_.baud) + " baud, " +
             std::string(model_info(options_.hub.model).name)});
}

std::string HubServer::start() {
  // No such device (or a link to none) is a cable not plugged in yet; any other failure is the
  // operator's to fix.
  const OpenResult opened = openRadio();
  awaited_ = opened.status == OpenResult::Status::NotFound;
  if (awaited_) {
    hub_.radioAwaited();
    print({"waiting", "", "waiting for the radio's port " + options_.radio});
  } else if (!opened.ok()) {
    return "cannot open the radio's port " + options_.radio + ": " +
           status::open_failure_text(opened);
  } else {
    printRadio();
  }

  std::string error;

  auto failed = [this](std::string reason) {
    ports_.clear();
    radioNotifier_.reset();
    radio_.close();
    return reason;
  };
  for (const std::string& link : options_.links) {
    std::unique_ptr<VirtualPort> port;
    error = makePort(link, port);
    if (!error.empty()) return failed(error);
    print({"link", "", "virtual CAT port " + link + " (" + port->pty->device() + ")"});
    ports_.push_back(std::move(port));
  }

  const QHostAddress address(QString::fromStdString(options_.listen.host));
  if (address.isNull())
    return failed("cannot listen on " + options_.listen.host + ": not an IP address");
  if (!server_.listen(address, options_.listen.port))
    return failed("cannot listen on " + options_.listen.host + ":" +
                  std::to_string(options_.listen.port) + ": " +
                  server_.errorString().toStdString());
  const std::string where =
      server_.serverAddress().toString().toStdString() + ":" + std::to_string(server_.serverPort());
  print({"listening", "", "listening on " + where + " for rig daemon clients"});
  if (!address.isLoopback()) {
    const std::string warning = "warning: listening on " + where +
                                ": any host that reaches this port can key the transmitter";
    std::fprintf(stderr, "catdeck-hub: %s\n", warning.c_str());
    print({"remote", "", warning});
  }
  running_ = true;
  if (awaited_) reopen_.start();
  return {};
}

void HubServer::stop() {
  if (!running_) return;
  running_ = false;
  const Millis up = std::max<Millis>(1, now());
  char share[16];
  std::snprintf(share, sizeof share, "%.1f",
                100.0 * static_cast<double>(hub_.busyMs()) / static_cast<double>(up));
  print({"stats", "",
         "radio line busy " + std::to_string(hub_.busyMs()) + " ms of " + std::to_string(up) +
             " ms (" + share + " %)"});
  if (hub_.keyed() && radio_.isOpen()) {
    // Nobody would be left to unkey it.
    const CatFrame off = command_frame(kOpPttOff);
    radio_.write(off.data(), CatFrame::size);
    print({"ptt_released", "", "PTT released: the hub is stopping"});
  }
  for (auto& [id, socket] : sockets_) socket->disconnect(this);
  sockets_.clear();
  server_.close();
  ports_.clear();
  radioNotifier_.reset();
  radio_.close();  // after what was written has left
}

// Through the serial library, as the window and catdeck-send open it: links resolved, the lock
// file of the device itself, exclusive use, the CAT line with DTR and RTS low.
OpenResult HubServer::openRadio() {
  PortSettings settings;
  settings.name = options_.radio;
  settings.baudRate = options_.baud;
  settings.writeTimeoutMs = kWriteMs;
  // The hub stops through its event loop, and its last frame may be the PTT off.
  settings.stopSignalEndsWrite = false;
  const OpenResult result = radio_.open(settings);
  if (!result.ok()) return result;
  ::tcflush(radio_.descriptor(), TCIFLUSH);  // nothing read before the open is an answer
  radioNotifier_ = std::make_unique<QSocketNotifier>(radio_.descriptor(), QSocketNotifier::Read);
  connect(radioNotifier_.get(), &QSocketNotifier::activated, this, &HubServer::radioReadable);
  return result;
}

void HubServer::radioReadable() {
  std::uint8_t buffer[kReadChunk];
  for (;;) {
    const ssize_t n = ::read(radio_.descriptor(), buffer, sizeof buffer);
    if (n > 0) {
      hub_.fromRadio(buffer, static_cast<std::size_t>(n), now());
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return radioGone(std::strerror(errno));
    // A raw terminal reads nothing as 0 bytes; a device that went away says so in its events.
    pollfd pfd{radio_.descriptor(), POLLIN, 0};
    if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
      return radioGone("the device hung up");
    break;
  }
  settle();
}

void HubServer::radioGone(const std::string& reason) {
  if (!radio_.isOpen()) return;
  radioNotifier_.reset();
  radio_.close();
  hub_.radioLost(reason, now());
  reopen_.start();
  settle();
}

void HubServer::tryReopen() {
  const OpenResult opened = openRadio();
  if (!opened.ok()) {
    // A port that is there but will not open (permissions, another program holding it) is told
    // once for each new reason; it is tried again all the same.
    const std::string error = opened.status == OpenResult::Status::NotFound
                                  ? std::string()
                                  : status::open_failure_text(opened);
    if (!error.empty() && error != reopenError_)
      print({"open_failed", "",
             "cannot open the radio's port " + options_.radio + ": " + error + "; trying again"});
    reopenError_ = error;
    return;
  }
  reopen_.stop();
  reopenError_.clear();
  if (std::exchange(awaited_, false)) printRadio();
  hub_.radioBack(now());
  settle();
}

std::string HubServer::makePort(const std::string& link, std::unique_ptr<VirtualPort>& port) {
  std::string error;
  port = std::make_unique<VirtualPort>();
  port->link = link;
  port->pty = PseudoTerminal::open(options_.baud, error);
  if (!port->pty) return error;
  if (port->pty->watch() < 0)
    return "cannot watch " + port->pty->device() +
           " for programs opening it: " + std::strerror(errno);
  port->claim = Link::make(link, port->pty->device(), error);
  if (!port->claim) return error;

  VirtualPort* p = port.get();
  p->readable = std::make_unique<QSocketNotifier>(p->pty->master(), QSocketNotifier::Read);
  connect(p->readable.get(), &QSocketNotifier::activated, this, [this, p] { portReadable(*p); });
  p->watched = std::make_unique<QSocketNotifier>(p->pty->watch(), QSocketNotifier::Read);
  connect(p->watched.get(), &QSocketNotifier::activated, this, [this, p] { portReadable(*p); });
  return {};
}

// Opens and closes first: a program's bytes come after its open, and after the close of the
// program before it, whose bytes were all read by then.
void HubServer::portReadable(VirtualPort& port) {
  const int slave = port.pty->slave();
  for (const PseudoTerminal::Holder holder : port.pty->takeOpensAndCloses()) {
    if (holder == PseudoTerminal::Holder::Opened) {
      if (port.holders++ > 0) continue;
      ::tcflush(slave, TCIFLUSH);  // answers the last program left unread are not this one's
      port.client = hub_.connect(ClientKind::Cat, port.link);
    } else if (port.holders > 0 && --port.holders == 0) {
      readPort(port);  // what it wrote before it closed is its own
      hub_.disconnect(port.client, now());
      port.client = 0;
      ::tcflush(slave, TCIFLUSH);
    }
  }
  readPort(port);
  settle();
}

// Everything a program writes is read as it arrives, so that the gaps between its bytes are the
// ones it left, and queued in the hub; nothing waits in the terminal.
void HubServer::readPort(VirtualPort& port) {
  std::uint8_t buffer[kReadChunk];
  for (;;) {
    const ssize_t n = ::read(port.pty->master(), buffer, sizeof buffer);
    if (n > 0 && port.client) {
      if (trace_on())
        trace(hub_.nameOf(port.client) + ": " + format_bytes(buffer, static_cast<std::size_t>(n)));
      hub_.fromClient(port.client, buffer, static_cast<std::size_t>(n), now());
    } else if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) return;
  }
}

void HubServer::newConnections() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    socket->setReadBufferSize(kReadChunk * 4);
    const std::string name = "tcp " + socket->peerAddress().toString().toStdString() + ":" +
                             std::to_string(socket->peerPort());
    const ClientId id = hub_.connect(ClientKind::Net, name);
    sockets_[id] = socket;
    connect(socket, &QTcpSocket::readyRead, this, [this, id] { socketReadable(id); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, id] { socketReadable(id); });
    connect(socket, &QTcpSocket::disconnected, this, [this, id, socket] {
      sockets_.erase(id);
      hub_.disconnect(id, now());
      socket->deleteLater();
      settle();
    });
  }
  settle();
}

void HubServer::socketReadable(ClientId id) {
  const auto it = sockets_.find(id);
  if (it == sockets_.end()) return;
  QTcpSocket* socket = it->second;
  // A client that does not read its replies is not read from until it does.
  while (socket->bytesAvailable() > 0 && socket->bytesToWrite() < kMaxUnsent) {
    const QByteArray data = socket->read(kReadChunk);
    hub_.fromClient(id, reinterpret_cast<const std::uint8_t*>(data.constData()),
                    static_cast<std::size_t>(data.size()), now());
  }
  settle();
}

void HubServer::settle() {
  if (settling_) return;
  settling_ = true;
  for (;;) {
    const std::vector<Write> writes = hub_.takeWrites();
    const std::vector<Report> reports = hub_.takeReports();
    const std::vector<ClientId> closing = hub_.takeClosing();
    if (writes.empty() && reports.empty() && closing.empty()) break;
    for (const Write& w : writes) {
      const auto* data = reinterpret_cast<const char*>(w.bytes.data());
      const auto size = static_cast<qint64>(w.bytes.size());
      if (w.to == kRadio) {
        if (!radio_.isOpen()) continue;
        // Returns once the frame has left the port: the radio's time counts from then.
        const WriteResult result = radio_.write(w.bytes.data(), w.bytes.size());
        if (trace_on())
          trace("frame " + format_bytes(w.bytes.data(), w.bytes.size()) + ": " +
                (result.ok() ? std::string("sent") : result.reason));
        if (result.ok())
          hub_.frameSent(now());
        else
          radioGone("write failed: " + result.reason);
      } else if (const auto it = sockets_.find(w.to); it != sockets_.end()) {
        it->second->write(data, size);
      } else {
        for (const auto& port : ports_)
          if (port->client == w.to) {
            // Nobody reading: dropped, as a radio's answer on a line nobody listens to.
            [[maybe_unused]] const ssize_t n = ::write(port->pty->master(), data, w.bytes.size());
          }
      }
    }
    for (const Report& r : reports) print(r);
    for (const ClientId id : closing)
      if (const auto it = sockets_.find(id); it != sockets_.end()) it->second->disconnectFromHost();
  }

  // Input left while its client did not read its replies: read again from the event loop.
  for (const auto& [id, socket] : sockets_)
    if (socket->bytesAvailable() > 0 && socket->bytesToWrite() < kMaxUnsent)
      QMetaObject::invokeMethod(
          this, [this, id = id] { socketReadable(id); }, Qt::QueuedConnection);

  if (const auto next = hub_.nextDeadline())
    deadline_.start(static_cast<int>(std::max<Millis>(0, *next - now())));
  else
    deadline_.stop();
  settling_ = false;
}

}  // namespace catdeck::hub
