#include "net/client.h"
#include "support/stdout_capture.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A listening socket on loopback, on a port the system picks. Accepts one peer at a time.
class LoopbackServer {
 public:
  explicit LoopbackServer(int family) {
    listener_ = ::socket(family, SOCK_STREAM, 0);
    sockaddr_storage address{};
    socklen_t length;
    if (family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&address);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      length = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&address);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *a;
    }
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 4) != 0) {
      ::close(listener_);
      listener_ = -1;
      return;
    }
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    const in_port_t port = family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&address)->sin_port;
    port_ = std::to_string(ntohs(port));
  }
  ~LoopbackServer() {
    dropPeer();
    if (listener_ >= 0) ::close(listener_);
  }

  bool ok() const { return listener_ >= 0; }
  const char* port() const { return port_.c_str(); }

  // Takes the connection that the client made; connect completes through the backlog.
  bool accept() {
    peer_ = ::accept(listener_, nullptr, nullptr);
    return peer_ >= 0;
  }
  void send(const void* data, std::size_t size) {
    ASSERT_EQ(::send(peer_, data, size, 0), ssize_t(size));
  }
  void send(const std::string& text) { send(text.data(), text.size()); }
  // Reads until `size` bytes or the end of the stream.
  std::string receive(std::size_t size) {
    std::string out;
    char buffer[1024];
    while (out.size() < size) {
      const ssize_t n = ::recv(peer_, buffer, std::min(sizeof buffer, size - out.size()), 0);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  void dropPeer() {
    if (peer_ >= 0) ::close(peer_);
    peer_ = -1;
  }
  // Ends the connection with a reset instead of an orderly close.
  void resetPeer() {
    linger hard{1, 0};
    ::setsockopt(peer_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    dropPeer();
  }

 private:
  int listener_ = -1;
  int peer_ = -1;
  std::string port_;
};

// Waits until the client's socket has `bytes` to read, or has seen an error or hang-up.
void waitOnClient(int bytes = 0) {
  for (int i = 0; i < 200; ++i) {
    pollfd pfd{ConnectSocket, POLLIN, 0};
    ::poll(&pfd, 1, 10);
    int available = 0;
    ::ioctl(ConnectSocket, FIONREAD, &available);
    if ((bytes > 0 && available >= bytes) || (bytes == 0 && (pfd.revents & (POLLERR | POLLHUP))))
      return;
  }
}

class ClientTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    szServerName = GetParam() == AF_INET6 ? "::1" : "127.0.0.1";
    TcpPort = server.port();
  }
  void TearDown() override {
    Client::Stop();
    szServerName = nullptr;
    TcpPort = nullptr;
  }
  void connect() {
    ASSERT_TRUE(Client::Start());
    ASSERT_TRUE(server.accept());
  }

  LoopbackServer server{GetParam()};
};

TEST_P(ClientTest, ConnectsSendsAndReceives) {
  catdeck::test::StdoutCapture capture;
  ASSERT_EQ(mojaConnect(), 1);
  ASSERT_TRUE(server.accept());
  EXPECT_TRUE(Client::Send("FA00014572500;"));
  mojaSend("ID;");
  EXPECT_EQ(server.receive(17), "FA00014572500;ID;");

  server.send("FA00007074000;");
  EXPECT_EQ(mojaReceive(), 1);
  EXPECT_STREQ(rxMsg, "FA00007074000;");
  server.send("ok");
  EXPECT_TRUE(Client::Recv());
  EXPECT_STREQ(rxMsg, "ok");  // the block before is cleared away

  mojaDisconnect();
  EXPECT_EQ(ConnectSocket, CATDECK_INVALID_SOCKET);
  EXPECT_EQ(server.receive(1), "");  // the server sees the end of the stream
  EXPECT_EQ(capture.take(), "");
}

TEST_P(ClientTest, ServerClosingKeepsTheLastBlock) {
  connect();
  server.send("kept");
  ASSERT_TRUE(Client::Recv());
  server.dropPeer();
  catdeck::test::StdoutCapture capture;
  EXPECT_FALSE(Client::Recv());
  EXPECT_EQ(mojaReceive(), 0);
  EXPECT_EQ(capture.take(), "");
  EXPECT_STREQ(rxMsg, "kept");
}

TEST_P(ClientTest, BlockIsCutAtAZeroByteAndAlwaysTerminated) {
  connect();
  server.send(std::string("abc\0def", 7));
  waitOnClient(7);
  ASSERT_TRUE(Client::Recv());
  EXPECT_STREQ(rxMsg, "abc");
  EXPECT_EQ(std::memcmp(rxMsg, "abc\0\0\0\0\0", 8), 0);

  const std::string full(CATDECK_RX_BLOCK, 'x');
  server.send(full + "next");
  waitOnClient(CATDECK_RX_BLOCK + 4);
  ASSERT_TRUE(Client::Recv());
  EXPECT_EQ(std::string(rxMsg), full);  // all 512 bytes, then the zero
  ASSERT_TRUE(Client::Recv());
  EXPECT_STREQ(rxMsg, "next");
}

