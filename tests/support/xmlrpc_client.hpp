#pragma once

// A blocking XML-RPC client for tests: calls go out on one loopback TCP connection, kept open
// from call to call as fldigi keeps its own, in the bytes fldigi sends.

#include "tools/hub/flrig/xmlrpc.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catdeck::test {

// What a call got back: its value or its fault, or neither and why.
struct XmlRpcOutcome {
  std::optional<hub::xmlrpc::Value> value;
  std::optional<hub::xmlrpc::Fault> fault;
  std::string error;  // no connection, no whole response in time, or no XML-RPC response
};

// The outcome a whole HTTP response holds: a 200 with a methodResponse body.
XmlRpcOutcome read_outcome(std::string_view response);

// What a page of another site makes the operator's browser send with
// `fetch('http://HOST/PATH', {method: 'POST', mode: 'no-cors', body})`, as Chromium sends it.
std::string page_post(std::string_view host, std::string_view path, std::string_view body);

class XmlRpcClient {
 public:
  explicit XmlRpcClient(int port);
  ~XmlRpcClient();
  XmlRpcClient(const XmlRpcClient&) = delete;
  XmlRpcClient& operator=(const XmlRpcClient&) = delete;

  bool ok() const { return fd_ >= 0; }
  // POSTs the call to /RPC2 and waits up to `timeoutMs` for its whole response.
  XmlRpcOutcome call(std::string_view method, const std::vector<hub::xmlrpc::Value>& params = {},
                     int timeoutMs = 3000);

  // The two halves of a call, for pipelined or hand-made requests: bytes out, and the next
  // whole HTTP response in (status line, headers and Content-length bytes of body), or empty
  // when none came within `timeoutMs` or the connection ended first.
  bool send(std::string_view bytes);
  std::string readResponse(int timeoutMs = 3000);
  // Waits up to `timeoutMs` for the server to close the connection.
  bool waitClosed(int timeoutMs = 3000);

 private:
  // Reads what has come within the time left; false when nothing came or the connection ended.
  bool receive(int timeoutMs);

  int fd_ = -1;
  int port_ = 0;
  std::string received_;  // read but not yet given out
};

}  // namespace catdeck::test
