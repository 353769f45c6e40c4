/* The client's header and wrappers used from C, the way a C program links them. */
#include "net/client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static int failures = 0;
static int checks = 0;

static void check(int ok, const char* what) {
  ++checks;
  if (!ok) {
    ++failures;
    fprintf(stderr, "FAILED: %s\n", what);
  }
}

int main(void) {
  /* Make sure descriptor 0 is open, so that closing it by mistake would show. */
  if (fcntl(0, F_GETFD) == -1) open("/dev/null", O_RDONLY);

  mojaDisconnect(); /* before any connect: releases nothing that is not its own */
  check(fcntl(0, F_GETFD) != -1, "standard input survives a disconnect before connect");
  check(ConnectSocket == CATDECK_INVALID_SOCKET, "no connection at start");

  int listener = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, (struct sockaddr*)&address, length) != 0 || listen(listener, 1) != 0) {
    perror("loopback listener");
    return 1;
  }
  getsockname(listener, (struct sockaddr*)&address, &length);
  char port[16];
  snprintf(port, sizeof port, "%u", (unsigned)ntohs(address.sin_port));

  szServerName = "127.0.0.1";
  TcpPort = port;
  check(mojaConnect() == 1, "connect");
  int peer = accept(listener, NULL, NULL);
  mojaSend("hello");
  char got[16] = {0};
  check(recv(peer, got, 5, MSG_WAITALL) == 5 && strcmp(got, "hello") == 0, "send");
  check(send(peer, "73", 2, 0) == 2, "server send");
  check(mojaReceive() == 1 && strcmp(rxMsg, "73") == 0, "receive");
  mojaDisconnect();
  check(recv(peer, got, 1, 0) == 0, "server sees the end of the stream");
  close(peer);
  close(listener);

  printf("%d passed, %d failed\n", checks - failures, failures);
  return failures == 0 ? 0 : 1;
}
