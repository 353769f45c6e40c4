#include "tools/hub/hub_server.hpp"

#include "serial/serial_link.hpp"
#include "text/hex.hpp"
#include "text/trace.hpp"

#include <QFile>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace catdeck::hub {
namespace {

constexpr int kReopenMs = 500;                 // how often a vanished radio port is looked for
constexpr std::size_t kMaxUnsent = 64 * 1024;  // a client's unread replies before we wait
// A client's unread replies past which it is taken for gone: only what it is told unasked (a web
// page's state messages) grows past kMaxUnsent, while it reads nothing at all.
constexpr std::size_t kMaxUnread = 1024 * 1024;
constexpr std::size_t kReadChunk = 4096;
constexpr int kLingerMs = 2000;  // how long a closing connection's last bytes are waited for
// In the epoll set, a lingering connection's key has this bit; a connection's is its client id.
constexpr std::uint64_t kLingerKey = std::uint64_t{1} << 63;
// Descriptors kept back from network clients for the radio's port, the virtual ports and the
// hub's own.
constexpr std::size_t kReservedDescriptors = 64;
constexpr std::size_t kBatch = 64;         // socket events taken at a time
constexpr std::size_t kMaxTls = 64;        // TLS sockets, handshaking or connected
constexpr int kHandshakeMs = 5000;         // a TLS handshake must be done within this
constexpr std::size_t kChecksWaiting = 4;  // password checks waiting behind the one running

// A reply for the trace, on one line: its line ends shown as \n. A cookie the web face sets is
// a key to the radio: its value is never shown.
std::string shown_text(const std::vector<std::uint8_t>& bytes) {
  std::string reply(bytes.begin(), bytes.end());
  constexpr std::string_view kCookie = "\r\nSet-Cookie: ";
  for (std::size_t at = reply.find(kCookie); at != std::string::npos;
       at = reply.find(kCookie, at + kCookie.size())) {
    const std::size_t from = at + kCookie.size();
    reply.replace(from, reply.find("\r\n", from) - from, "(not shown)");
  }
  std::string text;
  for (const char b : reply) {
    if (b == '\n')
      text += "\\n";
    else if (b == '\r')
      text += "\\r";
    else
      text += static_cast<char>(b);
  }
  return text;
}

// The client's IP address and its name in the hub's lines ("tcp 127.0.0.1:40112").
std::pair<std::string, std::string> peerOf(const QHostAddress& address, quint16 port,
                                           const char* kind) {
  const std::string ip = address.toString().toStdString();
  return {ip, std::string(kind) + " " + ip + ":" + std::to_string(port)};
}

}  // namespace

class PasswordChecks {
 public:
  PasswordChecks(QObject* context, std::function<Millis()> clock)
      : context_(context), clock_(std::move(clock)) {}
  ~PasswordChecks() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      for (Job& job : jobs_) wipe(job.password);
      jobs_.clear();
    }
    wanted_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  bool submit(const std::string& hash, std::string password,
              std::function<void(bool, Millis)> verdict) {
    const std::lock_guard lock(mutex_);
    if (jobs_.size() >= kChecksWaiting) {
      wipe(password);
      return false;
    }
    jobs_.push_back({hash, std::move(password), std::move(verdict)});
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    wanted_.notify_one();
    return true;
  }

 private:
  struct Job {
    std::string hash;
    std::string password;
    std::function<void(bool, Millis)> verdict;
  };

  static void wipe(std::string& text) {
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
    text.clear();
  }

  void run() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        wanted_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      const bool matches = password_matches(job.hash, job.password);
      wipe(job.password);
      // On the hub's thread; dropped if the server is gone by then.
      QMetaObject::invokeMethod(
          context_,
          [verdict = std::move(job.verdict), matches, clock = clock_] {
            verdict(matches, clock());
          },
          Qt::QueuedConnection);
    }
  }

  QObject* context_;
  std::function<Millis()> clock_;
  std::mutex mutex_;
  std::condition_variable wanted_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

