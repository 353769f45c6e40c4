#pragma once

// HTTP/1.1 requests as XML-RPC clients send them, read from a connection's bytes as they come,
// and the responses the flrig face writes back. Plain C++ without I/O.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace catdeck::hub {

// The statuses the faces answer with; for the flrig face every one but Ok ends the connection.
enum class HttpStatus {
  Ok = 200,
  SeeOther = 303,
  BadRequest = 400,
  Unauthorized = 401,
  Forbidden = 403,
  NotFound = 404,
  MethodNotAllowed = 405,
  RequestTimeout = 408,
  LengthRequired = 411,
  PayloadTooLarge = 413,
  TooManyRequests = 429,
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

// Whether `host`, a Host header's value (`NAME[:PORT]`, `[IPV6][:PORT]`), names the address a
// face listens on (`listenHost`, an IP address as the options give it: an IPv6 one without
// brackets): loopback's names (127.0.0.1, localhost, [::1]) and that address, without regard to
// case. On a wildcard address (0.0.0.0, ::) clients on other computers name it by one of its
// addresses, so any IP address is taken then. A name that is no address, but localhost, is
// never taken: a web page can make any name point at this computer (DNS rebinding). The port is
// not compared: a browser names the port it connects to.
bool names_listen_address(std::string_view host, std::string_view listenHost);

// What the head of a request is to the flrig face, before its body comes: Ok for a call from a
// program. A web page in the operator's browser can make it send a POST to this face; what
// that carries out is done though the page never reads the answer. So Forbidden for what a
// browser sends on a page's behalf: an `Origin` header, `Sec-Fetch-Site` other than `none` or
// `same-origin`, a Host that does not name the face's address (`listenHost`, see
// names_listen_address), and a call whose `Content-Type` is not text/xml (the XML-RPC clients'
// own; a page cannot send it without the browser asking first with an OPTIONS request, which is
// no call). BadRequest for HTTP/1.1 without a Host, or with two (HTTP/1.0 clients may leave it
// out: a browser always sends one). Then call_status. A Forbidden's reason, for the operator,
// goes to `why` when given.
HttpStatus head_status(const HttpRequest& head, std::string_view listenHost,
                       std::string* why = nullptr);

struct HttpLimits {
  std::size_t headerBytes = 8 * 1024;  // the request line and the headers, with their line ends
  std::size_t bodyBytes = 64 * 1024;
};

// Reads requests from one connection's bytes, several per connection and pipelined ones too.
// Lines may end in CRLF or LF alone; empty lines before a request are skipped. A request needs
// a Content-Length when it is a POST; one without has no body. Transfer codings are not read.
// Bytes that cannot begin a request line fail as soon as they come (a TLS ClientHello with its
// first byte), not once a head's worth has.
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
  // That head (its body empty), or none.
  const HttpRequest* head() const { return head_ ? &*head_ : nullptr; }
  // Stops reading with `status`, as a failure of its own: for a request whose head its reader
  // refuses (head_status), whose body is then not waited for.
  void refuse(HttpStatus status) { fail(status); }
  // The bytes fed and not yet read as a request, taken out: what a client sent after a request
  // that leaves HTTP (a WebSocket's handshake).
  std::string takeRest() { return std::exchange(buffer_, {}); }

 private:
  bool readHead();
  // False once the request line under way, as far as it has come, can be no request line: a
  // method (a token), a space, a target, a space, `HTTP/` a digit `.` a digit, its line end.
  bool requestLineMayGoOn();
  void fail(HttpStatus status);

  HttpLimits limits_;
  std::string buffer_;
  std::size_t searchFrom_ = 0;  // where the search for the head's end goes on
  // How far the request line under way has been found good, and the part it was in there.
  enum class LinePart { Method, Target, Version, Done };
  LinePart linePart_ = LinePart::Method;
  std::size_t lineChecked_ = 0;
  std::size_t partFrom_ = 0;         // where that part began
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
// Lines of HTTP, for a face that speaks another protocol to tell them from its own: a request
// line (`METHOD TARGET HTTP/d.d`, the method a token) and a header line (`Name: value`, the name
// a token right before the colon). A CR at the end does not count.
bool request_line_shaped(std::string_view line);
bool header_line_shaped(std::string_view line);

// The interim response to a head with `Expect: 100-continue`: the client may send its body.
inline constexpr std::string_view kHttpContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// Whether `head` asks for kHttpContinue before it sends its body (an HTTP/1.0 client's is not
// taken: it may not know the interim response).
bool expects_continue(const HttpRequest& head);
// A call as XML-RPC clients send it (XmlRpc++'s headers, with Content-Type text/xml), for
// clients and tests; `host` is the Host header's value, the face's address and port.
std::string http_post(std::string_view path, std::string_view host, std::string_view body);

}  // namespace catdeck::hub
