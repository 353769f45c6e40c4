#include "tools/hub/web/websocket.hpp"

#include <algorithm>
#include <utility>

namespace catdeck::hub {
namespace {

constexpr std::uint8_t kContinuation = 0x0;
constexpr std::uint8_t kText = 0x1;
constexpr std::uint8_t kBinary = 0x2;
constexpr std::uint8_t kClose = 0x8;
constexpr std::uint8_t kPing = 0x9;
constexpr std::uint8_t kPong = 0xA;

bool base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// A frame's head: FIN, opcode, length; unmasked as a server sends it.
std::string server_frame(std::uint8_t opcode, std::string_view payload) {
  std::string frame;
  frame += static_cast<char>(0x80 | opcode);
  const std::size_t size = payload.size();
  if (size < 126) {
    frame += static_cast<char>(size);
  } else if (size <= 0xFFFF) {
    frame += static_cast<char>(126);
    frame += static_cast<char>((size >> 8) & 0xFF);
    frame += static_cast<char>(size & 0xFF);
  } else {
    frame += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8)
      frame += static_cast<char>((static_cast<std::uint64_t>(size) >> shift) & 0xFF);
  }
  frame += payload;
  return frame;
}

}  // namespace

bool websocket_key_shaped(std::string_view key) {
  return key.size() == 24 && key.substr(22) == "==" &&
         std::all_of(key.begin(), key.begin() + 22, base64_char);
}

std::optional<WsEvent> WsReader::fail(WsClose code, std::string why) {
  stopped_ = true;
  buffer_.clear();
  message_.clear();
  return WsEvent{WsEvent::Kind::Fail, std::move(why), static_cast<std::uint16_t>(code)};
}

std::optional<WsEvent> WsReader::next() {
  while (!stopped_) {
    if (buffer_.size() < 2) return std::nullopt;
    const auto byte = [this](std::size_t i) { return static_cast<std::uint8_t>(buffer_[i]); };
    const bool fin = (byte(0) & 0x80) != 0;
    const std::uint8_t opcode = byte(0) & 0x0F;
    if ((byte(0) & 0x70) != 0) return fail(WsClose::ProtocolError, "reserved bits set");
    if ((byte(1) & 0x80) == 0) return fail(WsClose::ProtocolError, "an unmasked frame");
    const bool control = (opcode & 0x08) != 0;
    if (control ? opcode != kClose && opcode != kPing && opcode != kPong
                : opcode != kContinuation && opcode != kText && opcode != kBinary)
      return fail(WsClose::ProtocolError, "an unknown opcode");
    if (opcode == kBinary) return fail(WsClose::UnsupportedData, "a binary message");
    std::uint64_t length = byte(1) & 0x7F;
    std::size_t head = 2;
    if (length == 126) {
      head = 4;
    } else if (length == 127) {
      head = 10;
    }
    if (buffer_.size() < head) return std::nullopt;
    if (length >= 126) {
      length = 0;
      for (std::size_t i = 2; i < head; ++i) length = (length << 8) | byte(i);
    }
    if (control && (!fin || length > 125))
      return fail(WsClose::ProtocolError, "a control frame fragmented or longer than 125 bytes");
    if (!control) {
      if (opcode == kContinuation && !inMessage_)
        return fail(WsClose::ProtocolError, "a continuation with no message begun");
      if (opcode == kText && inMessage_)
        return fail(WsClose::ProtocolError, "a new message before the last one ended");
      if (length > maxMessage_ - message_.size())
        return fail(WsClose::TooBig,
                    "a message longer than " + std::to_string(maxMessage_) + " bytes");
    }
    head += 4;  // the mask
    if (buffer_.size() < head + length) return std::nullopt;
    std::string payload = buffer_.substr(head, static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < payload.size(); ++i)
      payload[i] = static_cast<char>(payload[i] ^ buffer_[head - 4 + i % 4]);
    buffer_.erase(0, head + static_cast<std::size_t>(length));

    switch (opcode) {
      case kPing:
        return WsEvent{WsEvent::Kind::Ping, std::move(payload)};
      case kPong:
        return WsEvent{WsEvent::Kind::Pong, std::move(payload)};
      case kClose: {
        stopped_ = true;
        buffer_.clear();
        if (payload.size() == 1) return fail(WsClose::ProtocolError, "a close code cut short");
        std::uint16_t code = 1005;  // none given
        if (payload.size() >= 2) {
          code = static_cast<std::uint16_t>((static_cast<std::uint8_t>(payload[0]) << 8) |
                                            static_cast<std::uint8_t>(payload[1]));
          payload.erase(0, 2);
        }
        return WsEvent{WsEvent::Kind::Close, std::move(payload), code};
      }
      default:
        message_ += payload;
        inMessage_ = !fin;
        if (fin) return WsEvent{WsEvent::Kind::Text, std::exchange(message_, {})};
        break;  // a fragment: the next frame goes on with it
    }
  }
  return std::nullopt;
}

std::string ws_text_frame(std::string_view text) { return server_frame(kText, text); }

std::string ws_pong_frame(std::string_view payload) {
  return server_frame(kPong, payload.substr(0, 125));
}

std::string ws_close_frame(std::uint16_t code, std::string_view reason) {
  std::string payload;
  payload += static_cast<char>(code >> 8);
  payload += static_cast<char>(code & 0xFF);
  // The reasons are ASCII: cut anywhere, they stay UTF-8.
  payload += reason.substr(0, 123);
  return server_frame(kClose, payload);
}

std::string ws_client_frame(std::uint8_t opcode, std::string_view payload, bool fin,
                            std::uint32_t mask) {
  std::string frame = server_frame(opcode, payload);
  if (!fin) frame[0] = static_cast<char>(frame[0] & 0x7F);
  const std::size_t head = frame.size() - payload.size();
  frame[1] = static_cast<char>(frame[1] | 0x80);
  const char key[4] = {static_cast<char>(mask >> 24), static_cast<char>((mask >> 16) & 0xFF),
                       static_cast<char>((mask >> 8) & 0xFF), static_cast<char>(mask & 0xFF)};
  frame.insert(head, key, 4);
  for (std::size_t i = 0; i < payload.size(); ++i)
    frame[head + 4 + i] = static_cast<char>(frame[head + 4 + i] ^ key[i % 4]);
  return frame;
}

}  // namespace catdeck::hub
