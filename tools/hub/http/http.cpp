#include "tools/hub/http/http.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace catdeck::hub {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

// A character of a method or header name (RFC 9110's tchar).
bool token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), token_char);
}

bool control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

bool digit(char c) { return c >= '0' && c <= '9'; }

// An IPv4 address as browsers write one in a Host header: four numbers 0-255 with dots between.
bool ipv4_address(std::string_view text) {
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return false;
      text.remove_prefix(1);
    }
    std::size_t digits = 0;
    unsigned value = 0;
    while (digits < text.size() && digit(text[digits]) && digits < 3)
      value = value * 10 + static_cast<unsigned>(text[digits++] - '0');
    if (digits == 0 || value > 255) return false;
    text.remove_prefix(digits);
  }
  return text.empty();
}

// An IPv6 address in brackets, as a Host header holds one: hex digits, colons, and the dots of
// an IPv4 tail. No name has brackets, which is all that matters here.
bool bracketed_ipv6_address(std::string_view text) {
  if (text.size() < 4 || text.front() != '[' || text.back() != ']') return false;
  text = text.substr(1, text.size() - 2);
  return text.find(':') != std::string_view::npos &&
         std::all_of(text.begin(), text.end(), [](char c) {
           return digit(c) || (lower(c) >= 'a' && lower(c) <= 'f') || c == ':' || c == '.';
         });
}

// A client's header value as the operator is shown it: printable ASCII, 80 characters at most.
std::string shown(std::string_view value) {
  std::string text(value.substr(0, 80));
  for (char& c : text)
    if (c < 0x20 || c > 0x7E) c = '?';
  return value.size() > 80 ? text + "..." : text;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Splits `rest` at its first line end (LF, or CRLF): the line without it.
std::string_view take_line(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

std::string_view reason_phrase(HttpStatus status) {
  switch (status) {
    case HttpStatus::Ok:
      return "OK";
    case HttpStatus::SeeOther:
      return "See Other";
    case HttpStatus::BadRequest:
      return "Bad Request";
    case HttpStatus::Unauthorized:
      return "Unauthorized";
    case HttpStatus::Forbidden:
      return "Forbidden";
    case HttpStatus::NotFound:
      return "Not Found";
    case HttpStatus::MethodNotAllowed:
      return "Method Not Allowed";
    case HttpStatus::RequestTimeout:
      return "Request Timeout";
    case HttpStatus::LengthRequired:
      return "Length Required";
    case HttpStatus::PayloadTooLarge:
      return "Payload Too Large";
    case HttpStatus::TooManyRequests:
      return "Too Many Requests";
    case HttpStatus::HeaderFieldsTooLarge:
      return "Request Header Fields Too Large";
    case HttpStatus::NotImplemented:
      return "Not Implemented";
    case HttpStatus::ServiceUnavailable:
      return "Service Unavailable";
    case HttpStatus::VersionNotSupported:
      return "HTTP Version Not Supported";
  }
  return "Error";
}

std::optional<std::string_view> find_header(const std::vector<HttpHeader>& headers,
                                            std::string_view name) {
  for (const HttpHeader& header : headers)
    if (same_name(header.name, name)) return header.value;
  return std::nullopt;
}

HttpStatus call_status(const HttpRequest& request) {
  const std::string_view path =
      std::string_view(request.target).substr(0, request.target.find('?'));
  if (path != "/RPC2" && path != "/") return HttpStatus::NotFound;
  return request.method == "POST" ? HttpStatus::Ok : HttpStatus::MethodNotAllowed;
}

bool names_listen_address(std::string_view host, std::string_view listenHost) {
  // The name, without the port.
  std::string_view name = host;
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(0, close + 1);
    port = host.substr(close + 1);
  } else if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    port = host.substr(colon);
  }
  if (!port.empty()) {
    port.remove_prefix(1);  // the colon
    if (host[name.size()] != ':' || port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), digit))
      return false;
  }
  if (name.empty()) return false;

  for (const std::string_view loopback : {"127.0.0.1", "localhost", "[::1]"})
    if (same_name(name, loopback)) return true;
  // The listening address as a Host names it: an IPv6 one in brackets.
  const bool v6 = listenHost.find(':') != std::string_view::npos;
  if (v6 ? name.size() == listenHost.size() + 2 && name.front() == '[' &&
               same_name(name.substr(1, listenHost.size()), listenHost)
         : same_name(name, listenHost))
    return true;
  const bool wildcard = listenHost == "0.0.0.0" || listenHost == "::";
  return wildcard && (ipv4_address(name) || bracketed_ipv6_address(name));
}