void TlsListener::incomingConnection(qintptr descriptor) {
  if (mayAccept && !mayAccept()) {
    ::close(static_cast<int>(descriptor));
    if (refused) refused();
    return;
  }
  QSslServer::incomingConnection(descriptor);
}

void Listener::incomingConnection(qintptr descriptor) {
  if (accepted)
    accepted(static_cast<int>(descriptor));
  else
    ::close(static_cast<int>(descriptor));
}

// A network client's socket, watched in the hub's epoll set: what it sent is read a chunk at a
// time while the hub wants it, and the replies wait here until the socket takes them.
struct HubServer::Connection {
  int fd = -1;
  ClientId client = 0;
  std::uint32_t watching = 0;  // the events it is in the set for
  std::string out;
  bool ended = false;    // it shut down its side
  bool closing = false;  // closed once its replies are out
  bool wanted = true;    // the hub wants its input

  bool reading() const { return !ended && !closing && wanted && out.size() < kMaxUnsent; }

  ~Connection() {
    if (fd >= 0) ::close(fd);
  }
};

// A connection closed on our side, its replies written, read until the client closes too.
struct HubServer::Lingering {
  int fd = -1;
  Millis until = 0;

  ~Lingering() {
    if (fd >= 0) ::close(fd);
  }
};

HubServer::HubServer(ServerOptions options)
    : options_(std::move(options)),
      hub_(options_.hub),
      ports_(hub_, options_.baud,
             {[this](const Report& report) { print(report); }, [this] { settle(); },
              [this] { return now(); }}) {
  clock_.start();
  reopen_.setInterval(kReopenMs);
  connect(&reopen_, &QTimer::timeout, this, &HubServer::tryReopen);
  deadline_.setSingleShot(true);
  deadline_.setTimerType(Qt::PreciseTimer);
  connect(&deadline_, &QTimer::timeout, this, [this] {
    // What waits in the ports and sockets is read first: bytes that arrived while the hub was
    // busy are no gap and no pause, however late it looks, and an answer that came in time is
    // no timeout.
    readRadio();
    ports_.readAll();
    for (std::size_t batch = 0; batch <= connections_.size() / kBatch && socketBatch() == kBatch;)
      ++batch;
    hub_.tick(now());
    settle();
  });
  for (std::size_t i = 0; i < kFaceCount; ++i) {
    listeners_.push_back(std::make_unique<Listener>());
    listeners_.back()->accepted = [this, i](int descriptor) { accepted(descriptor, i); };
  }
  webFace_ = static_cast<std::size_t>(
      std::find_if(kFaces.begin(), kFaces.end(),
                   [](const Face& f) { return f.option == kWebFaceOption; }) -
      kFaces.begin());
  if (!options_.webPasswordHash.empty()) {
    door_ = std::make_unique<WebDoor>(options_.webPasswordHash);
    checks_ = std::make_unique<PasswordChecks>(this, [this] { return now(); });
    door_->setChecker([this](const std::string& hash, std::string password,
                             std::function<void(bool, Millis)> verdict) {
      return checks_->submit(hash, std::move(password), std::move(verdict));
    });
    door_->setTeller([this](const std::string& address, bool accepted) {
      print({accepted ? "web_login" : "web_login_failed", "",
             accepted ? "web page logged in from " + address
                      : "web login from " + address + " failed: wrong password"});
    });
  }
  sockets_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (sockets_ >= 0) {
    socketsReady_ = std::make_unique<QSocketNotifier>(sockets_, QSocketNotifier::Read);
    connect(socketsReady_.get(), &QSocketNotifier::activated, this, [this] {
      socketBatch();
      settle();
    });
  }
  lingerTimer_.setSingleShot(true);
  connect(&lingerTimer_, &QTimer::timeout, this, &HubServer::expireLingering);
  rlimit files{};
  const std::size_t soft =
      ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
          ? static_cast<std::size_t>(files.rlim_cur)
          : 1024;
  maxConnections_ = soft > 2 * kReservedDescriptors ? soft - kReservedDescriptors : soft / 2;
}