TEST_P(ClientTest, SendToAResetPeerFailsWithoutKillingTheProcess) {
  connect();
  server.resetPeer();
  waitOnClient();
  catdeck::test::StdoutCapture capture;
  EXPECT_FALSE(Client::Send("FA00014572500;"));
  EXPECT_EQ(ConnectSocket, CATDECK_INVALID_SOCKET);  // the failed send stopped the client
  EXPECT_FALSE(Client::Send("again"));
  EXPECT_FALSE(Client::Send(nullptr));
  const std::string out = capture.take();
  EXPECT_TRUE(out.rfind("send failed: " + std::to_string(ECONNRESET) + "\n", 0) == 0 ||
              out.rfind("send failed: " + std::to_string(EPIPE) + "\n", 0) == 0)
      << out;
  EXPECT_NE(out.find("send failed: " + std::to_string(EBADF) + "\nsend failed: "),
            std::string::npos)
      << out;
}

TEST_P(ClientTest, SendAfterThePeerLeftFailsInsteadOfRaisingSigpipe) {
  connect();
  server.dropPeer();
  catdeck::test::StdoutCapture capture;
  // The first send may still be taken; the peer's answer to it breaks the pipe for the next.
  bool failed = false;
  for (int i = 0; i < 3 && !failed; ++i) {
    failed = !Client::Send("FA00014572500;");
    if (!failed) waitOnClient();
  }
  const std::string out = capture.take();
  EXPECT_TRUE(failed);
  EXPECT_EQ(out.rfind("send failed: ", 0), 0u) << out;
}

TEST_P(ClientTest, StartingAgainReplacesTheConnection) {
  connect();
  const int first = ConnectSocket;
  ASSERT_TRUE(Client::Start());
  ASSERT_TRUE(server.accept());
  // The first connection was closed, not leaked: its number is free again or reused.
  EXPECT_TRUE(::fcntl(first, F_GETFD) == -1 || first == ConnectSocket);
}

INSTANTIATE_TEST_SUITE_P(Loopback, ClientTest, ::testing::Values(AF_INET, AF_INET6),
                         [](const auto& p) { return p.param == AF_INET6 ? "IPv6" : "IPv4"; });

TEST(ClientFailures, EachFailureIsReportedOnce) {
  // A port that nobody listens on: bind one, note it, release it.
  std::string closedPort;
  {
    LoopbackServer gone(AF_INET);
    ASSERT_TRUE(gone.ok());
    closedPort = gone.port();
  }

  struct Case {
    const char* host;
    const char* port;
    const char* output;  // a prefix for the lookup messages, whose code varies
  } cases[] = {
      {nullptr, nullptr, "getaddrinfo failed: "},
      {"no-such-host.invalid", "4532", "getaddrinfo failed: "},
      {"127.0.0.1", closedPort.c_str(), "Unable to connect to server!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    szServerName = c.host;
    TcpPort = c.port;
    catdeck::test::StdoutCapture capture;
    EXPECT_FALSE(Client::Start());
    EXPECT_EQ(mojaConnect(), 0);
    const std::string out = capture.take();
    const std::string once = out.substr(0, out.size() / 2);
    EXPECT_EQ(once + once, out);  // one line per attempt
    EXPECT_EQ(once.rfind(c.output, 0), 0u) << out;
    EXPECT_EQ(once.back(), '\n');
    EXPECT_EQ(ConnectSocket, CATDECK_INVALID_SOCKET);
  }
  szServerName = nullptr;
  TcpPort = nullptr;
}

TEST(ClientFailures, StopLeavesOtherDescriptorsAlone) {
  LoopbackServer server(AF_INET);
  ASSERT_TRUE(server.ok());
  szServerName = "127.0.0.1";
  TcpPort = server.port();
  ASSERT_TRUE(Client::Start());
  Client::Stop();
  // The number the connection had is handed out again; a second stop must not close it.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  catdeck::test::StdoutCapture capture;
  Client::Stop();
  mojaDisconnect();
  EXPECT_EQ(capture.take(), "");
  EXPECT_NE(::fcntl(pipeEnds[0], F_GETFD), -1);
  EXPECT_NE(::fcntl(pipeEnds[1], F_GETFD), -1);
  EXPECT_NE(::fcntl(0, F_GETFD), -1);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  szServerName = nullptr;
  TcpPort = nullptr;
}

}  // namespace