HttpStatus head_status(const HttpRequest& head, std::string_view listenHost, std::string* why) {
  auto forbidden = [why](std::string reason) {
    if (why) *why = std::move(reason);
    return HttpStatus::Forbidden;
  };
  std::size_t hosts = 0;
  std::size_t types = 0;
  for (const HttpHeader& header : head.headers) {
    if (same_name(header.name, "Origin"))
      return forbidden("it names the web page it comes from (Origin: " + shown(header.value) + ")");
    if (same_name(header.name, "Sec-Fetch-Site") && !same_name(header.value, "none") &&
        !same_name(header.value, "same-origin"))
      return forbidden("a browser sent it for a web page (Sec-Fetch-Site: " + shown(header.value) +
                       ")");
    if (same_name(header.name, "Host")) {
      ++hosts;
      if (!names_listen_address(header.value, listenHost))
        return forbidden("Host " + shown(header.value) + " is no name of this face's address");
    }
    if (same_name(header.name, "Content-Type")) ++types;
  }
  if (hosts > 1 || (hosts == 0 && head.minorVersion == 1)) return HttpStatus::BadRequest;
  if (const HttpStatus status = call_status(head); status != HttpStatus::Ok) return status;
  // The media type, before any parameters (`; charset=utf-8`).
  const std::optional<std::string_view> type = head.header("Content-Type");
  if (types != 1 || !same_name(trim(type->substr(0, type->find(';'))), "text/xml"))
    return forbidden(types == 0 ? std::string("a call without Content-Type text/xml")
                                : "a call with Content-Type " + shown(*type) +
                                      (types > 1 ? " and another" : ", not text/xml"));
  return HttpStatus::Ok;
}

bool request_line_shaped(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::size_t space1 = line.find(' ');
  const std::size_t space2 = line.rfind(' ');
  if (space1 == std::string_view::npos || space2 <= space1 + 1) return false;
  const std::string_view version = line.substr(space2 + 1);
  return token(line.substr(0, space1)) && version.size() == 8 && version.substr(0, 5) == "HTTP/" &&
         digit(version[5]) && version[6] == '.' && digit(version[7]);
}

bool header_line_shaped(std::string_view line) {
  const std::size_t colon = line.find(':');
  return colon != std::string_view::npos && token(line.substr(0, colon));
}

bool expects_continue(const HttpRequest& head) {
  const std::optional<std::string_view> expect = head.header("Expect");
  return head.minorVersion == 1 && expect && same_name(*expect, "100-continue");
}

std::size_t HttpRequestReader::room() const {
  const std::size_t capacity = limits_.headerBytes + limits_.bodyBytes;
  if (failure_ || buffer_.size() >= capacity) return 0;
  return capacity - buffer_.size();
}

std::size_t HttpRequestReader::feed(std::string_view bytes) {
  const std::size_t taken = std::min(bytes.size(), room());
  buffer_.append(bytes.substr(0, taken));
  return taken;
}

std::optional<HttpRequest> HttpRequestReader::next() {
  if (failure_ || (!head_ && !readHead())) return std::nullopt;
  if (buffer_.size() < bodySize_) return std::nullopt;
  HttpRequest request = std::move(*head_);
  head_.reset();
  request.body = buffer_.substr(0, bodySize_);
  buffer_.erase(0, bodySize_);
  return request;
}

