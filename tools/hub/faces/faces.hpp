#pragma once

// The hub's network faces, one row each: a protocol some of the shack's programs speak, served
// on a port of its own. Outside its own folder, everything that speaks of a face reads its row:
// the options and the settings file, --help, the server's listeners and its messages, the
// fuzzer. A new face is a Session class in a folder of its own (tools/hub/core/session.hpp) and
// a row here.

#include "protocol/radio_models.hpp"
#include "tools/hub/core/session.hpp"
#include "tools/hub/web/web_door.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace catdeck::hub {

// What a face's session is made with, for a client that connected.
struct FaceContext {
  std::string client;      // its name in the hub's lines: "tcp 127.0.0.1:40112"
  RadioModel model;        // the radio's
  std::string listenHost;  // the address the face listens on, as the operator gave it
  WebEntry web = {};       // the web face's door, for its sessions
};

struct Face {
  std::string_view name;     // "serving without the flrig face"
  std::string_view option;   // the long option and the settings key: "flrig-listen"
  std::uint16_t port;        // the default port, on loopback
  bool canBeOff;             // `none` serves none of its clients
  std::string_view clients;  // "listening on 127.0.0.1:12345 for flrig clients"
  std::string_view holder;   // the program that usually holds its port when another does
  std::string_view help;     // what --help says of the option, before the words all faces share
  std::unique_ptr<Session> (*make)(const FaceContext& context);
};

std::unique_ptr<Session> make_rigctl_session(const FaceContext& context);
std::unique_ptr<Session> make_flrig_session(const FaceContext& context);
std::unique_ptr<Session> make_web_session(const FaceContext& context);

inline constexpr std::array<Face, 3> kFaces = {{
    {"rig daemon", "listen", 4532, false, "rig daemon clients", "rigctld",
     "Programs that speak Hamlib's rig daemon protocol (NET rigctl, model 2) on [ADDR:]PORT.",
     make_rigctl_session},
    {"flrig", "flrig-listen", 12345, true, "flrig clients", "flrig",
     "Programs that speak flrig's XML-RPC (fldigi, Hamlib's FLRig) on [ADDR:]PORT, or none.",
     make_flrig_session},
    {"web", "web-listen", 8457, true, "web pages", "another hub",
     "The radio in a web browser: its page at http://[ADDR:]PORT/, or none.", make_web_session},
}};
inline constexpr std::size_t kFaceCount = kFaces.size();

}  // namespace catdeck::hub
