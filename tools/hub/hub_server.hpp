#pragma once

// The hub's I/O on Qt Core, in one thread: the radio's port (the serial library's, watched with a
// QSocketNotifier), the virtual CAT ports (VirtualPorts, virtual_ports.hpp: a pseudo-terminal for
// each program that opens one, which tell the Hub themselves what their programs do), network
// clients (accepted by QTcpServer, then read and written on their sockets, all in one epoll set)
// and the timer that lets the hub's time limits pass. Everything it reads goes to Hub; everything
// Hub asks for is written, closed or printed here, and what it wants read of a virtual port's
// program or written to it is handed to the ports. A virtual port is read a slice at a time, a
// socket a chunk at a time, the sockets a batch at a time, and the radio's port to its end, so
// that no source keeps the others, the timers or the stop signal waiting; what an event costs
// does not grow with the number of clients connected.

#include "serial/termios_port.hpp"
#include "tools/hub/core/hub.hpp"
#include "tools/hub/options.hpp"
#include "tools/hub/virtual_ports.hpp"
#include "tools/hub/web/web_door.hpp"

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <deque>
#include <functional>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace catdeck::hub {

// Hands over each accepted connection's socket; the server reads and writes it itself, so that a
// client that shuts down its side still gets its replies.
class Listener : public QTcpServer {
 public:
  std::function<void(int)> accepted;

 protected:
  void incomingConnection(qintptr descriptor) override;
};

// The web face on TLS: Qt's server does the handshake (at most kHandshakeMs) and hands over
// the socket, through which the hub then reads and writes. Past kMaxTls sockets, handshaking or
// connected, a new connection is closed at once: each has a notifier of its own, so their
// number bounds what an event costs.
class TlsListener : public QSslServer {
 public:
  std::function<bool()> mayAccept;  // false: closed at once
  std::function<void()> refused;

 protected:
  void incomingConnection(qintptr descriptor) override;
};

// Password checks, one at a time on a thread of their own: each takes a tenth of a second or
// more, which the hub's thread never waits (PTT off goes first). At most kChecksWaiting wait
// behind the one running; past that a login is refused for now. The verdict is handed back to
// the hub's thread through its event loop.
class PasswordChecks;

class HubServer : public QObject {
 public:
  explicit HubServer(ServerOptions options);
  ~HubServer() override;

  // Opens the radio's port, makes the virtual ports and listens. A radio port that is not there
  // yet is waited for, as one that went away. On failure returns the reason and leaves nothing
  // behind.
  std::string start();
  // Unkeys a transmitter keyed over CAT, then closes everything and removes the links.
  void stop();

 private:
  struct Connection;
  struct Lingering;

  Millis now() const { return clock_.elapsed(); }
  void print(const Report& report);
  OpenResult openRadio();
  void printRadio();
  void radioReadable();
  // Hands the hub what the radio sent.
  void readRadio();
  void radioGone(const std::string& reason);
  void tryReopen();
  // A client of the face kFaces[face] connected.
  void accepted(int descriptor, std::size_t face);
  // What a session of kFaces[face] is made with, for the client `name` at `peer`; `id` is
  // filled in once the hub has given it one.
  FaceContext contextFor(std::size_t face, const std::string& name, const std::string& peer,
                         const std::shared_ptr<ClientId>& id, bool tls);
  // The web face's TLS set up from --web-cert and --web-key; why not, empty when it was.
  std::string setUpTls();
  // TLS clients: a handshake done, bytes decrypted, the socket gone.
  void tlsAccepted();
  void tlsRead(ClientId id);
  void tlsGone(ClientId id, Hub::Departure how);
  // Network clients and lingering connections now, on both kinds of socket.
  std::size_t connectionCount() const {
    return connections_.size() + lingering_.size() + tlsClients_.size();
  }
  // Takes one batch of the sockets' events (reads, room to write, resets, ends), at most kBatch;
  // returns how many there were.
  std::size_t socketBatch();
  // One chunk of what the client sent, unless the hub wants none of it now.
  void connectionReadable(Connection& connection);
  void flush(Connection& connection);
  // Puts the connection in the epoll set for what it waits for now: its input while it is read,
  // its end, room to write while replies wait.
  void watch(Connection& connection);
  // Closes a connection at once and tells the hub the client is gone: `Failed` for a reset or an
  // error, which releases a PTT it keyed whatever its face says of closing.
  void closeConnection(ClientId id, Hub::Departure how = Hub::Departure::Closed);
  // Closes a connection whose replies are all written: the client's last bytes may still be on
  // their way, and a socket closed with bytes unread resets the connection, which may take the
  // last reply with it. So its sending side is shut and what still comes is read and dropped
  // until the client closes too, or for at most kLingerMs.
  void lingerThenClose(ClientId id);
  void lingerEvent(std::uint64_t key);
  void expireLingering();
  // Carries out what the hub asked for, holds or frees the inputs the hub wants none or more of,
  // and arms the timer for its next deadline.
  void settle();

  ServerOptions options_;
  Hub hub_;
  VirtualPorts ports_;
  QElapsedTimer clock_;
  TermiosPort radio_;
  std::unique_ptr<QSocketNotifier> radioNotifier_;
  QTimer reopen_;
  bool awaited_ = false;     // the radio's port has not been there yet
  std::string reopenError_;  // why the port that is there cannot be opened, as last printed
  QTimer deadline_;
  std::vector<std::unique_ptr<Listener>> listeners_;  // one for each face, as kFaces
  std::size_t webFace_;                               // the web face's row in kFaces
  // With a password set: the web face's door, and the thread its checks run on.
  std::unique_ptr<WebDoor> door_;
  std::unique_ptr<PasswordChecks> checks_;
  // With --web-cert: the web face's listener instead of its plain one, and its clients.
  std::unique_ptr<TlsListener> tls_;
  std::size_t tlsSockets_ = 0;  // from the handshake's start until the socket is gone
  std::map<ClientId, QSslSocket*> tlsClients_;
  std::map<ClientId, std::unique_ptr<Connection>> connections_;
  // Every network socket, in one epoll set watched by one notifier, so that an event costs the
  // same however many clients are connected.
  int sockets_ = -1;
  std::unique_ptr<QSocketNotifier> socketsReady_;
  // Network clients and lingering connections together, at most: the rest of the descriptors
  // the system lets the hub have are kept for the radio's port and the virtual ports.
  std::size_t maxConnections_ = 0;
  std::map<std::uint64_t, std::unique_ptr<Lingering>> lingering_;
  std::deque<std::uint64_t> lingerOrder_;  // oldest first
  QTimer lingerTimer_;
  std::uint64_t lingerCount_ = 0;
  bool settling_ = false;
  bool running_ = false;
};

}  // namespace catdeck::hub