bool HttpRequestReader::requestLineMayGoOn() {
  const std::size_t end = std::min(buffer_.size(), limits_.headerBytes);
  for (; lineChecked_ < end && linePart_ != LinePart::Done; ++lineChecked_) {
    const std::size_t at = lineChecked_;
    const char c = buffer_[at];
    switch (linePart_) {
      case LinePart::Method:
        if (c == ' ' && at > partFrom_) {
          linePart_ = LinePart::Target;
          partFrom_ = at + 1;
        } else if (c == '\r' && at == 0 && buffer_.size() == 1) {
          return true;  // an empty line's, it may be: its LF has not come yet
        } else if (!token_char(c)) {
          return false;  // a TLS ClientHello's first byte (0x16), for one
        }
        break;
      case LinePart::Target:
        if (c == ' ' && at > partFrom_) {
          linePart_ = LinePart::Version;
          partFrom_ = at + 1;
        } else if (c == ' ' || control(c)) {
          return false;
        }
        break;
      case LinePart::Version: {
        // HTTP/d.d, then CRLF or LF; which versions it serves is told once the line is whole.
        const std::size_t i = at - partFrom_;
        constexpr std::string_view kName = "HTTP/";
        const bool good = i < kName.size()   ? c == kName[i]
                          : i == 5 || i == 7 ? digit(c)
                          : i == 6           ? c == '.'
                          : i == 8           ? c == '\r' || c == '\n'
                                             : c == '\n';
        if (!good) return false;
        if (c == '\n') linePart_ = LinePart::Done;
        break;
      }
      case LinePart::Done:
        break;
    }
  }
  return true;
}

void HttpRequestReader::fail(HttpStatus status) {
  failure_ = status;
  head_.reset();
  buffer_.clear();
}

