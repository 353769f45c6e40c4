// The web face's login through the Hub, as the program drives it: the check runs elsewhere and
// its verdict wakes the session; pages and the WebSocket only with the cookie it gives.

#include "tools/hub/core/hub.hpp"
#include "tools/hub/web/web.hpp"
#include "tools/hub/web/web_door.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace catdeck::hub {
namespace {

class WebLoginTest : public ::testing::Test {
 protected:
  WebLoginTest() : door(hash_password("right")) {
    door.setChecker([this](const std::string& hash, std::string password,
                           std::function<void(bool, Millis)> verdict) {
      if (checks.size() >= 2) return false;
      checks.push_back([hash, password, verdict = std::move(verdict), this] {
        verdict(password_matches(hash, password), now);
      });
      return true;
    });
  }
  // A page's connection, as the server makes it.
  ClientId connect(bool tls = false) {
    auto id = std::make_shared<ClientId>(0);
    WebEntry entry{&door, tls, "192.0.2.7", [this] { return now; },
                   [this, id] { hub.wake(*id, now); }};
    *id = hub.connect(std::make_unique<WebSession>(RadioModel::Ft857, "127.0.0.1", entry), "page");
    collect();
    return *id;
  }
  void send(ClientId id, const std::string& text) {
    hub.fromClient(id, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), now);
    collect();
  }
  void runChecks() {
    for (auto& check : std::exchange(checks, {})) check();
    collect();
  }
  void collect() {
    for (Write& w : hub.takeWrites())
      if (w.to != kRadio) written[w.to].append(w.bytes.begin(), w.bytes.end());
    for (const ClientId id : hub.takeClosing()) closed.push_back(id);
    hub.takeReports();
  }
  std::string take(ClientId id) { return std::exchange(written[id], {}); }
  static std::string login(const std::string& password,
                           const std::string& origin = "http://127.0.0.1:8457") {
    const std::string body = "password=" + password;
    return "POST /login HTTP/1.1\r\nHost: 127.0.0.1:8457\r\nOrigin: " + origin +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  static std::string get(const std::string& path, const std::string& cookie = {}) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:8457\r\n" +
           (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n";
  }
  static std::string status(const std::string& reply) {
    return reply.substr(0, reply.find("\r\n"));
  }
  static std::string header(const std::string& reply, const std::string& name) {
    const std::size_t at = reply.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    const std::size_t from = at + name.size() + 4;
    return reply.substr(from, reply.find("\r\n", from) - from);
  }

  Hub hub;
  WebDoor door;
  Millis now = 1000;
  std::vector<std::function<void()>> checks;
  std::map<ClientId, std::string> written;
  std::vector<ClientId> closed;
};

TEST_F(WebLoginTest, TheAnswerWaitsForTheCheckAndTheCookieOpensThePage) {
  const ClientId page = connect();
  send(page, get("/"));
  EXPECT_EQ(status(take(page)), "HTTP/1.1 303 See Other");

  const ClientId form = connect();
  // A request sent behind the login is not read before the login is answered.
  send(form, login("right") + get("/"));
  EXPECT_EQ(take(form), "");
  ASSERT_EQ(checks.size(), 1u);
  runChecks();
  const std::string answer = take(form);
  EXPECT_EQ(status(answer), "HTTP/1.1 303 See Other");
  EXPECT_EQ(header(answer, "Location"), "/");
  const std::string setCookie = header(answer, "Set-Cookie");
  EXPECT_EQ(setCookie.find("Secure"), std::string::npos);  // no TLS here
  EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos);
  EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos);  // the request behind: not answered
  EXPECT_NE(std::find(closed.begin(), closed.end(), form), closed.end());

  const std::string cookie = setCookie.substr(0, setCookie.find(';'));
  const ClientId again = connect();
  send(again, get("/", cookie));
  EXPECT_EQ(status(take(again)), "HTTP/1.1 200 OK");
  now += 24 * 3600 * 1000;  // a day unused
  send(again, get("/", cookie));
  EXPECT_EQ(status(take(again)), "HTTP/1.1 303 See Other");
}

TEST_F(WebLoginTest, AClientGoneBeforeItsVerdictAndChecksPastTheBound) {
  const ClientId gone = connect();
  send(gone, login("right"));
  hub.disconnect(gone, now);
  collect();
  runChecks();  // its verdict finds no session: nothing written, nothing broken
  EXPECT_EQ(take(gone), "");
  EXPECT_EQ(door.sessions(), 1u);  // the session was opened all the same; it ends unused

  const ClientId a = connect();
  const ClientId b = connect();
  const ClientId c = connect();
  send(a, login("x"));
  send(b, login("y"));
  send(c, login("right"));  // two checks wait already
  const std::string busy = take(c);
  EXPECT_EQ(status(busy), "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(header(busy, "Retry-After"), "1");
  runChecks();
  EXPECT_EQ(header(take(a), "Location"), "/login?failed");
  EXPECT_EQ(header(take(b), "Location"), "/login?failed");

  // Another site's form, or no form at all: refused before anything is checked.
  const ClientId evil = connect();
  send(evil, login("right", "http://evil.example"));
  EXPECT_EQ(status(take(evil)), "HTTP/1.1 403 Forbidden");
  EXPECT_TRUE(checks.empty());
}

}  // namespace
}  // namespace catdeck::hub