HubServer::~HubServer() {
  stop();
  checks_.reset();  // its thread ends before the door its verdicts go to
  tls_.reset();     // with the sockets still in their handshake, while the count is here
  socketsReady_.reset();
  if (sockets_ >= 0) ::close(sockets_);
}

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
    error = ports_.add(link);
    if (!error.empty()) return failed(error);
    print({"link", "", "virtual CAT port " + link});
  }

  // Each face on its own port, unless turned off. A face left at its default port gives way to
  // the program that holds it (flrig itself, a rigctld, another hub), so that the rest still
  // serve; a port the operator named is theirs to mend.
  for (std::size_t i = 0; i < kFaceCount; ++i) {
    const FaceListen& listen = options_.faces[i];
    if (!listen.at) continue;
    const Face& face = kFaces[i];
    Listener& listener = *listeners_[i];
    const ListenAddress& at = *listen.at;
    const QHostAddress address(QString::fromStdString(at.host));
    if (address.isNull()) return failed("cannot listen on " + at.host + ": not an IP address");
    const bool tls = i == webFace_ && !options_.webCert.empty();
    if (tls) {
      if (error = setUpTls(); !error.empty()) return failed(error);
    }
    QTcpServer& server = tls ? static_cast<QTcpServer&>(*tls_) : listener;
    if (!server.listen(address, at.port)) {
      const std::string where = at.host + ":" + std::to_string(at.port);
      if (listen.named || server.serverError() != QAbstractSocket::AddressInUseError)
        return failed("cannot listen on " + where + ": " + server.errorString().toStdString());
      const std::string leftOut = std::string(face.clients) + ": " + where +
                                  " is taken by another program (" + std::string(face.holder) +
                                  "?); serving without the " + std::string(face.name) +
                                  " face; --" + std::string(face.option) + " to choose another";
      std::fprintf(stderr, "catdeck-hub: %s\n", leftOut.c_str());
      print({"face_left_out", "", leftOut});
      continue;
    }
    const std::string where =
        server.serverAddress().toString().toStdString() + ":" + std::to_string(server.serverPort());
    print({"listening", "",
           "listening on " + where + " for " + std::string(face.clients) + (tls ? " (TLS)" : "") +
               (i == webFace_ && door_ ? ", a password asked" : "")});
    if (!address.isLoopback()) {
      const std::string warning = "warning: listening on " + where +
                                  ": any host that reaches this port can key the transmitter";
      std::fprintf(stderr, "catdeck-hub: %s\n", warning.c_str());
      print({"remote", "", warning});
    }
  }
  running_ = true;
  if (awaited_) reopen_.start();
  return {};
}

