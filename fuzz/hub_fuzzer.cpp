// The hub fed arbitrary requests from network clients and virtual ports, arbitrary radio answers
// at arbitrary times, clients and the radio's port coming and going: it must never crash, only
// whole frames may go to the radio, every write to a rig daemon client must be whole lines and
// every write to a flrig client whole HTTP responses.

#include "tools/hub/core/hub.hpp"
#include "tools/hub/faces/faces.hpp"
#include "tools/hub/flrig/xmlrpc.hpp"
#include "tools/hub/http/http.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// One HTTP response or more, each whole: its status line, headers and Content-Length bytes of
// body; a 200's body an XML-RPC response. An interim 100 Continue (no headers, no body) may come
// before a response.
bool whole_responses(std::string_view bytes) {
  if (bytes.empty()) return false;
  while (!bytes.empty()) {
    if (bytes.substr(0, catdeck::hub::kHttpContinue.size()) == catdeck::hub::kHttpContinue) {
      bytes.remove_prefix(catdeck::hub::kHttpContinue.size());
      continue;
    }
    const std::size_t headEnd = bytes.find("\r\n\r\n");
    if (bytes.substr(0, 9) != "HTTP/1.1 " || headEnd == std::string_view::npos) return false;
    std::vector<catdeck::hub::HttpHeader> headers;
    std::string_view lines = bytes.substr(0, headEnd);
    const bool ok = lines.substr(0, 13) == "HTTP/1.1 200 ";
    for (std::size_t end = lines.find("\r\n"); end != std::string_view::npos;
         end = lines.find("\r\n")) {
      lines.remove_prefix(end + 2);
      const std::string_view line = lines.substr(0, lines.find("\r\n"));
      const std::size_t colon = line.find(": ");
      if (colon == std::string_view::npos) return false;
      headers.push_back({std::string(line.substr(0, colon)), std::string(line.substr(colon + 2))});
    }
    const auto text = catdeck::hub::find_header(headers, "Content-Length");
    std::size_t length = 0;
    if (!text ||
        std::from_chars(text->data(), text->data() + text->size(), length).ec != std::errc())
      return false;
    bytes.remove_prefix(headEnd + 4);
    if (bytes.size() < length) return false;
    if (ok && !catdeck::hub::xmlrpc::read_response(bytes.substr(0, length)).result) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

const catdeck::hub::Face& face_named(std::string_view name) {
  for (const catdeck::hub::Face& face : catdeck::hub::kFaces)
    if (face.name == name) return face;
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace catdeck::hub;
  if (size < 1) return 0;
  // The first byte: the radio's model, and (high bit) whether client b speaks flrig's XML-RPC.
  HubConfig config;
  config.model = catdeck::kModels[(data[0] & 0x7F) % catdeck::kModels.size()].model;
  const bool flrigB = (data[0] & 0x80) != 0;
  Hub hub(config);
  // Each client's session made by its face's row, as the program makes it.
  auto connect = [&](bool flrigFace, const char* name) {
    const Face& face = face_named(flrigFace ? "flrig" : "rig daemon");
    return hub.connect(face.make({name, config.model, "127.0.0.1"}), name);
  };
  ++data;
  --size;

  // Two network clients and one virtual port; what each action sends is the bytes after it,
  // as many as its low bits say.
  ClientId clients[3] = {connect(false, "a"), connect(flrigB, "b"), hub.connectPort("c")};
  std::vector<ClientId> net = {clients[0]}, flrig;
  (flrigB ? flrig : net).push_back(clients[1]);
  Millis now = 0;
  bool present = true;
  std::size_t sentToRadio = 0;
  while (size > 0) {
    const std::uint8_t action = data[0];
    ++data;
    --size;
    const std::size_t length = std::min<std::size_t>(action >> 3, size);
    switch (action & 0x07) {
      case 0:
      case 1:
      case 2:
        hub.fromClient(clients[action & 0x03], data, length, now);
        break;
      case 3:
        hub.fromRadio(data, length, now);
        break;
      case 4:
        now += static_cast<Millis>(length) * 40;  // up to 1.2 s
        hub.tick(now);
        break;
      case 5: {
        const int which = (action >> 3) & 1;
        hub.disconnect(clients[which], now);
        const bool flrigFace = which && flrigB;
        clients[which] = connect(flrigFace, which ? "b" : "a");
        (flrigFace ? flrig : net).push_back(clients[which]);
        break;
      }
      case 6:
        if (present)
          hub.radioLost("gone", now);
        else
          hub.radioBack(now);
        present = !present;
        break;
      default:
        if (const auto next = hub.nextDeadline()) {
          now = std::max(now, *next);
          hub.tick(now);
        }
        break;
    }
    if ((action & 0x07) <= 3) {
      data += length;
      size -= length;
    }
    for (const Write& write : hub.takeWrites()) {
      if (write.to == kRadio) {
        sentToRadio += write.bytes.size();
        check(sentToRadio % catdeck::CatFrame::size == 0);
      } else if (std::find(net.begin(), net.end(), write.to) != net.end()) {
        check(!write.bytes.empty() && write.bytes.back() == '\n');
      } else if (std::find(flrig.begin(), flrig.end(), write.to) != flrig.end()) {
        check(whole_responses(std::string_view(reinterpret_cast<const char*>(write.bytes.data()),
                                               write.bytes.size())));
      }
    }
    hub.takeClosing();
    hub.takeReports();
  }
  return 0;
}
