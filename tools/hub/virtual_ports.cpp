#include "tools/hub/virtual_ports.hpp"

#include "text/hex.hpp"
#include "text/trace.hpp"

#include <QSocketNotifier>

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace catdeck::hub {
namespace {

constexpr std::size_t kReadChunk = 4096;

// A notifier destroyed from inside one of its own signals is deleted by the event loop; it stops
// watching its descriptor now, before the descriptor is closed.
void dispose(QSocketNotifier*& notifier) {
  if (!notifier) return;
  notifier->setEnabled(false);
  notifier->deleteLater();
  notifier = nullptr;
}

// Everything waiting in a non-blocking descriptor.
std::vector<std::uint8_t> drain(int fd) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[kReadChunk];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.insert(bytes.end(), buffer, buffer + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return bytes;
  }
}

}  // namespace

// One pseudo-terminal behind a virtual port's link. The link points at a terminal nobody has
// opened yet; the first program to open it has it to itself, and the link moves on to a fresh
// one, so that the next program's bytes never meet this one's. Nobody's writes get through until
// the hub has seen the open: a terminal without its program is held.
struct VirtualPorts::Terminal {
  Port* port = nullptr;
  std::unique_ptr<PseudoTerminal> pty;
  QSocketNotifier* readable = nullptr;
  QSocketNotifier* watched = nullptr;
  int holders = 0;
  bool used = false;   // a program opened it
  bool mixed = false;  // a program opened it before what the last one left was read
  bool wanted = true;  // the hub wants its program's input
  ClientId client = 0;

  ~Terminal() {
    dispose(readable);
    dispose(watched);
  }
};

struct VirtualPorts::Port {
  std::string link;
  std::unique_ptr<Link> claim;
  std::vector<std::unique_ptr<Terminal>> terminals;  // the last one is the one linked
};

VirtualPorts::VirtualPorts(Hub& hub, std::int32_t baud, Server server)
    : hub_(hub), baud_(baud), server_(std::move(server)) {}

VirtualPorts::~VirtualPorts() = default;

std::string VirtualPorts::add(const std::string& link) {
  auto port = std::make_unique<Port>();
  port->link = link;
  std::string error = addTerminal(*port);
  if (error.empty()) ports_.push_back(std::move(port));
  return error;
}

void VirtualPorts::clear() {
  terminals_.clear();
  ports_.clear();
}

void VirtualPorts::readAll() {
  for (const auto& [id, terminal] : terminals_) readTerminal(*terminal);
}

void VirtualPorts::write(ClientId to, const std::vector<std::uint8_t>& bytes) {
  const auto t = terminals_.find(to);
  if (t == terminals_.end()) return;
  if (trace_on()) trace(t->second->port->link + " <- " + format_bytes(bytes.data(), bytes.size()));
  // Nobody reading: dropped, as a radio's answer on a line nobody listens to.
  [[maybe_unused]] const ssize_t n = ::write(t->second->pty->master(), bytes.data(), bytes.size());
}

void VirtualPorts::setWanted(ClientId id, bool wanted) {
  const auto t = terminals_.find(id);
  if (t == terminals_.end()) return;
  t->second->wanted = wanted;
  t->second->readable->setEnabled(wanted);
  t->second->pty->holdWriters(!wanted);
}

std::string VirtualPorts::addTerminal(Port& port) {
  std::string error;
  auto terminal = std::make_unique<Terminal>();
  terminal->port = &port;
  terminal->pty = PseudoTerminal::open(baud_, error);
  if (!terminal->pty) return error;
  if (terminal->pty->watch() < 0)
    return "cannot watch " + terminal->pty->device() +
           " for programs opening it: " + std::strerror(errno);
  if (!port.claim) {
    port.claim = Link::make(port.link, terminal->pty->device(), error);
    if (!port.claim) return error;
  } else if (!port.claim->retarget(terminal->pty->device(), error)) {
    return error;
  }
  // Its writers wait until the hub has seen who opened it and moved the link on: a program that
  // opens, writes and closes at once cannot leave its bytes where the next one's would follow.
  terminal->pty->holdWriters(true);
  Terminal* t = terminal.get();
  t->readable = new QSocketNotifier(t->pty->master(), QSocketNotifier::Read, this);
  connect(t->readable, &QSocketNotifier::activated, this, [this, t] { terminalEvents(*t); });
  t->watched = new QSocketNotifier(t->pty->watch(), QSocketNotifier::Read, this);
  connect(t->watched, &QSocketNotifier::activated, this, [this, t] { terminalEvents(*t); });
  port.terminals.push_back(std::move(terminal));
  return {};
}

