// The hub fed arbitrary requests from network clients and virtual ports, arbitrary radio answers
// at arbitrary times, clients and the radio's port coming and going: it must never crash, only
// whole frames may go to the radio, every write to a rig daemon client must be whole lines,
// every write to a flrig client whole HTTP responses, and every write to a web page whole HTTP
// responses and, once its WebSocket is open, whole frames of JSON objects.

#include "tools/hub/core/hub.hpp"
#include "tools/hub/faces/faces.hpp"
#include "tools/hub/flrig/xmlrpc.hpp"
#include "tools/hub/http/http.hpp"

#include <QByteArray>
#include <QJsonDocument>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <map>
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

// A web page's bytes: HTTP responses (each head whole, its Content-Length of body after it)
// until a 101, then whole WebSocket frames from a server (FIN, unmasked), a text frame's payload
// a JSON object. `upgraded` carries the connection's state from one write to the next.
bool whole_web_writes(std::string_view bytes, bool& upgraded) {
  if (bytes.empty()) return false;
  while (!bytes.empty()) {
    if (!upgraded) {
      const std::size_t headEnd = bytes.find("\r\n\r\n");
      if (bytes.substr(0, 9) != "HTTP/1.1 " || headEnd == std::string_view::npos) return false;
      const std::string_view head = bytes.substr(0, headEnd + 2);
      bytes.remove_prefix(headEnd + 4);
      if (head.substr(9, 4) == "101 ") {
        upgraded = true;
        continue;
      }
      const std::size_t at = head.find("\r\nContent-Length: ");
      std::size_t length = 0;
      if (at == std::string_view::npos) return false;
      const char* digits = head.data() + at + 18;
      if (std::from_chars(digits, head.data() + head.size(), length).ec != std::errc() ||
          bytes.size() < length)
        return false;
      bytes.remove_prefix(length);
      continue;
    }
    if (bytes.size() < 2) return false;
    const auto byte = [&bytes](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    if ((byte(0) & 0xF0) != 0x80 || (byte(1) & 0x80) != 0) return false;
    std::size_t length = byte(1) & 0x7F;
    std::size_t head = 2;
    if (length == 126) {
      if (bytes.size() < 4) return false;
      length = (std::size_t{byte(2)} << 8) | byte(3);
      head = 4;
    } else if (length == 127) {
      return false;  // nothing the face sends is that long
    }
    if (bytes.size() < head + length) return false;
    if ((byte(0) & 0x0F) == 1 &&
        !QJsonDocument::fromJson(QByteArray(bytes.data() + head, static_cast<qsizetype>(length)))
             .isObject())
      return false;
    bytes.remove_prefix(head + length);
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
  // The first byte: the radio's model, whether client b speaks flrig's XML-RPC (the high bit)
  // and whether client a is a web page (the next).
  HubConfig config;
  config.model = catdeck::kModels[(data[0] & 0x3F) % catdeck::kModels.size()].model;
  config.watchPollMs = 500;  // as the program has it: the hub reads for the pages
  const bool flrigB = (data[0] & 0x80) != 0;
  const bool webA = (data[0] & 0x40) != 0;
  Hub hub(config);
  // Each client's session made by its face's row, as the program makes it.
  const char* faceA = webA ? "web" : "rig daemon";
  const char* faceB = flrigB ? "flrig" : "rig daemon";
  auto connect = [&](const char* faceName, const char* name) {
    const Face& face = face_named(faceName);
    return hub.connect(face.make({name, config.model, "127.0.0.1"}), name);
  };
  ++data;
  --size;

  // Two network clients and one virtual port; what each action sends is the bytes after it,
  // as many as its low bits say.
  ClientId clients[3] = {connect(faceA, "a"), connect(faceB, "b"), hub.connectPort("c")};
  std::vector<ClientId> net, flrig;
  std::map<ClientId, bool> web;  // each page's connection: upgraded yet
  auto known = [&](ClientId id, const char* faceName) {
    if (std::string_view(faceName) == "web")
      web[id] = false;
    else
      (std::string_view(faceName) == "flrig" ? flrig : net).push_back(id);
  };
  known(clients[0], faceA);
  known(clients[1], faceB);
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
        const char* faceName = which ? faceB : faceA;
        clients[which] = connect(faceName, which ? "b" : "a");
        known(clients[which], faceName);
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
      } else if (const auto page = web.find(write.to); page != web.end()) {
        check(whole_web_writes(
            std::string_view(reinterpret_cast<const char*>(write.bytes.data()), write.bytes.size()),
            page->second));
      }
    }
    hub.takeClosing();
    hub.takeReports();
  }
  return 0;
}
