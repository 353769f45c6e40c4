// The flrig face's reading and writing fed arbitrary bytes: an HTTP byte stream cut into
// arbitrary reads, or an XML document alone. It must never crash; the reader must hold no more
// than it says and read the same requests however the stream is cut; what it accepts must write
// out again within a bounded size and read back equal.

#include "tools/hub/flrig/xmlrpc.hpp"
#include "tools/hub/http/http.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace {

using namespace catdeck::hub;

void check(bool condition) {
  if (!condition) std::abort();
}

// The most a written document may grow over the one read: `'` and `"` become six bytes, and
// the envelope may be longer than the one read.
void check_size(std::string_view written, std::string_view read) {
  check(written.size() <= 6 * read.size() + 100);
}

bool same(const HttpRequest& a, const HttpRequest& b) {
  if (a.headers.size() != b.headers.size()) return false;
  for (std::size_t i = 0; i < a.headers.size(); ++i)
    if (a.headers[i].name != b.headers[i].name || a.headers[i].value != b.headers[i].value)
      return false;
  return a.method == b.method && a.target == b.target && a.minorVersion == b.minorVersion &&
         a.body == b.body && a.close == b.close;
}

struct Stream {
  std::vector<HttpRequest> requests;
  std::optional<HttpStatus> failure;
};

Stream read_stream(std::string_view bytes, std::size_t chunk, const HttpLimits& limits) {
  HttpRequestReader reader(limits);
  Stream stream;
  while (!bytes.empty()) {
    const std::size_t room = reader.room();
    const std::size_t taken = reader.feed(bytes.substr(0, chunk));
    check(taken <= room && taken == std::min({chunk, bytes.size(), room}));
    check(reader.buffered() <= limits.headerBytes + limits.bodyBytes);
    bytes.remove_prefix(taken);
    while (auto request = reader.next()) {
      check(request->body.size() <= limits.bodyBytes);
      stream.requests.push_back(std::move(*request));
    }
    // A reader that takes nothing more has failed: any request it serves fits in its room.
    if (taken == 0) {
      check(reader.failure().has_value());
      break;
    }
  }
  stream.failure = reader.failure();
  return stream;
}

void check_value(const xmlrpc::Value& value) {
  const std::string body = xmlrpc::response_body(value);
  const auto back = xmlrpc::read_response(body, {.bytes = body.size()});
  check(back.result && *back.result == xmlrpc::Response(value));
}

void check_call(std::string_view document) {
  const auto read = xmlrpc::read_call(document);
  check(read.result.has_value() == read.error.empty());
  if (!read.result) return;
  const xmlrpc::Call& call = *read.result;
  const std::string body = xmlrpc::call_body(call.method, call.params);
  check_size(body, document);
  const auto back = xmlrpc::read_call(body, {.bytes = body.size()});
  check(back.result && *back.result == call);
  for (const xmlrpc::Value& param : call.params) check_value(param);
  const std::string fault = xmlrpc::fault_body(-1, call.method + ": unknown method name");
  const auto faultBack = xmlrpc::read_response(fault);
  check(faultBack.result && *faultBack.result == xmlrpc::Response(xmlrpc::Fault{
                                                     -1, call.method + ": unknown method name"}));
}

void check_response(std::string_view document) {
  const auto read = xmlrpc::read_response(document);
  check(read.result.has_value() == read.error.empty());
  if (!read.result) return;
  std::string body;
  if (const auto* fault = std::get_if<xmlrpc::Fault>(&*read.result))
    body = xmlrpc::fault_body(fault->code, fault->text);
  else
    body = xmlrpc::response_body(std::get<xmlrpc::Value>(*read.result));
  check_size(body, document);
  const auto back = xmlrpc::read_response(body, {.bytes = body.size()});
  check(back.result && *back.result == *read.result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte: an XML document alone (high bit) or an HTTP stream, small limits or the
  // face's, and the size of the reads the stream comes in.
  const std::uint8_t mode = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((mode & 0x80) != 0) {
    check_call(bytes);
    check_response(bytes);
    return 0;
  }
  const HttpLimits limits =
      (mode & 0x40) != 0 ? HttpLimits{.headerBytes = 128, .bodyBytes = 256} : HttpLimits{};
  const std::size_t chunk = 1 + static_cast<std::size_t>(mode & 0x3F) * 4;

  const Stream stream = read_stream(bytes, chunk, limits);
  const Stream whole = read_stream(bytes, bytes.size(), limits);
  check(stream.failure == whole.failure && stream.requests.size() == whole.requests.size());
  for (std::size_t i = 0; i < stream.requests.size(); ++i)
    check(same(stream.requests[i], whole.requests[i]));

  for (const HttpRequest& request : stream.requests) {
    // Written again as a client writes it, it reads back the same.
    const Stream again = read_stream(http_post(request.target, "h", request.body), size,
                                     {.headerBytes = limits.headerBytes + 256});
    check(!again.failure && again.requests.size() == 1 &&
          again.requests[0].target == request.target && again.requests[0].body == request.body);
    if (call_status(request) == HttpStatus::Ok) check_call(request.body);
    // Whatever the face listens on, only calls are served, and none with a page's Origin or
    // without a Content-Type.
    for (const std::string_view listen : {"127.0.0.1", "0.0.0.0", "::"}) {
      const HttpStatus status = head_status(request, listen);
      if (status == HttpStatus::Ok) check(call_status(request) == HttpStatus::Ok);
      if (request.header("Origin") || !request.header("Content-Type"))
        check(status != HttpStatus::Ok);
    }
  }
  return 0;
}
