#include "support/xmlrpc_client.hpp"

#include "tools/hub/http/http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>

namespace catdeck::test {
namespace {

int left_ms(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

XmlRpcOutcome read_outcome(std::string_view response) {
  XmlRpcOutcome outcome;
  const std::size_t headEnd = response.find("\r\n\r\n");
  const std::string_view status = response.substr(0, response.find("\r\n"));
  if (headEnd == std::string_view::npos || status != "HTTP/1.1 200 OK") {
    outcome.error = response.empty() ? "no response" : "not a 200 response: " + std::string(status);
    return outcome;
  }
  auto read = hub::xmlrpc::read_response(response.substr(headEnd + 4));
  if (!read.result) {
    outcome.error = "no XML-RPC response: " + read.error;
  } else if (auto* fault = std::get_if<hub::xmlrpc::Fault>(&*read.result)) {
    outcome.fault = std::move(*fault);
  } else {
    outcome.value = std::get<hub::xmlrpc::Value>(std::move(*read.result));
  }
  return outcome;
}

std::string page_post(std::string_view host, std::string_view path, std::string_view body) {
  std::string request = "POST ";
  request += path;
  request += " HTTP/1.1\r\nHost: ";
  request += host;
  request +=
      "\r\nConnection: keep-alive\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nsec-ch-ua-platform: \"Linux\"\r\n"
      "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/156.0.0.0 Safari/537.36\r\n"
      "Content-Type: text/plain;charset=UTF-8\r\nAccept: */*\r\n"
      "Origin: https://that.site\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\n"
      "Sec-Fetch-Dest: empty\r\nReferer: https://that.site/\r\n"
      "Accept-Encoding: gzip, deflate, br, zstd\r\nAccept-Language: en-US,en;q=0.9\r\n\r\n";
  request += body;
  return request;
}

XmlRpcClient::XmlRpcClient(int port) : port_(port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

XmlRpcClient::~XmlRpcClient() {
  if (fd_ >= 0) ::close(fd_);
}

XmlRpcOutcome XmlRpcClient::call(std::string_view method,
                                 const std::vector<hub::xmlrpc::Value>& params, int timeoutMs) {
  const std::string host = "127.0.0.1:" + std::to_string(port_);
  if (!send(hub::http_post("/RPC2", host, hub::xmlrpc::call_body(method, params)))) {
    XmlRpcOutcome outcome;
    outcome.error = "cannot send";
    return outcome;
  }
  return read_outcome(readResponse(timeoutMs));
}

bool XmlRpcClient::send(std::string_view bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return fd_ >= 0;
}

bool XmlRpcClient::receive(int timeoutMs) {
  pollfd pfd{fd_, POLLIN, 0};
  if (fd_ < 0 || ::poll(&pfd, 1, timeoutMs) <= 0) return false;
  char buffer[8192];
  const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  received_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

std::string XmlRpcClient::readResponse(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::size_t headEnd;
  while ((headEnd = received_.find("\r\n\r\n")) == std::string::npos)
    if (!receive(left_ms(deadline))) return {};
  headEnd += 4;

  std::vector<hub::HttpHeader> headers;
  std::string_view lines = std::string_view(received_).substr(0, headEnd - 4);
  lines.remove_prefix(std::min(lines.size(), lines.find("\r\n")));  // the status line
  while (!lines.empty()) {
    lines.remove_prefix(2);
    const std::string_view line = lines.substr(0, lines.find("\r\n"));
    lines.remove_prefix(line.size());
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  std::size_t length = 0;
  if (const auto text = hub::find_header(headers, "Content-Length"))
    std::from_chars(text->data(), text->data() + text->size(), length);

  while (received_.size() < headEnd + length)
    if (!receive(left_ms(deadline))) return {};
  std::string response = received_.substr(0, headEnd + length);
  received_.erase(0, headEnd + length);
  return response;
}

bool XmlRpcClient::waitClosed(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd pfd{fd_, POLLIN, 0};
    if (fd_ < 0 || ::poll(&pfd, 1, left_ms(deadline)) <= 0) return false;
    char buffer[512];
    if (::recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
  }
}

}  // namespace catdeck::test
