#include "tools/hub/http/http.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace catdeck::hub {
namespace {

std::vector<HttpRequest> read_all(HttpRequestReader& reader, std::string_view bytes,
                                  std::size_t chunk) {
  std::vector<HttpRequest> requests;
  while (!bytes.empty()) {
    const std::size_t taken = reader.feed(bytes.substr(0, chunk));
    bytes.remove_prefix(taken);
    while (auto request = reader.next()) requests.push_back(std::move(*request));
    if (taken == 0) break;
  }
  return requests;
}

std::string post(std::string_view headers, std::string_view body) {
  return "POST /RPC2 HTTP/1.1\r\n" + std::string(headers) +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

TEST(HttpRequestReader, ReadsPipelinedRequestsWhateverTheChunks) {
  // Hamlib's spelling, fldigi's, LF line ends, a stray CRLF after a body, and a GET.
  const std::string stream =
      "POST /RPC2 HTTP/1.1\r\nUser-Agent: XMLRPC++ 0.8\r\nHost: 127.0.0.1:12345\r\n"
      "Content-type: text/xml\r\nContent-length: 5\r\n\r\nfirst"
      "POST /RPC2 HTTP/1.1\r\nContent-Type: text/xml\r\nCONTENT-LENGTH:  6 \r\n\r\nsecond\r\n"
      "POST / HTTP/1.1\nContent-Length: 0\n\n"
      "GET /RPC2 HTTP/1.1\r\nHost: x\r\n\r\n";
  for (const std::size_t chunk : {stream.size(), std::size_t{1}, std::size_t{7}}) {
    SCOPED_TRACE(chunk);
    HttpRequestReader reader;
    const auto requests = read_all(reader, stream, chunk);
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].body, "first");
    EXPECT_EQ(requests[0].header("content-type"), "text/xml");
    EXPECT_EQ(requests[0].header("Host"), "127.0.0.1:12345");
    EXPECT_EQ(requests[1].body, "second");
    EXPECT_EQ(requests[1].header("Content-Length"), "6");
    EXPECT_EQ(requests[2].target, "/");
    EXPECT_EQ(requests[2].body, "");
    EXPECT_EQ(requests[3].method, "GET");
    EXPECT_FALSE(requests[3].header("Content-Length"));
    for (const HttpRequest& request : requests) EXPECT_FALSE(request.close);
    EXPECT_FALSE(reader.failure());
    EXPECT_EQ(reader.buffered(), 0u);
  }
}

TEST(HttpRequestReader, NotesWhenTheClientClosesAfterTheResponse) {
  const struct {
    std::string request;
    bool close;
  } cases[] = {
      {"POST /RPC2 HTTP/1.1\r\nContent-Length: 0\r\n\r\n", false},
      {"POST /RPC2 HTTP/1.1\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", true},
      {"POST /RPC2 HTTP/1.1\r\nConnection: TE, Close\r\nContent-Length: 0\r\n\r\n", true},
      {"POST /RPC2 HTTP/1.0\r\nContent-Length: 0\r\n\r\n", true},
      {"POST /RPC2 HTTP/1.0\r\nConnection: Keep-Alive\r\nContent-Length: 0\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    HttpRequestReader reader;
    reader.feed(c.request);
    const auto request = reader.next();
    ASSERT_TRUE(request) << c.request;
    EXPECT_EQ(request->close, c.close) << c.request;
  }
}

TEST(HttpRequestReader, RefusesWhatIsNoRequestItServes) {
  const std::string longHeader = "X-Pad: " + std::string(8200, 'a') + "\r\n";
  const struct {
    std::string bytes;
    HttpStatus status;
  } cases[] = {
      {"POST /RPC2\r\n\r\n", HttpStatus::BadRequest},
      {"POST  /RPC2 HTTP/1.1\r\n\r\n", HttpStatus::BadRequest},
      {"POST /RPC2 HTTP/1.1 x\r\n\r\n", HttpStatus::BadRequest},
      {"POST /RPC2 HTTP/2.0\r\nContent-Length: 0\r\n\r\n", HttpStatus::VersionNotSupported},
      {"POST /RPC2 XTTP/1.1\r\n\r\n", HttpStatus::BadRequest},
      {"POST /RPC2 HTTP/1.1\r\nHost: x\r\n\r\n", HttpStatus::LengthRequired},
      {post("", std::string(64 * 1024 + 1, 'x')), HttpStatus::PayloadTooLarge},
      {"POST /RPC2 HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
       HttpStatus::PayloadTooLarge},
      {"POST /RPC2 HTTP/1.1\r\nContent-Length: -1\r\n\r\n", HttpStatus::BadRequest},
      {"POST /RPC2 HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
       HttpStatus::BadRequest},
      {"POST /RPC2 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", HttpStatus::NotImplemented},
      {"POST /RPC2 HTTP/1.1\r\nHost: x\r\n  folded\r\nContent-Length: 0\r\n\r\n",
       HttpStatus::BadRequest},
      {"POST /RPC2 HTTP/1.1\r\nContent-Length : 0\r\n\r\n", HttpStatus::BadRequest},
      {"POST /RPC2 HTTP/1.1\r\nno colon\r\n\r\n", HttpStatus::BadRequest},
      {"POST /RPC2 HTTP/1.1\r\nX: a\x01z\r\nContent-Length: 0\r\n\r\n", HttpStatus::BadRequest},
      {post(longHeader, ""), HttpStatus::HeaderFieldsTooLarge},
      {std::string(9000, 'P'), HttpStatus::HeaderFieldsTooLarge},  // a head that never ends
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 80));
    HttpRequestReader reader;
    const auto requests = read_all(reader, c.bytes, c.bytes.size());
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(reader.failure(), c.status);
    // Nothing is taken or given after a failure.
    EXPECT_EQ(reader.room(), 0u);
    EXPECT_EQ(reader.feed(post("", "")), 0u);
    EXPECT_FALSE(reader.next());
  }
}

