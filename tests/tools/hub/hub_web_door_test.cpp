// The web face's door in the running hub: a password asked before the page and its WebSocket,
// over TLS with a certificate made for the test, a cookie that is Secure, HttpOnly and
// SameSite=Strict, no secret in the hub's lines; and the starts refused without them.

#include "support/hub_fixture.hpp"
#include "tools/hub/web/web_door.hpp"

#include <QElapsedTimer>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace catdeck::test {
namespace {

constexpr const char* kPassword = "shack pass 73";

// What came back for one request: the whole response as text, or as much as came in 5 s.
struct Reply {
  bool encrypted = false;
  std::string text;
  std::string status() const { return text.substr(0, text.find("\r\n")); }
  bool has(const std::string& line) const {
    return text.find("\r\n" + line + "\r\n") != std::string::npos;
  }
  std::string header(const std::string& name) const {
    const std::size_t at = text.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    const std::size_t from = at + name.size() + 4;
    return text.substr(from, text.find("\r\n", from) - from);
  }
};

class WebDoorProcess : public ::testing::Test, public HubFixture {
 protected:
  void SetUp() override {
    cert = dir() + "/cert.pem";
    key = dir() + "/key.pem";
    const Finished made = run_process(
        "openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    hash = hub::hash_password(kPassword);
    conf = dir() + "/hub.conf";
    std::ofstream(conf.toStdString()) << "web-password-hash = " << hash << "\n";
  }
  // Starts the hub with the web face on TLS behind the password; its port.
  int startDoor() {
    if (!start({"--config", conf, "--web-listen", "127.0.0.1:0", "--web-cert", cert, "--web-key",
                key}))
      return 0;
    if (!hubLines.waitFor("for web pages")) return 0;
    const std::string listening = "listening on 127.0.0.1:";
    for (const std::string& line : hubLines.all())
      if (line.find("for web pages (TLS), a password asked") != std::string::npos)
        return std::atoi(line.c_str() + line.find(listening) + listening.size());
    return 0;
  }
  // One request over TLS, the test's certificate the only one trusted.
  Reply ask(int port, const std::string& request) {
    QSslSocket socket;
    QSslConfiguration configuration = socket.sslConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromPath(cert));
    socket.setSslConfiguration(configuration);
    socket.connectToHostEncrypted("127.0.0.1", static_cast<quint16>(port));
    Reply reply;
    reply.encrypted = socket.waitForEncrypted(5000);
    if (!reply.encrypted) return reply;
    socket.write(request.data(), static_cast<qint64>(request.size()));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000 && socket.state() == QAbstractSocket::ConnectedState) {
      if (socket.waitForReadyRead(100)) reply.text += socket.readAll().toStdString();
      // The WebSocket stays open: its handshake's end is enough.
      if (reply.text.starts_with("HTTP/1.1 101") &&
          reply.text.find("\r\n\r\n") != std::string::npos)
        break;
    }
    reply.text += socket.readAll().toStdString();
    return reply;
  }
  static std::string get(int port, const std::string& path, const std::string& extra = {}) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra +
           "Connection: close\r\n\r\n";
  }
  static std::string login(int port, const std::string& password, const std::string& origin) {
    const std::string body = "password=" + password;
    return "POST /login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nOrigin: " + origin +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  static std::string socketRequest(int port, const std::string& cookie) {
    return "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nOrigin: https://127.0.0.1:" + std::to_string(port) +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
           (cookie.empty() ? std::string() : "Cookie: " + cookie + "\r\n") + "\r\n";
  }

  QString cert, key, conf;
  std::string hash;
};