void HubServer::stop() {
  if (!running_) return;
  running_ = false;
  for (const auto& [id, socket] : std::exchange(tlsClients_, {})) {
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
  if (tls_) tls_->close();
  const Millis up = std::max<Millis>(1, now());
  char share[16];
  std::snprintf(share, sizeof share, "%.1f",
                100.0 * static_cast<double>(hub_.busyMs()) / static_cast<double>(up));
  print({"stats", "",
         "radio line busy " + std::to_string(hub_.busyMs()) + " ms of " + std::to_string(up) +
             " ms (" + share + " %); longest wait for the line " +
             std::to_string(hub_.longestWaitMs()) + " ms"});
  if (hub_.keyed() && radio_.isOpen()) {
    // Nobody would be left to unkey it.
    const CatFrame off = command_frame(kOpPttOff);
    const WriteResult result = radio_.write(off.data(), CatFrame::size);
    if (result.ok())
      print({"ptt_released", "", "PTT released: the hub is stopping"});
    else
      print({"ptt_left", "", "PTT off could not be sent as the hub stops: " + result.reason});
  } else if (hub_.keyed()) {
    print({"ptt_left", "", "PTT off could not be sent as the hub stops: the radio's port is gone"});
  }
  connections_.clear();
  lingering_.clear();
  for (const auto& listener : listeners_) listener->close();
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
  readRadio();
  settle();
}

void HubServer::readRadio() {
  if (!radio_.isOpen()) return;
  std::uint8_t buffer[kReadChunk];
  for (;;) {
    const ssize_t n = ::read(radio_.descriptor(), buffer, sizeof buffer);
    if (n > 0) {
      if (trace_on()) trace("radio: " + format_bytes(buffer, static_cast<std::size_t>(n)));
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

void HubServer::accepted(int descriptor, std::size_t face) {
  ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
  ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
  const int on = 1;
  ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // replies go at once
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length);
  const QHostAddress address(reinterpret_cast<const sockaddr*>(&peer));
  const auto port = peer.ss_family == AF_INET6
                        ? ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port)
                        : ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
  const auto [ip, name] = peerOf(address, port, "tcp");

  const auto id = std::make_shared<ClientId>(0);
  std::unique_ptr<Session> session = kFaces[face].make(contextFor(face, name, ip, id, false));

  if (connectionCount() >= maxConnections_) {
    // Past this the hub could run out of descriptors for the radio's port and the virtual ports.
    // The client is told as its face tells an overload, and nothing of it is read.
    session->end(Session::Ending::Overloaded);
    const std::string last = session->takeReply();
    [[maybe_unused]] const ssize_t n =
        ::send(descriptor, last.data(), last.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(descriptor);
    print({"refused", "",
           "client " + name + " refused: " + std::to_string(maxConnections_) +
               " connections are open, the most this hub keeps"});
    return;
  }

  auto connection = std::make_unique<Connection>();
  Connection* c = connection.get();
  c->fd = descriptor;
  c->client = *id = hub_.connect(std::move(session), name);
  connections_[c->client] = std::move(connection);
  epoll_event event{};
  event.events = c->watching = EPOLLIN | EPOLLRDHUP;
  event.data.u64 = static_cast<std::uint64_t>(c->client);
  ::epoll_ctl(sockets_, EPOLL_CTL_ADD, descriptor, &event);
  settle();
}
FaceContext HubServer::contextFor(std::size_t face, const std::string& name,
                                  const std::string& peer, const std::shared_ptr<ClientId>& id,
                                  bool tls) {
  FaceContext context{name, options_.hub.model, options_.faces[face].at->host};
  if (face != webFace_) return context;
  context.web.door = door_.get();
  context.web.tls = tls;
  context.web.peer = peer;
  context.web.clock = [this] { return now(); };
  // A login checked: the session answers it, and its reply is written.
  context.web.wake = [this, id] {
    hub_.wake(*id, now());
    settle();
  };
  return context;
}

std::string HubServer::setUpTls() {
  if (!QSslSocket::supportsSsl())
    return "cannot serve the web face on TLS: Qt has no TLS backend here (" +
           QSslSocket::sslLibraryBuildVersionString().toStdString() + ")";
  QFile certFile(QString::fromStdString(options_.webCert));
  if (!certFile.open(QIODevice::ReadOnly))
    return "cannot read the web face's certificate " + options_.webCert + ": " +
           certFile.errorString().toStdString();
  const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
  if (chain.isEmpty() || chain.first().isNull())
    return "cannot read the web face's certificate " + options_.webCert +
           ": no PEM certificate in it (--web-cert)";
  QFile keyFile(QString::fromStdString(options_.webKey));
  if (!keyFile.open(QIODevice::ReadOnly))
    return "cannot read the web face's private key " + options_.webKey + ": " +
           keyFile.errorString().toStdString();
  const QByteArray pem = keyFile.readAll();
  QSslKey key;
  for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
    key = QSslKey(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
    if (!key.isNull()) break;
  }
  if (key.isNull())
    return "cannot read the web face's private key " + options_.webKey +
           ": no PEM private key without a passphrase in it (--web-key)";
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setLocalCertificateChain(chain);
  configuration.setPrivateKey(key);
  configuration.setProtocol(QSsl::TlsV1_2OrLater);
  configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
  // Only HTTP/1.1 is spoken.
  configuration.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
  tls_ = std::make_unique<TlsListener>();
  tls_->setSslConfiguration(configuration);
  tls_->setHandshakeTimeout(kHandshakeMs);
  tls_->mayAccept = [this] { return tlsSockets_ < kMaxTls && connectionCount() < maxConnections_; };
  tls_->refused = [this] {
    print({"refused", "",
           "a TLS client refused: " + std::to_string(kMaxTls) +
               " TLS connections are open or opening, the most this hub keeps"});
  };
  connect(tls_.get(), &QSslServer::startedEncryptionHandshake, this, [this](QSslSocket* socket) {
    ++tlsSockets_;
    connect(socket, &QObject::destroyed, this, [this] { --tlsSockets_; });
  });
  connect(tls_.get(), &QTcpServer::pendingConnectionAvailable, this, &HubServer::tlsAccepted);
  return {};
}

void HubServer::tlsAccepted() {
  while (tls_->hasPendingConnections()) {
    auto* socket = qobject_cast<QSslSocket*>(tls_->nextPendingConnection());
    if (!socket) continue;
    socket->setParent(nullptr);
    const auto [ip, name] = peerOf(socket->peerAddress(), socket->peerPort(), "tls");
    const auto id = std::make_shared<ClientId>(0);
    std::unique_ptr<Session> session =
        kFaces[webFace_].make(contextFor(webFace_, name, ip, id, true));
    // Qt reads no more than this ahead while the hub wants none of the client's input.
    socket->setReadBufferSize(static_cast<qint64>(kMaxUnsent));
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const ClientId client = *id = hub_.connect(std::move(session), name);
    tlsClients_[client] = socket;
    connect(socket, &QIODevice::readyRead, this, [this, client] { tlsRead(client); });
    // A client whose replies piled up is read again as they leave.
    connect(socket, &QIODevice::bytesWritten, this, [this, client] { tlsRead(client); });
    connect(socket, &QAbstractSocket::disconnected, this,
            [this, client] { tlsGone(client, Hub::Departure::Closed); });
    connect(socket, &QAbstractSocket::errorOccurred, this,
            [this, client](QAbstractSocket::SocketError error) {
              tlsGone(client, error == QAbstractSocket::RemoteHostClosedError
                                  ? Hub::Departure::Closed
                                  : Hub::Departure::Failed);
            });
    tlsRead(client);  // what came with the handshake
  }
  settle();
}

void HubServer::tlsRead(ClientId id) {
  const auto it = tlsClients_.find(id);
  if (it == tlsClients_.end()) return;
  QSslSocket& socket = *it->second;
  char buffer[kReadChunk];
  // What Qt has read ahead, at most its buffer: a bounded cost for one event.
  while (socket.bytesAvailable() > 0 && hub_.wantsInput(id) &&
         static_cast<std::size_t>(socket.bytesToWrite()) < kMaxUnsent) {
    const qint64 n = socket.read(buffer, sizeof buffer);
    if (n <= 0) break;
    hub_.fromClient(id, reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(n),
                    now());
  }
  settle();
}

void HubServer::tlsGone(ClientId id, Hub::Departure how) {
  const auto it = tlsClients_.find(id);
  if (it == tlsClients_.end()) return;
  QSslSocket* socket = it->second;
  tlsClients_.erase(it);
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
  hub_.disconnect(id, now(), how);
  settle();
}

void HubServer::connectionReadable(Connection& c) {
  // A client that does not read its replies, or has as much waiting as it may, is not read from
  // until that changes: its own sending then waits.
  if (c.wanted && !hub_.wantsInput(c.client)) {
    c.wanted = false;
    hub_.notReading(c.client);
  }
  if (!c.reading()) return watch(c);
  char buffer[kReadChunk];
  const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
  if (n > 0) {
    hub_.fromClient(c.client, reinterpret_cast<const std::uint8_t*>(buffer),
                    static_cast<std::size_t>(n), now());
  } else if (n == 0) {
    c.ended = true;
    watch(c);
    hub_.inputEnded(c.client, now());
  } else if (errno != EAGAIN && errno != EINTR) {
    closeConnection(c.client, Hub::Departure::Failed);  // a reset: gone now, PTT released now
  }
}
void HubServer::flush(Connection& c) {
  while (!c.out.empty()) {
    const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (n > 0) {
      c.out.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      break;
    } else {
      return closeConnection(c.client, Hub::Departure::Failed);  // the client went away
    }
  }
  if (c.out.empty() && c.closing) return lingerThenClose(c.client);
  if (c.out.size() > kMaxUnread) {
    print({"client_ended", hub_.nameOf(c.client),
           "client " + hub_.nameOf(c.client) + " ended: it left " +
               std::to_string(kMaxUnread / 1024) + " KiB of what it was told unread"});
    return closeConnection(c.client, Hub::Departure::Failed);
  }
  watch(c);
}

void HubServer::watch(Connection& c) {
  // Its end is watched while it is read (or held), never once it ended or is closing, where it
  // would be reported again and again; errors and hang-ups are reported whatever it asks.
  std::uint32_t events = 0;
  if (c.reading()) events |= EPOLLIN;
  if (!c.ended && !c.closing) events |= EPOLLRDHUP;
  if (!c.out.empty()) events |= EPOLLOUT;
  if (c.watching == events) return;
  epoll_event event{};
  event.events = events;
  event.data.u64 = static_cast<std::uint64_t>(c.client);
  ::epoll_ctl(sockets_, EPOLL_CTL_MOD, c.fd, &event);
  c.watching = events;
}

std::size_t HubServer::socketBatch() {
  // One batch, then back to the event loop: the radio, the ports and the timers are never kept
  // waiting behind the network, however many clients are busy. What is left is reported again.
  epoll_event events[kBatch];
  const int n = ::epoll_wait(sockets_, events, static_cast<int>(kBatch), 0);
  for (int i = 0; i < n; ++i) {
    const std::uint64_t key = events[i].data.u64;
    if ((key & kLingerKey) != 0) {
      lingerEvent(key);
      continue;
    }
    const auto id = static_cast<ClientId>(key);
    const std::uint32_t what = events[i].events;
    if ((what & (EPOLLERR | EPOLLHUP)) != 0) {
      closeConnection(id, Hub::Departure::Failed);  // reset: gone now, PTT released now
      continue;
    }
    if (const auto it = connections_.find(id); it != connections_.end() && (what & EPOLLOUT))
      flush(*it->second);
    const auto it = connections_.find(id);
    if (it == connections_.end()) continue;
    Connection& c = *it->second;
    if ((what & EPOLLIN) != 0 && c.reading())
      connectionReadable(c);
    else if ((what & EPOLLRDHUP) != 0 && !c.reading() && !c.ended && !c.closing)
      // It closed while its input was held: what it left can no longer reach it in any reply.
      closeConnection(id, Hub::Departure::Closed);
  }
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void HubServer::lingerThenClose(ClientId id) {
  const auto it = connections_.find(id);
  if (it == connections_.end()) return;
  const std::uint64_t key = kLingerKey | ++lingerCount_;
  auto lingering = std::make_unique<Lingering>();
  lingering->fd = std::exchange(it->second->fd, -1);
  lingering->until = now() + kLingerMs;
  ::shutdown(lingering->fd, SHUT_WR);
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.u64 = key;
  ::epoll_ctl(sockets_, EPOLL_CTL_MOD, lingering->fd, &event);
  lingering_[key] = std::move(lingering);
  lingerOrder_.push_back(key);
  closeConnection(id);
  if (!lingerTimer_.isActive()) lingerTimer_.start(kLingerMs);
}

void HubServer::lingerEvent(std::uint64_t key) {
  const auto it = lingering_.find(key);
  if (it == lingering_.end()) return;
  char buffer[kReadChunk];
  const ssize_t n = ::recv(it->second->fd, buffer, sizeof buffer, 0);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) lingering_.erase(it);
}

void HubServer::expireLingering() {
  // All linger the same time: the oldest end first.
  while (!lingerOrder_.empty()) {
    const auto it = lingering_.find(lingerOrder_.front());
    if (it != lingering_.end() && it->second->until > now()) break;
    if (it != lingering_.end()) lingering_.erase(it);
    lingerOrder_.pop_front();
  }
  if (lingerOrder_.empty())
    lingerTimer_.stop();
  else
    lingerTimer_.start(
        static_cast<int>(std::max<Millis>(1, lingering_.at(lingerOrder_.front())->until - now())));
}
void HubServer::closeConnection(ClientId id, Hub::Departure how) {
  const auto it = connections_.find(id);
  if (it == connections_.end()) return;
  const std::unique_ptr<Connection> connection = std::move(it->second);
  connections_.erase(it);
  if (connection->fd >= 0) ::epoll_ctl(sockets_, EPOLL_CTL_DEL, connection->fd, nullptr);
  hub_.disconnect(id, now(), how);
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
      } else if (const auto t = tlsClients_.find(w.to); t != tlsClients_.end()) {
        if (trace_on()) trace(hub_.nameOf(w.to) + " <- " + shown_text(w.bytes));
        QSslSocket& socket = *t->second;
        socket.write(reinterpret_cast<const char*>(w.bytes.data()),
                     static_cast<qint64>(w.bytes.size()));
        if (static_cast<std::size_t>(socket.bytesToWrite()) > kMaxUnread) {
          print({"client_ended", hub_.nameOf(w.to),
                 "client " + hub_.nameOf(w.to) + " ended: it left " +
                     std::to_string(kMaxUnread / 1024) + " KiB of what it was told unread"});
          tlsGone(w.to, Hub::Departure::Failed);
        }
      } else if (const auto c = connections_.find(w.to); c != connections_.end()) {
        if (trace_on()) trace(hub_.nameOf(w.to) + " <- " + shown_text(w.bytes));
        c->second->out.append(reinterpret_cast<const char*>(w.bytes.data()), w.bytes.size());
        flush(*c->second);
      } else {
        ports_.write(w.to, w.bytes);
      }
    }
    for (const Report& r : reports) print(r);
    for (const ClientId id : closing) {
      // A TLS client: its replies are written, then the connection is closed; its end is the
      // client gone.
      if (const auto t = tlsClients_.find(id); t != tlsClients_.end())
        t->second->disconnectFromHost();
      if (const auto c = connections_.find(id); c != connections_.end()) {
        c->second->closing = true;
        flush(*c->second);
      }
    }
  }

  // Inputs the hub wants none of wait, and so do their writers; the others are read again. Only
  // those whose state changed are touched.
  for (const auto& [id, wanted] : hub_.takeInputChanges()) {
    if (const auto c = connections_.find(id); c != connections_.end()) {
      c->second->wanted = wanted;
      watch(*c->second);
    } else if (tlsClients_.count(id) != 0) {
      // What Qt has kept meanwhile is read once the hub is done with this event.
      if (wanted)
        QMetaObject::invokeMethod(
            this, [this, id] { tlsRead(id); }, Qt::QueuedConnection);
    } else {
      ports_.setWanted(id, wanted);
    }
  }

  if (const auto next = hub_.nextDeadline())
    deadline_.start(static_cast<int>(std::max<Millis>(0, *next - now())));
  else
    deadline_.stop();
  settling_ = false;
}

}  // namespace catdeck::hub
