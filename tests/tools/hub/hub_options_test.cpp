// The hub's option values and its settings file, read into the options the command line sets.

#include "tools/hub/options.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>

namespace catdeck::hub {
namespace {

TEST(HubOptions, ListenAddressModelAndLink) {
  const std::pair<const char*, std::optional<ListenAddress>> listen[] = {
      {"4532", ListenAddress{"127.0.0.1", 4532}},
      {"0", ListenAddress{"127.0.0.1", 0}},
      {"0.0.0.0:4533", ListenAddress{"0.0.0.0", 4533}},
      {"[::1]:4532", ListenAddress{"::1", 4532}},
      {"::1:4532", std::nullopt},
      {":4532", std::nullopt},
      {"4532x", std::nullopt},
      {"70000", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : listen) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_listen(text), expected);
  }
  EXPECT_EQ(default_link("/run/user/1000"), "/run/user/1000/catdeck-cat0");
  EXPECT_EQ(default_link(nullptr), "/tmp/catdeck-cat0");
  EXPECT_EQ(default_link(""), "/tmp/catdeck-cat0");
  EXPECT_EQ(default_settings_path("/home/op/.cfg", "/home/op"), "/home/op/.cfg/catdeck/hub.conf");
  EXPECT_EQ(default_settings_path(nullptr, "/home/op"), "/home/op/.config/catdeck/hub.conf");
  EXPECT_EQ(default_settings_path("relative", "/home/op"), "/home/op/.config/catdeck/hub.conf");
  EXPECT_EQ(default_settings_path("", nullptr), "");
}

// Every option the file may set.
auto fields(const ServerOptions& o) {
  return std::make_tuple(o.radio, o.baud, o.links, o.faces, o.allowRemote, o.json, o.hub.model,
                         o.hub.txLimitMs, o.hub.timeoutMs, o.hub.cacheMs, o.webCert, o.webKey,
                         o.webPasswordHash);
}

TEST(HubSettingsFile, GoodFilesSetWhatTheirLinesSay) {
  const std::string byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
  struct Case {
    std::string text;
    std::function<void(ServerOptions&)> change;  // from the defaults
  };
  const Case cases[] = {
      {"", [](ServerOptions&) {}},
      {"# nothing set\n\n   \n\t# indented comment\n", [](ServerOptions&) {}},
      {"# the shack's FT-817\n"
       "radio = " +
           byId +
           "\n"
           "baud=9600\n"
           "  model   =   817  \n"
           "link = /run/user/1000/cat-wsjtx\n"
           "link = \"/run/user/1000/cat log\"\n"
           "listen = 0.0.0.0:4533\n"
           "flrig-listen = 12346\n"
           "allow-remote = yes\n"
           "json = true\n"
           "tx-limit = 120\n"
           "timeout = 500\n"
           "cache = 0",  // no newline at the end
       [&](ServerOptions& o) {
         o.radio = byId;
         o.baud = 9600;
         o.hub.model = RadioModel::Ft817;
         o.links = {"/run/user/1000/cat-wsjtx", "/run/user/1000/cat log"};
         o.faces[0] = {ListenAddress{"0.0.0.0", 4533}, true};
         o.faces[1] = {ListenAddress{"127.0.0.1", 12346}, true};
         o.allowRemote = true;
         o.json = true;
         o.hub.txLimitMs = 120'000;
         o.hub.timeoutMs = 500;
         o.hub.cacheMs = 0;
       }},
      // Written on another system, and the other words for yes and no.
      {"radio = '/dev/ttyUSB0'\r\njson = on\r\nallow-remote = false\r\ntx-limit = 0\r\n"
       "flrig-listen = none\r\n",
       [](ServerOptions& o) {
         o.faces[1] = {std::nullopt, true};
         o.radio = "/dev/ttyUSB0";
         o.json = true;
         o.hub.txLimitMs = 0;
       }},
      // `=` in a value is the value's, and so is a `#` after anything but a space or a tab.
      {"radio = /tmp/a=b#1\n", [](ServerOptions& o) { o.radio = "/tmp/a=b#1"; }},
      // A comment after a setting, and a `#` in quotes.
      {"radio = /dev/ttyUSB0 # the FT-857 on the desk\n"
       "baud = 9600\t# as its menu says\n"
       "link = \"/run/user/1000/cat #2\" # the logger's\n"
       "listen = 4533 #\n",
       [](ServerOptions& o) {
         o.radio = "/dev/ttyUSB0";
         o.baud = 9600;
         o.links = {"/run/user/1000/cat #2"};
         o.faces[0] = {ListenAddress{"127.0.0.1", 4533}, true};
       }},
      // A byte-order mark, as an editor on another system may write it.
      {"\xEF\xBB\xBFradio = /dev/ttyUSB0\nbaud = 38400\n",
       [](ServerOptions& o) {
         o.radio = "/dev/ttyUSB0";
         o.baud = 38400;
       }},
      // The web face's TLS files and its password's hash, `=`, `$` and `,` in it.
      {"web-cert = /etc/catdeck/shack.pem\nweb-key = /etc/catdeck/shack.key\n"
       "web-password-hash = $argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA\n",
       [](ServerOptions& o) {
         o.webCert = "/etc/catdeck/shack.pem";
         o.webKey = "/etc/catdeck/shack.key";
         o.webPasswordHash = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA";
       }},
      // A port given as the default is named all the same: it is no face to leave out.
      {"listen = 127.0.0.1:4532\nflrig-listen = 12345\n",
       [](ServerOptions& o) {
         o.faces[0].named = true;
         o.faces[1].named = true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ServerOptions read;
    EXPECT_EQ(read_settings(c.text, "hub.conf", read), "");
    ServerOptions expected;
    c.change(expected);
    EXPECT_EQ(fields(read), fields(expected));
  }
}

TEST(HubSettingsFile, BadLinesAreNamedByFileAndLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"radio /dev/ttyUSB0",
       "hub.conf:1: not a setting: 'radio /dev/ttyUSB0' (a line is NAME = VALUE)"},
      {"# a comment\n\nport = /dev/ttyUSB0\n", "hub.conf:3: unknown setting 'port'"},
      {"--radio = /dev/ttyUSB0", "hub.conf:1: unknown setting '--radio'"},
      {"config = other.conf", "hub.conf:1: unknown setting 'config'"},
      {"Radio = /dev/ttyUSB0", "hub.conf:1: unknown setting 'Radio'"},
      {"= /dev/ttyUSB0", "hub.conf:1: not a setting: '= /dev/ttyUSB0' (a line is NAME = VALUE)"},
      {"radio =", "hub.conf:1: radio has no value"},
      {"link = \"\"", "hub.conf:1: link has no value"},
      {"baud = 96OO",
       "hub.conf:1: baud is the rate set in the radio's CAT menu: 4800, 9600 or 38400, not "
       "'96OO'"},
      // Only the rates the radio offers: any other reaches it as garbage.
      {"baud = 4801",
       "hub.conf:1: baud is the rate set in the radio's CAT menu: 4800, 9600 or 38400, not "
       "'4801'"},
      {"baud = 48000",
       "hub.conf:1: baud is the rate set in the radio's CAT menu: 4800, 9600 or 38400, not "
       "'48000'"},
      {"baud = 1000000",
       "hub.conf:1: baud is the rate set in the radio's CAT menu: 4800, 9600 or 38400, not "
       "'1000000'"},
      {"baud = 0",
       "hub.conf:1: baud is the rate set in the radio's CAT menu: 4800, 9600 or 38400, not '0'"},
      // A comment is no value, nor a name.
      {"radio = # the desk's", "hub.conf:1: radio has no value"},
      {"radio # = /dev/ttyUSB0", "hub.conf:1: not a setting: 'radio' (a line is NAME = VALUE)"},
      // The mark only at the start of the file.
      {"json = yes\n\xEF\xBB\xBFradio = /dev/ttyUSB0",
       "hub.conf:2: unknown setting '\xEF\xBB\xBFradio'"},
      {"model = 7300", "hub.conf:1: model is 857, 897, 817 or 818, not '7300'"},
      {"listen = ::1:4532", "hub.conf:1: listen is [ADDR:]PORT, not '::1:4532'"},
      {"flrig-listen = off", "hub.conf:1: flrig-listen is [ADDR:]PORT or none, not 'off'"},
      {"json = maybe", "hub.conf:1: json is yes or no, not 'maybe'"},
      {"allow-remote = Yes", "hub.conf:1: allow-remote is yes or no, not 'Yes'"},
      {"tx-limit = -1", "hub.conf:1: tx-limit is a number of seconds, 0 for none, not '-1'"},
      {"timeout = 5", "hub.conf:1: timeout is a number of milliseconds (10 to 60000), not '5'"},
      {"cache = 1s", "hub.conf:1: cache is a number of milliseconds (0 to 60000), not '1s'"},
      {"radio = /dev/ttyUSB0\nbaud = 4800\nradio = /dev/ttyUSB1",
       "hub.conf:3: radio is set twice, on line 1 too"},
      // What is no hash is refused without being repeated: it may be the password itself.
      {"web-password-hash = hunter2",
       "hub.conf:1: web-password-hash is the hash catdeck-hub --set-web-password writes"},
      {"web-password-hash = $argon2i$v=19$m=4096,t=3,p=1$c2FsdA$aGFzaA",
       "hub.conf:1: web-password-hash is the hash catdeck-hub --set-web-password writes"},
      {"web-cert = \"\"", "hub.conf:1: web-cert has no value"},
      // The first fault is the one told.
      {"json = yes\nbaud = fast\nmodel = 7300",
       "hub.conf:2: baud is the rate set in the radio's CAT menu: 4800, 9600 or 38400, not "
       "'fast'"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    ServerOptions options;
    EXPECT_EQ(read_settings(text, "hub.conf", options), message);
  }
}

// Only a regular file is read, and only up to 64 KiB: a device would be read for ever, a FIFO
// waited on.
TEST(HubSettingsFile, OnlyASmallRegularFileIsRead) {
  const std::tuple<unsigned, std::uintmax_t, std::string> cases[] = {
      {S_IFREG | 0644, 0, ""},
      {S_IFREG | 0600, 64 * 1024, ""},
      {S_IFREG | 0644, 64 * 1024 + 1,
       "hub.conf: 65537 bytes; a settings file holds at most 64 KiB (65536 bytes)"},
      {S_IFCHR | 0666, 0,
       "hub.conf: a character device; the settings are read from a regular file only"},
      {S_IFIFO | 0644, 0, "hub.conf: a FIFO; the settings are read from a regular file only"},
      {S_IFDIR | 0755, 4096,
       "hub.conf: a directory; the settings are read from a regular file only"},
  };
  for (const auto& [mode, size, message] : cases) {
    SCOPED_TRACE(message);
    EXPECT_EQ(settings_file_refusal("hub.conf", mode, size), message);
  }
}

TEST(HubOptions, LoopbackAndAddresses) {
  for (const char* loopback : {"127.0.0.1", "127.1.2.3", "::1", "::ffff:127.0.0.1"})
    EXPECT_TRUE(is_loopback(loopback)) << loopback;
  for (const char* other :
       {"0.0.0.0", "::", "192.168.1.5", "128.0.0.1", "::ffff:10.0.0.1", "fe80::1", "localhost", ""})
    EXPECT_FALSE(is_loopback(other)) << other;
  EXPECT_TRUE(is_ip_address("0.0.0.0"));
  EXPECT_TRUE(is_ip_address("2001:db8::1"));
  EXPECT_FALSE(is_ip_address("shack.lan"));
  EXPECT_FALSE(is_ip_address("[::1]"));
}

// The web face on loopback needs nothing more; on an address other computers reach it needs a
// password and TLS, and the refusal names each one missing. A certificate goes with its key.
TEST(HubOptions, TheWebFaceReachableFromOtherComputersNeedsAPasswordAndTls) {
  {
    ServerOptions options;
    options.webCert = "shack.pem";
    EXPECT_EQ(web_face_refusal(options),
              "--web-cert needs its private key: add --web-key FILE (PEM)");
    options.webCert.clear();
    options.webKey = "shack.key";
    EXPECT_EQ(web_face_refusal(options),
              "--web-key needs its certificate: add --web-cert FILE (PEM)");
  }
  const auto web = std::find_if(kFaces.begin(), kFaces.end(),
                                [](const Face& f) { return f.option == kWebFaceOption; });
  ASSERT_NE(web, kFaces.end());
  const auto at = static_cast<std::size_t>(web - kFaces.begin());
  const std::string face = "the " + std::string(web->name) + " face on ";
  const std::string alternative =
      "; or keep it on loopback behind a reverse proxy, SSH or a VPN (see the README)";
  const std::string password = "a password (catdeck-hub --set-web-password)";
  const std::string tls = "TLS (--web-cert FILE and --web-key FILE, PEM)";
  struct Case {
    std::string listen;
    bool hash, cert;
    std::string refusal;
  };
  const Case cases[] = {
      {"8457", false, false, ""},
      {"[::1]:8457", false, false, ""},
      {"none", false, false, ""},
      {"0.0.0.0:8457", true, true, ""},
      {"0.0.0.0:8457", false, false,
       face + "0.0.0.0 is reachable from other computers: add " + password + " and " + tls +
           alternative},
      {"[::]:8457", true, false,
       face + ":: is reachable from other computers: add " + tls + alternative},
      {"192.168.1.5:8457", false, true,
       face + "192.168.1.5 is reachable from other computers: add " + password + alternative},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listen);
    ServerOptions options;
    options.allowRemote = true;
    ASSERT_EQ(set_option(options, kWebFaceOption, c.listen), "");
    if (c.hash) options.webPasswordHash = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA";
    if (c.cert) {
      options.webCert = "shack.pem";
      options.webKey = "shack.key";
    }
    EXPECT_EQ(web_face_refusal(options), c.refusal);
    EXPECT_TRUE(options.faces[at].named);
  }
}

// --set-web-password writes its line into the file the hub reads: the others are kept as they
// were, comments and all; the line it replaces goes, and so does any other setting the same.
TEST(HubSettingsFile, ASettingIsWrittenInPlaceAndTheRestKept) {
  const std::tuple<std::string, std::string> cases[] = {
      {"", "web-password-hash = NEW\n"},
      {"radio = /dev/ttyUSB0", "radio = /dev/ttyUSB0\nweb-password-hash = NEW\n"},
      {"# mine\nradio = /dev/ttyUSB0\n\n",
       "# mine\nradio = /dev/ttyUSB0\n\nweb-password-hash = NEW\n"},
      {"radio = /dev/ttyUSB0\n  web-password-hash = OLD # set in May\nbaud = 9600\n",
       "radio = /dev/ttyUSB0\nweb-password-hash = NEW\nbaud = 9600\n"},
      {"web-password-hash=OLD\r\njson = yes\r\nweb-password-hash = OLDER\r\n",
       "web-password-hash = NEW\njson = yes\r\n"},
      // A commented-out line is a comment, kept.
      {"# web-password-hash = OLD\n", "# web-password-hash = OLD\nweb-password-hash = NEW\n"},
      {"web-password-hashes = x\n", "web-password-hashes = x\nweb-password-hash = NEW\n"},
  };
  for (const auto& [before, after] : cases) {
    SCOPED_TRACE(before);
    EXPECT_EQ(with_setting(before, kPasswordHashSetting, "NEW"), after);
  }
}
}  // namespace
}  // namespace catdeck::hub
