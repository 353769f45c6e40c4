#pragma once

// The hub's I/O on Qt Core, in one thread: the radio's port (the serial library's, watched with a
// QSocketNotifier), the virtual CAT ports (pseudo-terminals, read as their bytes arrive, with a
// watch on who opens and closes them),
// network clients (QTcpServer) and the timer that lets the hub's time limits pass. Everything it
// reads goes to Hub; everything Hub asks for is written, closed or printed here.

#include "serial/pseudo_terminal.hpp"
#include "serial/termios_port.hpp"
#include "tools/hub/hub.hpp"
#include "tools/hub/options.hpp"

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QTcpSocket;

namespace catdeck::hub {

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
  struct VirtualPort;

  Millis now() const { return clock_.elapsed(); }
  void print(const Report& report);
  OpenResult openRadio();
  void printRadio();
  void radioReadable();
  void radioGone(const std::string& reason);
  void tryReopen();
  std::string makePort(const std::string& link, std::unique_ptr<VirtualPort>& port);
  void portReadable(VirtualPort& port);
  void readPort(VirtualPort& port);
  void newConnections();
  void socketReadable(ClientId id);
  // Carries out what the hub asked for and arms the timer for its next deadline.
  void settle();

  ServerOptions options_;
  Hub hub_;
  QElapsedTimer clock_;
  TermiosPort radio_;
  std::unique_ptr<QSocketNotifier> radioNotifier_;
  QTimer reopen_;
  bool awaited_ = false;     // the radio's port has not been there yet
  std::string reopenError_;  // why the port that is there cannot be opened, as last printed
  QTimer deadline_;
  QTcpServer server_;
  std::vector<std::unique_ptr<VirtualPort>> ports_;
  std::map<ClientId, QTcpSocket*> sockets_;
  bool settling_ = false;
  bool running_ = false;
};

}  // namespace catdeck::hub
