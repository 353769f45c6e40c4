#pragma once

// HTTP/1.1 requests as XML-RPC clients send them, read from a connection's bytes as they come,
// and the responses the flrig face writes back. Plain C++ without I/O.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catdeck::hub {

// The statuses the face answers with; every one but Ok ends the connection.
enum class HttpStatus {
  Ok = 200,
  BadRequest = 400,
  NotFound = 404,
  MethodNotAllowed = 405,
  RequestTimeout = 408,
  LengthRequired = 411,
  PayloadTooLarge = 413,
  HeaderFieldsTooLarge = 431,
  NotImplemented = 501,
  ServiceUnavailable = 503,
  VersionNotSupported = 505,
};
std::string_view reason_phrase(HttpStatus status);

struct HttpHeader {
  std::string name;   // as the client spelled it
  std::string value;  // without the spaces around it
};
// The first header named `name`, compared without regard to case.
std::optional<std::string_view> find_header(const std::vector<HttpHeader>& headers,
                                            std::string_view name);

struct HttpRequest {
  std::string method;    // case matters: "POST"
  std::string target;    // as sent: "/RPC2", "/?x=1"
  int minorVersion = 1;  // HTTP/1.0 or HTTP/1.1
  std::vector<HttpHeader> headers;
  std::string body;  // Content-Length bytes
  // The client asked to close after this request's response (`Connection: close`, or HTTP/1.0
  // without `Connection: keep-alive`).
  bool close = false;

  std::optional<std::string_view> header(std::string_view name) const {
    return find_header(headers, name);
  }
};

// What a whole request is to the flrig face: Ok for a call (POST to `/RPC2` or `/`, a query
// after the path ignored), MethodNotAllowed for any other method on those paths, NotFound for
// any other path.
HttpStatus call_status(const HttpRequest& request);

struct HttpLimits {
  std::size_t headerBytes = 8 * 1024;  // the request line and the headers, with their line ends
  std::size_t bodyBytes = 64 * 1024;
};

// Reads requests from one connection's bytes, several per connection and pipelined ones too.
// Lines may end in CRLF or LF alone; empty lines before a request are skipped. A request needs
// a Content-Length when it is a POST; one without has no body. Transfer codings are not read.
class HttpRequestReader {
 public:
  explicit HttpRequestReader(HttpLimits limits = {}) : limits_(limits) {}

  // How many bytes feed() takes now: it holds at most one largest request's worth not yet
  // taken by next(); the rest waits with whoever feeds it (the flrig face, which the hub stops
  // reading for once the client has as much waiting as it may).
  std::size_t room() const;
  // Appends up to room() of `bytes`; returns how many it took.
  std::size_t feed(std::string_view bytes);
  // The next whole request, once all of its bytes are in; none while it is incomplete or after
  // a failure.
  std::optional<HttpRequest> next();
  // Why reading stopped: the status to answer with before closing. Nothing is read after it.
  std::optional<HttpStatus> failure() const { return failure_; }
  std::size_t buffered() const { return buffer_.size(); }
  // True once the head of the request under way has been read: its body is still coming.
  bool headRead() const { return head_.has_value(); }

 private:
  bool readHead();
  void fail(HttpStatus status);

  HttpLimits limits_;
  std::string buffer_;
  std::size_t searchFrom_ = 0;       // where the search for the head's end goes on
  std::optional<HttpRequest> head_;  // read, its body still coming
  std::size_t bodySize_ = 0;
  std::optional<HttpStatus> failure_;
};

// The response to a call: `HTTP/1.1 200 OK`, `Content-Type: text/xml` and `Content-length`
// (flrig's spelling), `Connection: close` when `close`, then `body`.
std::string http_ok_response(std::string_view body, bool close = false);
// The response to a request that is not a call, or to bytes that are no request: its status,
// `Allow: POST` after a MethodNotAllowed, `Connection: close` and a line of text. The client
// may still be sending: after it, shut the connection's sending side and read until the client
// closes (or a short time), since closing with bytes unread resets the connection and the
// client may lose the response.
std::string http_error_response(HttpStatus status);
// A call as XML-RPC clients send it (XmlRpc++'s headers), for clients and tests.
std::string http_post(std::string_view path, std::string_view host, std::string_view body);

}  // namespace catdeck::hub
