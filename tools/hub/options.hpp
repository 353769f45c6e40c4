#pragma once

// The hub's options, given on the command line or in the settings file, and what their values
// mean. No Qt and no I/O: the program reads the file and hands its text over.

#include "protocol/cat_answers.hpp"
#include "protocol/cat_vocabulary.hpp"
#include "tools/hub/core/hub.hpp"
#include "tools/hub/faces/faces.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catdeck::hub {

inline constexpr std::string_view kLoopback = "127.0.0.1";

struct ListenAddress {
  std::string host;
  std::uint16_t port = 0;
  friend bool operator==(const ListenAddress&, const ListenAddress&) = default;
};

// Where one face listens (a row of kFaces): none while it is off. `named` once the operator gave
// its address, on the command line or in the settings file: a face left at its default gives
// way to another program holding that port; a named one that cannot listen stops the start.
struct FaceListen {
  std::optional<ListenAddress> at;
  bool named = false;
  friend bool operator==(const FaceListen&, const FaceListen&) = default;
};
// Every face on loopback at its default port.
std::array<FaceListen, kFaceCount> default_faces();
// `[ADDR:]PORT`: a port alone listens on loopback; an IPv6 address goes in brackets. Port 0
// lets the system pick one. None when it is not that.
std::optional<ListenAddress> parse_listen(std::string_view text);

// The first virtual port's path: in the runtime folder when there is one, else in /tmp.
std::string default_link(const char* runtimeDir);
// The settings file --set-web-password writes when no --config names one, the file the hub's
// user unit reads: catdeck/hub.conf in the configuration folder ($XDG_CONFIG_HOME, else
// ~/.config). Empty when neither is known.
std::string default_settings_path(const char* configHome, const char* home);

struct ServerOptions {
  std::string radio;
  std::int32_t baud = kDefaultBaudRate;
  std::vector<std::string> links;
  std::array<FaceListen, kFaceCount> faces = default_faces();  // as kFaces
  bool allowRemote = false;  // listening on more than loopback was asked for
  // The web face's TLS: its certificate (with any intermediate ones after it) and its private
  // key, PEM files; both or neither. With them it speaks HTTPS only.
  std::string webCert;
  std::string webKey;
  // The web face's password, as its salted hash (crypto_pwhash_str's text): set only by
  // `catdeck-hub --set-web-password`, which writes it to the settings file; never on the command
  // line, where every user's `ps` would show it. With it every page asks for the password first.
  std::string webPasswordHash;
  bool json = false;
  // The program's hub reads what its web pages show twice a second while any is open.
  HubConfig hub = {.watchPollMs = 500};
};

// The options that take a value on the command line and a line in the settings file, by their
// long name: each face's (kFaces) after the radio's and the links'; allow-remote and json are
// flags on the command line and yes or no in the file. The last, kPasswordHashSetting, is the
// file's only.
std::vector<std::string_view> setting_names();
inline constexpr std::string_view kPasswordHashSetting = "web-password-hash";
// The option of the face that serves a browser, which the password and TLS guard.
inline constexpr std::string_view kWebFaceOption = "web-listen";

// Whether `host` is an IP address, and one of loopback's (127.0.0.0/8, ::1, 127.x mapped into
// IPv6). A wildcard (0.0.0.0, ::) is every address the computer has: not loopback.
bool is_ip_address(std::string_view host);
bool is_loopback(std::string_view host);

// Why the hub must not start with these options as the web face's door sees them, empty when it
// may: a certificate without its key (or the other way round) anywhere; and a web face on an
// address other computers reach (allowed by --allow-remote, which is checked before) without a
// password or without TLS, each one missing named.
std::string web_face_refusal(const ServerOptions& options);

// `text`, a settings file, with the line that sets `name` set to `value` instead: the first such
// line replaced, any other dropped, or a line added at the end when there was none. Every other
// line is kept as it was.
std::string with_setting(std::string_view text, std::string_view name, std::string_view value);

// The rates the radio's CAT menu offers, as a list: cat_rates(", ", " or ") is
// "4800, 9600 or 38400".
std::string cat_rates(std::string_view between, std::string_view beforeLast);

// Sets the option called `name` (one of kSettingNames) from `value`; `link` adds one more
// virtual port. Returns, when the value is wrong, what it should be, worded to follow the
// option's name ("is 857, 897, 817 or 818"); empty when the option was set.
std::string set_option(ServerOptions& options, std::string_view name, std::string_view value);

// Reads a settings file's text into `options`: `name = value` lines named like the long
// options, blank lines and comments: a `#` at the start of a line or after a space or a tab
// starts one (a `#` inside a quoted value, or after any other character, is the value's).
// Spaces around the name and the value do not count, nor one pair of quotes around the value,
// nor a UTF-8 byte-order mark at the start. A name given twice (but `link`), an unknown name or
// a wrong value is an error; returns the first as "FILE:LINE: what", empty when every line was
// good.
std::string read_settings(std::string_view text, std::string_view file, ServerOptions& options);

// The most a settings file may hold.
inline constexpr std::uintmax_t kMaxSettingsBytes = 64 * 1024;

// Whether a settings file may be read, from what stat() says of it (`mode` is its st_mode): only
// a regular file of at most kMaxSettingsBytes, so that a device or a FIFO given by mistake is
// neither read for ever nor waited on. Returns why not as "FILE: what", empty when it may.
std::string settings_file_refusal(std::string_view file, unsigned mode, std::uintmax_t size);

}  // namespace catdeck::hub