TEST_F(WebDoorProcess, ThePageAndItsSocketOnlyAfterALoginOverTls) {
  const int port = startDoor();
  ASSERT_GT(port, 0);
  const std::string own = "https://127.0.0.1:" + std::to_string(port);

  // Not logged in: the page sends to the login page, the socket is refused.
  const Reply page = ask(port, get(port, "/"));
  ASSERT_TRUE(page.encrypted);  // the certificate made for the test, verified
  EXPECT_EQ(page.status(), "HTTP/1.1 303 See Other");
  EXPECT_EQ(page.header("Location"), "/login");
  EXPECT_EQ(ask(port, socketRequest(port, "")).status(), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(ask(port, get(port, "/app.js")).status(), "HTTP/1.1 401 Unauthorized");
  const Reply form = ask(port, get(port, "/login"));
  EXPECT_EQ(form.status(), "HTTP/1.1 200 OK");
  EXPECT_NE(form.text.find("name=\"password\""), std::string::npos);

  // A wrong password: the login page again, no cookie.
  const Reply wrong = ask(port, login(port, "shack+pass+74", own));
  EXPECT_EQ(wrong.status(), "HTTP/1.1 303 See Other");
  EXPECT_EQ(wrong.header("Location"), "/login?failed");
  EXPECT_EQ(wrong.header("Set-Cookie"), "");
  // Another site's page cannot log the browser in.
  EXPECT_EQ(ask(port, login(port, "shack+pass+73", "https://evil.example")).status(),
            "HTTP/1.1 403 Forbidden");

  const Reply good = ask(port, login(port, "shack+pass+73", own));
  EXPECT_EQ(good.status(), "HTTP/1.1 303 See Other");
  EXPECT_EQ(good.header("Location"), "/");
  const std::string setCookie = good.header("Set-Cookie");
  for (const char* attribute : {"; HttpOnly", "; Secure", "; SameSite=Strict", "; Path=/"})
    EXPECT_NE(setCookie.find(attribute), std::string::npos) << setCookie;
  const std::string cookie = setCookie.substr(0, setCookie.find(';'));
  ASSERT_TRUE(cookie.starts_with("catdeck-session=")) << cookie;

  EXPECT_EQ(ask(port, get(port, "/", "Cookie: " + cookie + "\r\n")).status(), "HTTP/1.1 200 OK");
  EXPECT_EQ(ask(port, socketRequest(port, cookie)).status(), "HTTP/1.1 101 Switching Protocols");
  EXPECT_EQ(ask(port, socketRequest(port, "catdeck-session=forged")).status(),
            "HTTP/1.1 403 Forbidden");

  // Plain HTTP to the TLS port gets no page.
  QTcpSocket plain;
  plain.connectToHost("127.0.0.1", static_cast<quint16>(port));
  ASSERT_TRUE(plain.waitForConnected(5000));
  const std::string request = get(port, "/", "Cookie: " + cookie + "\r\n");
  plain.write(request.data(), static_cast<qint64>(request.size()));
  std::string answer;
  for (int i = 0; i < 20 && plain.state() == QAbstractSocket::ConnectedState; ++i)
    if (plain.waitForReadyRead(100)) answer += plain.readAll().toStdString();
  EXPECT_EQ(answer.find("HTTP/1.1 200"), std::string::npos);

  // Each login told, and no secret in what the hub printed.
  EXPECT_TRUE(hubLines.waitFor("web login from 127.0.0.1 failed: wrong password"));
  EXPECT_TRUE(hubLines.waitFor("web page logged in from 127.0.0.1"));
  hub.terminate();
  ASSERT_TRUE(hub.waitForFinished(5000));
  const std::string token = cookie.substr(cookie.find('=') + 1);
  for (const std::string& line : hubLines.all()) {
    EXPECT_EQ(line.find("shack"), std::string::npos) << line;
    EXPECT_EQ(line.find(token), std::string::npos) << line;
    EXPECT_EQ(line.find("argon2"), std::string::npos) << line;
  }
}

// A face other computers reach needs the operator's word, a password and TLS; a certificate that
// cannot be read is named. Nothing starts without them.
TEST_F(WebDoorProcess, StartsRefusedWithoutWhatTheyNeed) {
  ASSERT_TRUE(startSim());
  const QString none = dir() + "/none.conf";
  std::ofstream(none.toStdString()) << "# no password\n";
  const QString garbage = dir() + "/garbage.pem";
  std::ofstream(garbage.toStdString()) << "not a certificate\n";
  struct Case {
    QStringList args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{"--config", none, "--web-listen", "0.0.0.0:0", "--allow-remote"},
       2,
       "the web face on 0.0.0.0 is reachable from other computers: add a password "
       "(catdeck-hub --set-web-password) and TLS (--web-cert FILE and --web-key FILE, PEM)"},
      {{"--config", conf, "--web-listen", "0.0.0.0:0", "--allow-remote"},
       2,
       "the web face on 0.0.0.0 is reachable from other computers: add TLS (--web-cert FILE "
       "and --web-key FILE, PEM)"},
      {{"--config", conf, "--web-listen", "0.0.0.0:0", "--web-cert", cert, "--web-key", key},
       2,
       "refusing to listen on 0.0.0.0"},
      {{"--config", conf, "--web-listen", "0", "--web-cert", cert}, 2, "--web-cert needs"},
      {{"--config", conf, "--web-listen", "0", "--web-cert", dir() + "/missing.pem", "--web-key",
        key},
       1,
       "cannot read the web face's certificate " + (dir() + "/missing.pem").toStdString()},
      {{"--config", conf, "--web-listen", "0", "--web-cert", garbage, "--web-key", key},
       1,
       "cannot read the web face's certificate " + garbage.toStdString() +
           ": no PEM certificate in it"},
      {{"--config", conf, "--web-listen", "0", "--web-cert", cert, "--web-key", garbage},
       1,
       "cannot read the web face's private key " + garbage.toStdString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Finished result =
        run_process(CATDECK_HUB_PATH, QStringList{"--radio", radioLink(), "--link", dir() + "/cat9",
                                                  "--listen", "0", "--flrig-listen", "none"} +
                                          c.args);
    EXPECT_EQ(result.exitCode, c.status);
    EXPECT_EQ(result.err.rfind("catdeck-hub: " + c.message, 0), 0u) << result.err;
  }
}

}  // namespace
}  // namespace catdeck::test
