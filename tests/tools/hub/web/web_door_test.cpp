// The browser face's door: the password against its hash, the sessions a login opens, logins
// slowed after failures, the cookie's text. The checks run when the test says, as the program's
// worker gives its verdicts later.

#include "tools/hub/web/web_door.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace catdeck::hub {
namespace {

const std::string& theHash() {
  static const std::string hash = hash_password("correct horse");
  return hash;
}

// A door whose checks wait until run(), as the worker thread's do, with a bound on how many.
// They compare the text (password_matches is tested above, and takes its tenth of a second).
class DoorTest : public ::testing::Test {
 protected:
  explicit DoorTest(WebDoor::Limits limits = {}) : door(theHash(), limits) {
    door.setChecker([this](const std::string& hash, std::string password,
                           std::function<void(bool, Millis)> verdict) {
      if (waiting.size() >= maxWaiting) return false;
      const bool matches = hash == theHash() && password == "correct horse";
      waiting.push_back([matches, verdict = std::move(verdict), this] { verdict(matches, now); });
      return true;
    });
  }
  // Starts a login; what it ends with goes to `outcome`.
  WebDoor::LoginStart login(const std::string& address, const std::string& password,
                            std::optional<std::optional<std::string>>* outcome = nullptr) {
    return door.login(address, password, now, [outcome](std::optional<std::string> token) {
      if (outcome) *outcome = std::move(token);
    });
  }
  void run() {
    for (auto& check : std::exchange(waiting, {})) check();
  }
  // A login that goes through: the cookie header that carries its session.
  std::string loggedIn(const std::string& address = "192.0.2.7") {
    std::optional<std::optional<std::string>> outcome;
    EXPECT_EQ(login(address, "correct horse", &outcome).start, WebDoor::Start::Checking);
    run();
    EXPECT_TRUE(outcome && *outcome);
    return outcome && *outcome
               ? "theme=dark; " + std::string(WebDoor::kCookieName) + "=" + **outcome
               : std::string();
  }

