#include "tools/hub/web/web_door.hpp"

#include <arpa/inet.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace catdeck::hub {
namespace {

constexpr std::size_t kTokenBytes = 32;

bool sodiumReady() {
  static const bool ready = ::sodium_init() >= 0;
  return ready;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> formDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hexDigit(text[i + 1]);
      const int low = hexDigit(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

int secondsUntil(Millis when, Millis now) {
  return static_cast<int>(std::max<Millis>(1, (when - now + 999) / 1000));
}

}  // namespace

std::string hash_password(std::string_view password) {
  if (!sodiumReady()) return {};
  std::array<char, crypto_pwhash_STRBYTES> hash{};
  if (::crypto_pwhash_str(hash.data(), password.data(), password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return {};
  return hash.data();
}

bool password_matches(const std::string& hash, std::string_view password) {
  return sodiumReady() &&
         ::crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::optional<std::string> form_value(std::string_view body, std::string_view name) {
  while (!body.empty()) {
    const std::size_t amp = body.find('&');
    const std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    const std::size_t equals = pair.find('=');
    const auto key = formDecoded(pair.substr(0, equals));
    if (!key || *key != name) continue;
    return formDecoded(equals == std::string_view::npos ? std::string_view()
                                                        : pair.substr(equals + 1));
  }
  return std::nullopt;
}

std::string throttle_key(std::string_view address) {
  const std::string text(address);
  in6_addr six{};
  if (::inet_pton(AF_INET6, text.c_str(), &six) != 1) return text;
  const bool mapped = std::all_of(six.s6_addr, six.s6_addr + 10, [](auto b) { return b == 0; }) &&
                      six.s6_addr[10] == 0xFF && six.s6_addr[11] == 0xFF;
  char out[INET6_ADDRSTRLEN] = {};
  if (mapped) {
    ::inet_ntop(AF_INET, six.s6_addr + 12, out, sizeof out);
    return out;
  }
  std::fill(six.s6_addr + 8, six.s6_addr + 16, std::uint8_t{0});
  ::inet_ntop(AF_INET6, &six, out, sizeof out);
  return std::string(out) + "/64";
}

bool origin_is_own(std::string_view origin, std::string_view host, bool tls) {
  const std::string_view scheme = tls ? "https://" : "http://";
  return !host.empty() && origin.size() == scheme.size() + host.size() &&
         sameText(origin.substr(0, scheme.size()), scheme) &&
         sameText(origin.substr(scheme.size()), host);
}

WebDoor::WebDoor(std::string passwordHash, Limits limits)
    : hash_(std::move(passwordHash)), limits_(limits) {
  sodiumReady();
}

WebDoor::~WebDoor() { ::sodium_memzero(hash_.data(), hash_.size()); }

WebDoor::LoginStart WebDoor::login(std::string_view address, std::string password, Millis now,
                                   std::function<void(std::optional<std::string>)> done) {
  expireFailures(now);
  const std::string key = throttle_key(address);
  std::deque<Millis>& failed = failures_[key];
  if (failed.size() >= limits_.failuresPerWindow) {
    ::sodium_memzero(password.data(), password.size());
    return {Start::Throttled, secondsUntil(failed.front() + limits_.failureWindowMs, now)};
  }
  if (failureOrder_.size() >= limits_.failuresKept) {
    ::sodium_memzero(password.data(), password.size());
    if (failed.empty()) failures_.erase(key);
    return {Start::Throttled,
            secondsUntil(failureOrder_.front().first + limits_.failureWindowMs, now)};
  }
  auto verdict = [this, key, address = std::string(address), done = std::move(done)](bool matches,
                                                                                     Millis then) {
    if (teller_) teller_(address, matches);
    if (!matches) return done(std::nullopt);
    // A good password from there forgives what failed before.
    failures_.erase(key);
    done(open(then));
  };
  // Counted before the check starts: a checker may give its verdict at once.
  failed.push_back(now);
  failureOrder_.emplace_back(now, key);
  if (!checker_ || !checker_(hash_, std::move(password), std::move(verdict))) {
    // Nothing was checked: nothing failed.
    failed.pop_back();
    failureOrder_.pop_back();
    if (failed.empty()) failures_.erase(key);
    return {Start::Busy, 1};
  }
  return {Start::Checking, 0};
}

void WebDoor::expireFailures(Millis now) {
  while (!failureOrder_.empty() && failureOrder_.front().first + limits_.failureWindowMs <= now) {
    const auto& [at, key] = failureOrder_.front();
    // A key forgiven since has none of its own this old left.
    if (const auto it = failures_.find(key); it != failures_.end()) {
      if (!it->second.empty() && it->second.front() <= at) it->second.pop_front();
      if (it->second.empty()) failures_.erase(it);
    }
    failureOrder_.pop_front();
  }
}

std::string WebDoor::tokenKey(std::string_view token) {
  std::array<unsigned char, crypto_generichash_BYTES> digest{};
  ::crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr,
                       0);
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

std::string WebDoor::open(Millis now) {
  expireSessions(now);
  if (sessions_.size() >= limits_.maxSessions && !idle_.empty()) {
    sessions_.erase(idle_.begin()->second);
    idle_.erase(idle_.begin());
  }
  std::array<unsigned char, kTokenBytes> random{};
  ::randombytes_buf(random.data(), random.size());
  std::array<char, sodium_base64_ENCODED_LEN(kTokenBytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)>
      text{};
  ::sodium_bin2base64(text.data(), text.size(), random.data(), random.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  ::sodium_memzero(random.data(), random.size());
  const std::string token = text.data();
  ::sodium_memzero(text.data(), text.size());
  const std::string key = tokenKey(token);
  sessions_[key].lastUse = now;
  idle_.emplace(now, key);
  return token;
}

void WebDoor::expireSessions(Millis now) {
  while (!idle_.empty() && idle_.begin()->first + limits_.idleMs <= now) {
    sessions_.erase(idle_.begin()->second);
    idle_.erase(idle_.begin());
  }
}

std::optional<std::string> WebDoor::cookieToken(std::string_view header) const {
  while (!header.empty()) {
    const std::size_t semicolon = header.find(';');
    const std::string_view pair = trimmed(header.substr(0, semicolon));
    header =
        semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon + 1);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && trimmed(pair.substr(0, equals)) == kCookieName)
      return std::string(trimmed(pair.substr(equals + 1)));
  }
  return std::nullopt;
}

bool WebDoor::admits(std::string_view cookieHeader, Millis now) {
  expireSessions(now);
  const auto token = cookieToken(cookieHeader);
  if (!token || token->empty()) return false;
  const auto it = sessions_.find(tokenKey(*token));
  if (it == sessions_.end()) return false;
  idle_.erase({it->second.lastUse, it->first});
  it->second.lastUse = std::max(it->second.lastUse, now);
  idle_.emplace(it->second.lastUse, it->first);
  return true;
}

void WebDoor::logout(std::string_view cookieHeader) {
  const auto token = cookieToken(cookieHeader);
  if (!token) return;
  if (const auto it = sessions_.find(tokenKey(*token)); it != sessions_.end()) {
    idle_.erase({it->second.lastUse, it->first});
    sessions_.erase(it);
  }
}

std::string WebDoor::set_cookie(std::string_view token, bool tls) {
  return std::string(kCookieName) + "=" + std::string(token) + "; Path=/; HttpOnly; " +
         (tls ? "Secure; " : "") + "SameSite=Strict";
}

std::string WebDoor::clear_cookie(bool tls) {
  return std::string(kCookieName) + "=; Path=/; Max-Age=0; HttpOnly; " + (tls ? "Secure; " : "") +
         "SameSite=Strict";
}

}  // namespace catdeck::hub