bool HttpRequestReader::readHead() {
  // Empty lines between requests (a client's stray CRLF after a body) are no request.
  std::size_t start = 0;
  while (start < buffer_.size()) {
    if (buffer_[start] == '\n') {
      ++start;
    } else if (buffer_.compare(start, 2, "\r\n") == 0) {
      start += 2;
    } else {
      break;
    }
  }
  if (start > 0) {
    buffer_.erase(0, start);
    searchFrom_ = 0;
    lineChecked_ = 0;
  }
  // Bytes that cannot begin a request are refused as they come, not once a head's worth is in.
  if (!requestLineMayGoOn()) {
    fail(HttpStatus::BadRequest);
    return false;
  }

  // The head ends at its first empty line.
  std::size_t headEnd = 0;
  for (std::size_t i = buffer_.find('\n', searchFrom_); i != std::string::npos;
       i = buffer_.find('\n', i + 1)) {
    std::size_t j = i + 1;
    if (j < buffer_.size() && buffer_[j] == '\r') ++j;
    if (j >= buffer_.size()) {
      searchFrom_ = i;  // its next line has not come yet
      break;
    }
    if (buffer_[j] == '\n') {
      headEnd = j + 1;
      break;
    }
    searchFrom_ = i + 1;
  }
  if (headEnd == 0 ? buffer_.size() >= limits_.headerBytes : headEnd > limits_.headerBytes) {
    fail(HttpStatus::HeaderFieldsTooLarge);
    return false;
  }
  if (headEnd == 0) return false;

  std::string_view rest = std::string_view(buffer_).substr(0, headEnd);
  HttpRequest request;

  // METHOD SP TARGET SP HTTP/1.x
  const std::string_view line = take_line(rest);
  const std::size_t space1 = line.find(' ');
  const std::size_t space2 = line.find(' ', space1 == std::string_view::npos ? 0 : space1 + 1);
  if (space1 == std::string_view::npos || space2 == std::string_view::npos ||
      line.find(' ', space2 + 1) != std::string_view::npos) {
    fail(HttpStatus::BadRequest);
    return false;
  }
  const std::string_view method = line.substr(0, space1);
  const std::string_view target = line.substr(space1 + 1, space2 - space1 - 1);
  const std::string_view version = line.substr(space2 + 1);
  if (!token(method) || target.empty() || std::any_of(target.begin(), target.end(), control)) {
    fail(HttpStatus::BadRequest);
    return false;
  }
  if (version == "HTTP/1.1" || version == "HTTP/1.0") {
    request.minorVersion = version.back() - '0';
  } else {
    const bool shaped = version.size() == 8 && version.substr(0, 5) == "HTTP/" &&
                        version[5] >= '0' && version[5] <= '9' && version[6] == '.' &&
                        version[7] >= '0' && version[7] <= '9';
    fail(shaped ? HttpStatus::VersionNotSupported : HttpStatus::BadRequest);
    return false;
  }
  request.method = method;
  request.target = target;

  for (std::string_view header = take_line(rest); !header.empty(); header = take_line(rest)) {
    const std::size_t colon = header.find(':');
    if (colon == std::string_view::npos || !token(header.substr(0, colon))) {
      fail(HttpStatus::BadRequest);  // also a line folded onto the one before
      return false;
    }
    const std::string_view value = trim(header.substr(colon + 1));
    if (std::any_of(value.begin(), value.end(), [](char c) { return c != '\t' && control(c); })) {
      fail(HttpStatus::BadRequest);
      return false;
    }
    request.headers.push_back({std::string(header.substr(0, colon)), std::string(value)});
  }

  std::optional<std::uint64_t> length;
  bool keepAlive = false;
  for (const HttpHeader& header : request.headers) {
    if (same_name(header.name, "Content-Length")) {
      std::uint64_t value = 0;
      const char* end = header.value.data() + header.value.size();
      const auto [ptr, error] = std::from_chars(header.value.data(), end, value);
      if (error == std::errc::result_out_of_range) {
        fail(HttpStatus::PayloadTooLarge);
        return false;
      }
      if (header.value.empty() || error != std::errc() || ptr != end ||
          (length && *length != value)) {
        fail(HttpStatus::BadRequest);
        return false;
      }
      length = value;
    } else if (same_name(header.name, "Transfer-Encoding")) {
      fail(HttpStatus::NotImplemented);
      return false;
    } else if (same_name(header.name, "Connection")) {
      std::string_view options = header.value;
      while (!options.empty()) {
        const std::size_t comma = options.find(',');
        const std::string_view option = trim(options.substr(0, comma));
        options.remove_prefix(comma == std::string_view::npos ? options.size() : comma + 1);
        if (same_name(option, "close")) request.close = true;
        if (same_name(option, "keep-alive")) keepAlive = true;
      }
    }
  }
  if (request.minorVersion == 0 && !keepAlive) request.close = true;
  if (!length && request.method == "POST") {
    fail(HttpStatus::LengthRequired);
    return false;
  }
  if (length && *length > limits_.bodyBytes) {
    fail(HttpStatus::PayloadTooLarge);
    return false;
  }

  bodySize_ = length ? static_cast<std::size_t>(*length) : 0;
  head_ = std::move(request);
  buffer_.erase(0, headEnd);
  searchFrom_ = 0;
  linePart_ = LinePart::Method;
  lineChecked_ = 0;
  partFrom_ = 0;
  return true;
}

std::string http_ok_response(std::string_view body, bool close) {
  std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-length: ";
  response += std::to_string(body.size());
  response += "\r\n";
  if (close) response += "Connection: close\r\n";
  response += "\r\n";
  response += body;
  return response;
}

std::string http_error_response(HttpStatus status) {
  const std::string code = std::to_string(static_cast<int>(status));
  const std::string body = code + " " + std::string(reason_phrase(status)) + "\n";
  std::string response = "HTTP/1.1 " + code + " " + std::string(reason_phrase(status)) + "\r\n";
  if (status == HttpStatus::MethodNotAllowed) response += "Allow: POST\r\n";
  response += "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\nConnection: close\r\n\r\n" + body;
  return response;
}

std::string http_post(std::string_view path, std::string_view host, std::string_view body) {
  std::string request = "POST ";
  request += path;
  request += " HTTP/1.1\r\nUser-Agent: XMLRPC++ 0.8\r\nHost: ";
  request += host;
  request += "\r\nContent-Type: text/xml\r\nContent-length: ";
  request += std::to_string(body.size());
  request += "\r\n\r\n";
  request += body;
  return request;
}

}  // namespace catdeck::hub
