#pragma once

// The hub's virtual CAT ports on Qt Core: a pseudo-terminal for each program that opens one,
// behind the port's link, which moves on to a fresh terminal at each open, so that no program's
// bytes meet another's. Who opens and closes a terminal is watched, and a terminal's writers are
// held until the hub has seen its open, and again while the hub wants none of their input. A
// program's bytes are read as they arrive, a slice at a time and no more than the hub takes now;
// what a program left as it closed is its own, unless another opened the terminal before it was
// read. The ports tell the Hub what their programs do and write what it answers; the server that
// owns them carries out the rest (its print, settle and clock are handed in), and tells them
// what the Hub wants read and written.

#include "serial/pseudo_terminal.hpp"
#include "tools/hub/core/hub.hpp"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace catdeck::hub {

class VirtualPorts : public QObject {
 public:
  // What the ports need of the server that owns them.
  struct Server {
    std::function<void(const Report&)> print;
    // Carries out what the hub asked for since the last call.
    std::function<void()> settle;
    std::function<Millis()> now;
  };

  // Ports whose terminals are raw at `baud` until their programs set their own line.
  VirtualPorts(Hub& hub, std::int32_t baud, Server server);
  ~VirtualPorts() override;

  // Makes a port at `link`, with a terminal for the first program to open it. On failure returns
  // the reason and keeps nothing of it.
  std::string add(const std::string& link);
  // Closes every terminal and removes the links; the hub is not told.
  void clear();
  // One slice of what waits in each program's terminal, as far as the hub takes it.
  void readAll();
  // Writes to the terminal of a program on a virtual port, if `to` is one.
  void write(ClientId to, const std::vector<std::uint8_t>& bytes);
  // Reads the program's input again, or holds it and its writers, as the hub wants it or not, if
  // `id` is a program on a virtual port.
  void setWanted(ClientId id, bool wanted);

 private:
  struct Terminal;
  struct Port;

  // A fresh pseudo-terminal behind the port's link, for the next program that opens it.
  std::string addTerminal(Port& port);
  void terminalEvents(Terminal& terminal);
  // One slice of what waits in the terminal; none while the hub wants none of its client's
  // input. Returns the bytes read.
  std::size_t readTerminal(Terminal& terminal);
  void retire(Terminal& terminal);

  Hub& hub_;
  std::int32_t baud_;
  Server server_;
  std::vector<std::unique_ptr<Port>> ports_;
  std::map<ClientId, Terminal*> terminals_;  // of the programs on the ports
};

}  // namespace catdeck::hub