  WebDoor door;
  Millis now = 1'000'000;
  std::vector<std::function<void()>> waiting;
  std::size_t maxWaiting = 4;
};

TEST(WebDoorHash, SaltedArgon2idThatOnlyItsPasswordMatches) {
  const std::string& hash = theHash();
  ASSERT_TRUE(hash.starts_with("$argon2id$")) << hash;
  EXPECT_EQ(hash.find("correct horse"), std::string::npos);
  EXPECT_NE(hash_password("correct horse"), hash);  // salted: never the same text twice
  EXPECT_TRUE(password_matches(hash, "correct horse"));
  for (const char* wrong : {"correct horse ", "Correct horse", "", "correct"})
    EXPECT_FALSE(password_matches(hash, wrong)) << wrong;
  EXPECT_FALSE(password_matches("not a hash", "correct horse"));
  EXPECT_FALSE(password_matches("", ""));
}

TEST(WebDoorText, FormFieldsThrottleKeysAndOrigins) {
  EXPECT_EQ(form_value("password=correct+horse", "password"), "correct horse");
  EXPECT_EQ(form_value("user=x&password=a%26b%3Dc%25&z=1", "password"), "a&b=c%");
  EXPECT_EQ(form_value("password=", "password"), "");
  EXPECT_EQ(form_value("passwordx=1&password", "password"), "");
  EXPECT_EQ(form_value("pass%77ord=1", "password"), "1");
  EXPECT_EQ(form_value("other=1", "password"), std::nullopt);
  EXPECT_EQ(form_value("password=%4", "password"), std::nullopt);
  EXPECT_EQ(form_value("password=%zz", "password"), std::nullopt);

  EXPECT_EQ(throttle_key("192.0.2.7"), "192.0.2.7");
  EXPECT_EQ(throttle_key("::ffff:192.0.2.7"), "192.0.2.7");
  // A host given a /64 may use every address in it.
  EXPECT_EQ(throttle_key("2001:db8:1:2:aaaa:bbbb:cccc:dddd"), "2001:db8:1:2::/64");
  EXPECT_EQ(throttle_key("2001:db8:1:2::1"), throttle_key("2001:db8:1:2:ffff::9"));
  EXPECT_NE(throttle_key("2001:db8:1:2::1"), throttle_key("2001:db8:1:3::1"));

  EXPECT_TRUE(origin_is_own("http://127.0.0.1:8457", "127.0.0.1:8457", false));
  EXPECT_TRUE(origin_is_own("HTTPS://Shack.Lan:8457", "shack.lan:8457", true));
  EXPECT_FALSE(origin_is_own("http://shack.lan:8457", "shack.lan:8457", true));  // not on TLS
  EXPECT_FALSE(origin_is_own("https://shack.lan:8457", "shack.lan:8457", false));
  EXPECT_FALSE(origin_is_own("http://evil.example", "127.0.0.1:8457", false));
  EXPECT_FALSE(origin_is_own("http://127.0.0.1:8457.evil.example", "127.0.0.1:8457", false));
  EXPECT_FALSE(origin_is_own("null", "127.0.0.1:8457", false));
  EXPECT_FALSE(origin_is_own("http://", "", false));
}

TEST(WebDoorText, TheCookieIsHttpOnlyStrictAndSecureOnTls) {
  const std::string plain = WebDoor::set_cookie("TOKEN", false);
  const std::string tls = WebDoor::set_cookie("TOKEN", true);
  EXPECT_EQ(plain, "catdeck-session=TOKEN; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(tls, "catdeck-session=TOKEN; Path=/; HttpOnly; Secure; SameSite=Strict");
  EXPECT_EQ(WebDoor::clear_cookie(true),
            "catdeck-session=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Strict");
}

TEST_F(DoorTest, TheRightPasswordOpensASessionTheWrongOneNone) {
  std::vector<std::pair<std::string, bool>> told;
  door.setTeller(
      [&told](const std::string& address, bool accepted) { told.emplace_back(address, accepted); });
  std::optional<std::optional<std::string>> wrong;
  EXPECT_EQ(login("192.0.2.7", "wrong", &wrong).start, WebDoor::Start::Checking);
  EXPECT_FALSE(wrong);  // nothing decided before the check ran
  run();
  ASSERT_TRUE(wrong);
  EXPECT_FALSE(*wrong);
  EXPECT_EQ(door.sessions(), 0u);

  const std::string cookie = loggedIn();
  ASSERT_FALSE(cookie.empty());
  EXPECT_EQ(door.sessions(), 1u);
  EXPECT_TRUE(door.admits(cookie, now));
  // 32 random bytes, base64url: 43 characters a cookie carries as they are.
  const std::string token = cookie.substr(cookie.find('=', cookie.find("catdeck")) + 1);
  EXPECT_EQ(token.size(), 43u);
  EXPECT_EQ(
      token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
      std::string::npos);
  EXPECT_NE(loggedIn(), cookie);  // each login its own

  for (const std::string& bad :
       {std::string(), std::string("catdeck-session="), std::string("catdeck-session=x"),
        "catdeck-session=" + token + "x", "other=" + token, "xcatdeck-session=" + token})
    EXPECT_FALSE(door.admits(bad, now)) << bad;
  EXPECT_TRUE(door.admits("catdeck-session=" + token, now));

  door.logout(cookie);
  EXPECT_FALSE(door.admits(cookie, now));
  // Each outcome told with its address, nothing else.
  const std::vector<std::pair<std::string, bool>> expected = {
      {"192.0.2.7", false}, {"192.0.2.7", true}, {"192.0.2.7", true}};
  EXPECT_EQ(told, expected);
}

TEST_F(DoorTest, ASessionEndsAfterADayUnusedAndUseKeepsItOpen) {
  const std::string used = loggedIn();
  const std::string idle = loggedIn();
  const Millis hour = 3600 * 1000;
  for (int h = 0; h < 30; ++h) {
    now += hour;
    EXPECT_TRUE(door.admits(used, now)) << h;
  }
  EXPECT_FALSE(door.admits(idle, now));
  EXPECT_EQ(door.sessions(), 1u);  // the idle one is gone, not only refused
  now += 24 * hour - 1;
  EXPECT_TRUE(door.admits(used, now));
  now += 24 * hour;
  EXPECT_FALSE(door.admits(used, now));
}

class SmallDoorTest : public DoorTest {
 protected:
  SmallDoorTest() : DoorTest(WebDoor::Limits{24 * 3600 * 1000, 3, 5, 60'000, 12}) {}
};

TEST_F(SmallDoorTest, SessionsAreBoundedTheOneUsedLongestAgoGoes) {
  std::vector<std::string> cookies;
  for (int i = 0; i < 3; ++i) {
    cookies.push_back(loggedIn());
    now += 1000;
  }
  EXPECT_TRUE(door.admits(cookies[0], now));  // the first is the latest used now
  now += 1000;
  const std::string fourth = loggedIn();
  EXPECT_EQ(door.sessions(), 3u);
  EXPECT_FALSE(door.admits(cookies[1], now));
  for (const std::string& kept : {cookies[0], cookies[2], fourth})
    EXPECT_TRUE(door.admits(kept, now));
}

// A few failures a minute from one address; then nothing is checked until the oldest is a
// minute old, and other addresses still log in. A good password forgives what went before.
TEST_F(SmallDoorTest, FailuresSlowLoginsFromThatAddressOnly) {
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(login("192.0.2.66", "guess" + std::to_string(i)).start, WebDoor::Start::Checking);
    run();
    now += 2000;
  }
  // Throttled: nothing handed to the checker, however right the password.
  const WebDoor::LoginStart refused = login("192.0.2.66", "correct horse");
  EXPECT_EQ(refused.start, WebDoor::Start::Throttled);
  EXPECT_EQ(refused.retryAfterSeconds, 50);  // the first failure was 10 s ago
  EXPECT_TRUE(waiting.empty());
  EXPECT_FALSE(loggedIn("192.0.2.7").empty());  // another address is not slowed

  now += 50'000;  // the first failure is a minute old
  std::optional<std::optional<std::string>> outcome;
  EXPECT_EQ(login("192.0.2.66", "correct horse", &outcome).start, WebDoor::Start::Checking);
  run();
  ASSERT_TRUE(outcome && *outcome);
  // Forgiven: five more tries before the next wait.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(login("192.0.2.66", "typo").start, WebDoor::Start::Checking) << i;
    run();
  }
  EXPECT_EQ(login("192.0.2.66", "typo").start, WebDoor::Start::Throttled);
}

TEST_F(SmallDoorTest, LoginsSentTogetherCountAsFailuresUntilChecked) {
  maxWaiting = 100;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(login("192.0.2.66", "x").start, WebDoor::Start::Checking);
  EXPECT_EQ(login("192.0.2.66", "x").start, WebDoor::Start::Throttled);
  EXPECT_EQ(waiting.size(), 5u);
}

TEST_F(SmallDoorTest, ChecksPastTheCheckersBoundAreRefusedAndCostNothing) {
  maxWaiting = 2;
  EXPECT_EQ(login("192.0.2.1", "x").start, WebDoor::Start::Checking);
  EXPECT_EQ(login("192.0.2.2", "x").start, WebDoor::Start::Checking);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(login("192.0.2.3", "x").start, WebDoor::Start::Busy);
  run();
  // The refused ones were no failures of 192.0.2.3's.
  maxWaiting = 100;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(login("192.0.2.3", "x").start, WebDoor::Start::Checking);
}

// Failures from many addresses together are bounded too: past the bound every login waits
// until the oldest is out of the window, and the tables shrink again as time passes.
TEST_F(SmallDoorTest, FailuresFromManyAddressesAreBounded) {
  maxWaiting = 1000;
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(login("198.51.100." + std::to_string(i), "x").start, WebDoor::Start::Checking);
    now += 1000;
  }
  run();
  const WebDoor::LoginStart full = login("192.0.2.7", "correct horse");
  EXPECT_EQ(full.start, WebDoor::Start::Throttled);
  EXPECT_EQ(full.retryAfterSeconds, 48);
  now += 48'000;
  EXPECT_FALSE(loggedIn("192.0.2.7").empty());
}

}  // namespace
}  // namespace catdeck::hub