// Bytes that can begin no request line fail as soon as they come, a byte at a time: a TLS
// ClientHello with its first byte, not once a head's worth is in.
TEST(HttpRequestReader, RefusesBytesThatBeginNoRequestAsTheyCome) {
  constexpr std::size_t kNever = std::string::npos;
  const struct {
    std::string bytes;
    std::size_t failsAt;  // the byte whose coming fails the reader
  } cases[] = {
      {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), 0},  // ClientHello
      {std::string("\0GET", 4), 0},
      {" GET / HTTP/1.1\r\n", 0},
      {"\r\rGET", 1},
      {"GET\t/ HTTP/1.1\r\n", 3},
      {"POST  /RPC2 HTTP/1.1\r\n", 5},
      {"POST /RP\x01"
       "C2 HTTP/1.1\r\n",
       8},
      {"POST /RPC2 XTTP/1.1\r\n", 11},
      {"POST /RPC2 HTTP/x.1\r\n", 16},
      {"POST /RPC2 HTTP/1.1 x\r\n", 19},
      {"POST /RPC2 HTTP/1.1\rx\n", 20},
      {"SSH-2.0-OpenSSH_9.2p1\r\n", 21},
      // Requests as clients send them; what is wrong after the request line waits for the head.
      {"\r\n\nPOST /RPC2 HTTP/1.1\r\nHost: 127.0.0.1\r\n", kNever},
      {"POST /RPC2 HTTP/1.1\nContent-Length: 0\n", kNever},
      {"POST /RPC2 HTTP/2.0\r\nHost: h", kNever},
      {"POST /RPC2 HTTP/1.1\r\nno colon", kNever},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    HttpRequestReader reader;
    std::size_t failedAt = kNever;
    for (std::size_t i = 0; i < c.bytes.size() && failedAt == kNever; ++i) {
      reader.feed(c.bytes.substr(i, 1));
      reader.next();
      if (reader.failure()) failedAt = i;
    }
    EXPECT_EQ(failedAt, c.failsAt);
    EXPECT_EQ(reader.failure(),
              failedAt == kNever ? std::nullopt : std::optional(HttpStatus::BadRequest));
  }
}

TEST(HttpRequestReader, HoldsAtMostOneLargestRequestAhead) {
  HttpRequestReader reader({.headerBytes = 64, .bodyBytes = 32});
  const std::string one = post("", std::string(32, 'b'));
  const std::string three = one + one + one;
  EXPECT_EQ(reader.feed(three), 96u);
  EXPECT_EQ(reader.room(), 0u);
  ASSERT_TRUE(reader.next());
  EXPECT_EQ(reader.room(), one.size());  // the first request's bytes made room
  EXPECT_EQ(read_all(reader, std::string_view(three).substr(96), three.size()).size(), 2u);
  EXPECT_FALSE(reader.failure());
}

TEST(HttpRequest, OnlyPostsToTheRpcPathsAreCalls) {
  const struct {
    std::string method, target;
    HttpStatus status;
  } cases[] = {
      {"POST", "/RPC2", HttpStatus::Ok},           {"POST", "/", HttpStatus::Ok},
      {"POST", "/RPC2?x=1", HttpStatus::Ok},       {"GET", "/RPC2", HttpStatus::MethodNotAllowed},
      {"post", "/", HttpStatus::MethodNotAllowed}, {"POST", "/rpc2", HttpStatus::NotFound},
      {"POST", "/RPC2/", HttpStatus::NotFound},    {"GET", "/favicon.ico", HttpStatus::NotFound},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    request.method = c.method;
    request.target = c.target;
    EXPECT_EQ(call_status(request), c.status) << c.method << " " << c.target;
  }
}

TEST(HttpResponse, WrittenByteForByte) {
  EXPECT_EQ(http_ok_response("<x/>"),
            "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-length: 4\r\n\r\n<x/>");
  EXPECT_EQ(http_ok_response("", true),
            "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-length: 0\r\n"
            "Connection: close\r\n\r\n");
  EXPECT_EQ(http_error_response(HttpStatus::MethodNotAllowed),
            "HTTP/1.1 405 Method Not Allowed\r\nAllow: POST\r\nContent-Type: text/plain\r\n"
            "Content-Length: 23\r\nConnection: close\r\n\r\n405 Method Not Allowed\n");
  EXPECT_EQ(http_error_response(HttpStatus::PayloadTooLarge),
            "HTTP/1.1 413 Payload Too Large\r\nContent-Type: text/plain\r\n"
            "Content-Length: 22\r\nConnection: close\r\n\r\n413 Payload Too Large\n");
}

}  // namespace
}  // namespace catdeck::hub
