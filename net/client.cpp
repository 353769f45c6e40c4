#include "net/client.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int ConnectSocket = CATDECK_INVALID_SOCKET;
char rxMsg[CATDECK_RX_BLOCK + 1] = {};
const char* szServerName = nullptr;
const char* TcpPort = nullptr;

namespace {

// POSIX sockets need no library start-up or release; these keep the steps of the flow in place.
int socketLibraryStartup() { return 0; }
void socketLibraryCleanup() {}

void report(const char* format, int code) {
  std::printf(format, code);
  std::fflush(stdout);
}

void closeConnection() {
  if (ConnectSocket != CATDECK_INVALID_SOCKET) ::close(ConnectSocket);
  ConnectSocket = CATDECK_INVALID_SOCKET;
}

}  // namespace

bool Client::Start() {
  // One connection at a time: a new start replaces the old connection instead of leaking it.
  closeConnection();

  const int startup = socketLibraryStartup();
  if (startup != 0) {
    report("WSAStartup failed: %d\n", startup);
    return false;
  }

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;

  addrinfo* result = nullptr;
  const int lookup = ::getaddrinfo(szServerName, TcpPort, &hints, &result);
  if (lookup != 0) {
    report("getaddrinfo failed: %d\n", lookup);
    socketLibraryCleanup();
    return false;
  }

  // Only the first address is tried.
  const addrinfo* address = result;
  ConnectSocket =
      ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
  if (ConnectSocket == CATDECK_INVALID_SOCKET) {
    report("Error at socket(): %d\n", errno);
    ::freeaddrinfo(result);
    socketLibraryCleanup();
    return false;
  }

  if (::connect(ConnectSocket, address->ai_addr, address->ai_addrlen) != 0) closeConnection();
  ::freeaddrinfo(result);

  if (ConnectSocket == CATDECK_INVALID_SOCKET) {
    std::printf("Unable to connect to server!\n");
    std::fflush(stdout);
    socketLibraryCleanup();
    return false;
  }
  return true;
}

void Client::Stop() {
  // Without a connection there is nothing to shut down: the old number may name another file.
  if (ConnectSocket != CATDECK_INVALID_SOCKET) {
    if (::shutdown(ConnectSocket, SHUT_WR) != 0) report("shutdown failed: %d\n", errno);
    closeConnection();
  }
  socketLibraryCleanup();
}

bool Client::Send(const char* szMsg) {
  ssize_t sent = -1;
  if (szMsg == nullptr) {
    errno = EINVAL;
  } else {
    // A peer that has gone away fails the send instead of raising SIGPIPE. A partial send
    // counts as sent.
    sent = ::send(ConnectSocket, szMsg, std::strlen(szMsg), MSG_NOSIGNAL);
  }
  if (sent < 0) {
    report("send failed: %d\n", errno);
    Stop();
    return false;
  }
  return true;
}

bool Client::Recv() {
  char block[CATDECK_RX_BLOCK];
  const ssize_t received = ::recv(ConnectSocket, block, sizeof block, 0);
  if (received <= 0) return false;
  std::memset(rxMsg, 0, sizeof rxMsg);
  // Text ends at the first zero byte; rxMsg keeps its last byte zero.
  std::strncpy(rxMsg, block, static_cast<std::size_t>(received));
  return true;
}

extern "C" {

int mojaConnect(void) { return Client::Start() ? 1 : 0; }
void mojaDisconnect(void) { Client::Stop(); }
void mojaSend(const char* str) { Client::Send(str); }
int mojaReceive(void) { return Client::Recv() ? 1 : 0; }
}