// Opens and closes first: a program's bytes come after its open, and after the close of the
// program before it, whose bytes were all read by then.
void VirtualPorts::terminalEvents(Terminal& t) {
  const int slave = t.pty->slave();
  std::vector<PseudoTerminal::Holder> events = t.pty->takeOpensAndCloses();
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i] == PseudoTerminal::Holder::Opened) {
      if (t.holders++ > 0) {
        // A second program at once: their bytes cannot be told apart.
        server_.print({"mixed_bytes", t.port->link,
                       "client " + t.port->link +
                           ": a second program opened it; its bytes wait for a "
                           "200 ms gap before they make frames again"});
        hub_.resync(t.client, server_.now());
        continue;
      }
      ::tcflush(slave, TCIFLUSH);  // answers the last program left unread are not this one's
      t.client = hub_.connectPort(t.port->link);
      terminals_[t.client] = &t;
      t.wanted = true;  // the hub reads a new client until it says otherwise
      if (std::exchange(t.mixed, false)) hub_.resync(t.client, server_.now());
      if (!std::exchange(t.used, true) && &t == t.port->terminals.back().get()) {
        const std::string error = addTerminal(*t.port);
        if (!error.empty())
          server_.print(
              {"link", t.port->link, "warning: the next program shares this port: " + error});
      }
    } else if (t.holders > 0 && --t.holders == 0) {
      // What it wrote before it closed is its own, unless another program opened the terminal
      // before it was read: then it may hold that one's bytes too.
      const std::vector<std::uint8_t> left = drain(t.pty->master());
      for (const PseudoTerminal::Holder later : t.pty->takeOpensAndCloses())
        events.push_back(later);
      const bool another = std::find(events.begin() + static_cast<long>(i) + 1, events.end(),
                                     PseudoTerminal::Holder::Opened) != events.end();
      if (another && !left.empty()) {
        server_.print({"mixed_bytes", t.port->link,
                       "client " + t.port->link + ": " + std::to_string(left.size()) +
                           " bytes of two programs could not be told apart; dropped"});
        t.mixed = true;
      } else if (!left.empty()) {
        if (trace_on()) trace(t.port->link + ": " + format_bytes(left.data(), left.size()));
        hub_.fromClient(t.client, left.data(), left.size(), server_.now());
      }
      terminals_.erase(t.client);
      hub_.disconnect(t.client, server_.now());
      t.client = 0;
      t.pty->holdWriters(true);
      ::tcflush(slave, TCIFLUSH);
    }
  }
  if (t.client) {
    readTerminal(t);
    // Its writers go on once the hub has seen all that happened to the terminal.
    t.readable->setEnabled(t.wanted);
    t.pty->holdWriters(!t.wanted);
  }
  if (t.used && t.holders == 0 && &t != t.port->terminals.back().get())
    retire(t);
  else
    server_.settle();
}

void VirtualPorts::retire(Terminal& t) {
  auto& terminals = t.port->terminals;
  const auto it = std::find_if(terminals.begin(), terminals.end(),
                               [&t](const std::unique_ptr<Terminal>& p) { return p.get() == &t; });
  if (it != terminals.end()) terminals.erase(it);
  server_.settle();
}

std::size_t VirtualPorts::readTerminal(Terminal& t) {
  if (!t.client) {
    drain(t.pty->master());  // nobody holds it: nobody's bytes
    return 0;
  }
  std::uint8_t buffer[kReadChunk];
  std::size_t total = 0;
  for (;;) {
    // No more than the hub takes now: the rest waits in the terminal, and its writer with it.
    const std::size_t room = hub_.inputRoom(t.client);
    if (room == 0 && t.wanted) {
      // The line got busier since the hub last said: its writers wait until it says again.
      t.wanted = false;
      t.readable->setEnabled(false);
      t.pty->holdWriters(true);
      hub_.notReading(t.client);
    }
    const std::size_t want = std::min({sizeof buffer, kSliceBytes - total, room});
    if (want == 0) break;  // more may wait: read again when the hub wants it
    const ssize_t n = ::read(t.pty->master(), buffer, want);
    if (n > 0) {
      const auto size = static_cast<std::size_t>(n);
      if (trace_on()) trace(t.port->link + ": " + format_bytes(buffer, size));
      hub_.fromClient(t.client, buffer, size, server_.now());
      total += size;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) hub_.portEmpty(t.client, server_.now());
    break;
  }
  return total;
}

}  // namespace catdeck::hub
