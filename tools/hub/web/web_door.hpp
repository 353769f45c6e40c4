#pragma once

// The browser face's door, when the operator has set a password: the password checked against
// its salted hash, the sessions a good login opens (a cookie's random token, kept here only as
// its hash, with its last use), logins slowed after failures, and the texts of the cookie. Plain
// C++ with the time passed in, on libsodium; no I/O.
//
// A password check takes tens of milliseconds on purpose, more than PTT off may wait: it never
// runs on the hub's thread. The door hands it to the checker the program set (setChecker), which
// runs it elsewhere and gives the verdict back on the hub's thread; the door then opens the
// session, or counts the failure, and tells the face's session, which the program then runs
// again (Hub::wake).
//
// How the web face uses it: a login form POSTed to /login (form_value(body, "password")) goes to
// login(); while it is checked the request waits; its `done` gives the token for set_cookie()
// and a redirect to /, or none for the login page again; Throttled answers 429 with Retry-After,
// Busy 503. Every other request and /ws needs admits(its Cookie header).

#include "tools/hub/core/exchange.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace catdeck::hub {

// The password's salted hash as the settings file keeps it: libsodium's crypto_pwhash_str
// (Argon2id, its interactive limits: 64 MiB, 2 passes), the salt and the limits inside the text.
// Empty when the memory could not be had. Takes tens of milliseconds.
std::string hash_password(std::string_view password);
// Whether `password` is the one `hash` was made from; false for a hash that is none. Takes as
// long as hash_password; safe on any thread.
bool password_matches(const std::string& hash, std::string_view password);

// The value of the field `name` in a form's body (application/x-www-form-urlencoded: `+` a
// space, %XX a byte); none when it is not there or badly encoded.
std::optional<std::string> form_value(std::string_view body, std::string_view name);

// What a login failure is counted against: an IPv4 address itself, an IPv6 one by its /64 (one
// host may hold them all), an IPv4 one mapped into IPv6 as the IPv4 one. `address` is an IP
// address as text, without its port; anything else is counted as itself.
std::string throttle_key(std::string_view address);

// Whether a request's `Origin` names the page's own: `http://HOST` (`https://` on TLS) for the
// Host the request named, compared without regard to case. A browser sends it with every
// WebSocket and every POST; a page elsewhere cannot make it say this face's address.
bool origin_is_own(std::string_view origin, std::string_view host, bool tls);

// How long a session lasts unused, how many there may be, how failures slow logins.
struct WebDoorLimits {
  Millis idleMs = 24 * 3600 * 1000;  // a session not used for this long ends
  std::size_t maxSessions = 64;      // past it, the one used longest ago ends
  // Failed logins from one address (throttle_key) within the window; the next is refused,
  // nothing checked, until the oldest is out of it.
  std::size_t failuresPerWindow = 5;
  Millis failureWindowMs = 60'000;
  // Failures remembered from all addresses together: past it every login waits until the
  // oldest is out of the window.
  std::size_t failuresKept = 4096;
};

class WebDoor {
 public:
  using Limits = WebDoorLimits;

  // Checks `password` against `hash` away from the hub's thread, then calls `verdict` on the
  // hub's thread with the outcome and the time then. False when it cannot take one more now.
  using Checker = std::function<bool(const std::string& hash, std::string password,
                                     std::function<void(bool matches, Millis now)> verdict)>;

  explicit WebDoor(std::string passwordHash, Limits limits = {});
  ~WebDoor();
  WebDoor(const WebDoor&) = delete;
  WebDoor& operator=(const WebDoor&) = delete;

  void setChecker(Checker checker) { checker_ = std::move(checker); }
  // Told each login's outcome, with the address it came from (and nothing secret), for the
  // operator's lines.
  using Teller = std::function<void(const std::string& address, bool accepted)>;
  void setTeller(Teller teller) { teller_ = std::move(teller); }

  enum class Start {
    Checking,   // `done` will be called with the outcome
    Throttled,  // too many failures from there lately: retryAfterSeconds, nothing checked
    Busy,       // too many checks waiting: try again in a moment
  };
  struct LoginStart {
    Start start = Start::Checking;
    int retryAfterSeconds = 0;
  };
  // A login from `address` (an IP address without its port) with `password`. It counts as a
  // failure from the start, until the check says otherwise, so that logins sent together wait
  // their turn. `done` is given the new session's token (the cookie's value), or none for a
  // wrong password.
  LoginStart login(std::string_view address, std::string password, Millis now,
                   std::function<void(std::optional<std::string> token)> done);

  // Whether a request with this Cookie header (its whole value, `a=1; catdeck-session=...`)
  // belongs to a session open now; its idle time starts again.
  bool admits(std::string_view cookieHeader, Millis now);
  // Ends the session the Cookie header names, if any (logging out).
  void logout(std::string_view cookieHeader);
  std::size_t sessions() const { return sessions_.size(); }

  // The Set-Cookie header's value for a new session: HttpOnly, SameSite=Strict, Path=/, Secure
  // on TLS; no Max-Age, so the browser forgets it when it closes, and the door ends it after a
  // day unused.
  static std::string set_cookie(std::string_view token, bool tls);
  // One that makes the browser forget it.
  static std::string clear_cookie(bool tls);
  static constexpr std::string_view kCookieName = "catdeck-session";

 private:
  struct Session {
    Millis lastUse = 0;
  };
  // The token's hash, as kept: a table read by someone else gives no cookie.
  static std::string tokenKey(std::string_view token);
  std::optional<std::string> cookieToken(std::string_view cookieHeader) const;
  std::string open(Millis now);
  void expireFailures(Millis now);
  void expireSessions(Millis now);
  void forgetOneFailure(const std::string& key);

  std::string hash_;
  Limits limits_;
  Checker checker_;
  Teller teller_;
  std::map<std::string, Session> sessions_;             // by the token's hash
  std::set<std::pair<Millis, std::string>> idle_;       // (last use, token's hash), oldest first
  std::map<std::string, std::deque<Millis>> failures_;  // by throttle_key, oldest first
  std::deque<std::pair<Millis, std::string>> failureOrder_;  // all of them, oldest first
};

// What one web client's session has of its door, from the program: the door itself (none while
// no password is set: every page is open), whether the face speaks TLS, the client's address,
// the hub's clock, and how to have the session run again once its login was checked.
struct WebEntry {
  WebDoor* door = nullptr;
  bool tls = false;  // HTTPS: the cookie is Secure, the page's origin https://
  std::string peer;  // the client's IP address, without its port
  std::function<Millis()> clock;
  std::function<void()> wake;  // Hub::wake for this client, on the hub's thread
};

}  // namespace catdeck::hub
