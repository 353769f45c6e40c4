#pragma once

// The WebSocket protocol (RFC 6455) as a server speaks it, read from a connection's bytes as
// they come and written back: the handshake's accept key, the client's frames (masked, text,
// continuation, ping, pong, close) put together into messages within a size bound, and the
// server's frames (unmasked). Plain C++ without I/O; the SHA-1 of the handshake is the caller's
// (websocket_accept takes it).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace catdeck::hub {

// Close codes the face sends (RFC 6455, 7.4.1).
enum class WsClose : std::uint16_t {
  Normal = 1000,
  GoingAway = 1001,
  ProtocolError = 1002,
  UnsupportedData = 1003,
  InvalidData = 1007,
  PolicyViolation = 1008,
  TooBig = 1009,
  TryAgainLater = 1013,
};

// The GUID the accept key is made with.
inline constexpr std::string_view kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Whether a Sec-WebSocket-Key is one: 16 bytes in base64, 24 characters ending "==".
bool websocket_key_shaped(std::string_view key);

// What the reader found in the client's bytes, one at a time.
struct WsEvent {
  enum class Kind {
    Text,   // a whole text message, `data` its bytes (their UTF-8 is the caller's to check)
    Ping,   // `data`: its payload, for the pong
    Pong,   // an answer to nothing the face asked: ignored
    Close,  // the client closes; `code` its code (1005 when it gave none), `data` its reason
    Fail,   // the client broke the protocol: close with `code`, `data` says why
  };
  Kind kind;
  std::string data;
  std::uint16_t code = 0;
};

// Reads a client's frames from its bytes as they come. A message (its fragments together) may
// hold `maxMessage` bytes; a frame that would take it past that fails with TooBig at its head,
// before its payload is read. Binary messages fail with UnsupportedData, unmasked frames, bad
// reserved bits or opcodes, control frames fragmented or longer than 125 bytes, and a
// continuation out of place with ProtocolError. After a Fail or a Close it reads nothing more.
class WsReader {
 public:
  explicit WsReader(std::size_t maxMessage) : maxMessage_(maxMessage) {}

  void feed(std::string_view bytes) {
    if (!stopped_) buffer_.append(bytes);
  }
  // The next event whole in what came, if any.
  std::optional<WsEvent> next();
  // Bytes held: of frames not yet whole, and of a message's fragments so far.
  std::size_t buffered() const { return buffer_.size() + message_.size(); }
  // True while a frame or a message has begun and not ended.
  bool midway() const { return !buffer_.empty() || inMessage_; }

 private:
  std::optional<WsEvent> fail(WsClose code, std::string why);

  std::size_t maxMessage_;
  std::string buffer_;
  std::string message_;     // the fragments of the text message under way
  bool inMessage_ = false;  // a text message's first frame came without FIN
  bool stopped_ = false;
};

// A server's frames: never masked, always FIN.
std::string ws_text_frame(std::string_view text);
std::string ws_pong_frame(std::string_view payload);
// A close frame with its code and a reason (cut to fit 123 bytes).
std::string ws_close_frame(std::uint16_t code, std::string_view reason = {});

// A client's frame, masked with `mask`, for tests and the fuzzer's seeds: `opcode` (1 text, 0
// continuation, 8 close, 9 ping, 10 pong), FIN as given.
std::string ws_client_frame(std::uint8_t opcode, std::string_view payload, bool fin = true,
                            std::uint32_t mask = 0x37FA213D);

}  // namespace catdeck::hub
