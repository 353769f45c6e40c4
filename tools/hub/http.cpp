#include "tools/hub/http.hpp"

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
    case HttpStatus::BadRequest:
      return "Bad Request";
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
