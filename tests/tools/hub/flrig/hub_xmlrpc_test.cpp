#include "protocol/cat_vocabulary.hpp"
#include "tools/hub/flrig/flrig.hpp"
#include "tools/hub/flrig/xmlrpc.hpp"
#include "tools/hub/http/http.hpp"

#include "support/xmlrpc_client.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace catdeck::hub::xmlrpc {

// Values as the test's failure messages show them.
void PrintTo(const Value& value, std::ostream* out) { *out << value_xml(value); }
void PrintTo(const Call& call, std::ostream* out) {
  *out << call.method << "(";
  for (const Value& param : call.params) *out << value_xml(param);
  *out << ")";
}

namespace {

// The requests as the clients write them: fldigi's XmlRpc++ (with its process name and id) and
// Hamlib's FLRig backend, which spells `Content-type` and writes its doubles itself.
std::string fldigi(std::string_view call) {
  const std::string body = "<?xml version=\"1.0\"?>\r\n<?clientid=\"fldigi 12877\"?>\r\n" +
                           std::string(call) + "</methodCall>\r\n";
  return "POST /RPC2 HTTP/1.1\r\nUser-Agent: XMLRPC++ 0.8\r\nHost: 127.0.0.1:12345\r\n"
         "Content-Type: text/xml\r\nContent-length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string hamlib(std::string_view call) {
  const std::string body = "<?xml version=\"1.0\"?>\r\n<?clientid=\"hamlib(5293)\"?>\r\n" +
                           std::string(call) + "</methodCall>\r\n";
  return "POST /RPC2 HTTP/1.1\r\nUser-Agent: XMLRPC++ 0.8\r\nHost: 127.0.0.1:12345\r\n"
         "Content-type: text/xml\r\nContent-length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string name(std::string_view method) {
  return "<methodCall><methodName>" + std::string(method) + "</methodName>\r\n";
}

TEST(XmlRpc, ReadsTheCallsFldigiAndHamlibSend) {
  const struct {
    std::string request;
    Call call;
  } cases[] = {
      {fldigi(name("system.listMethods")), {"system.listMethods", {}}},
      {fldigi(name("rig.get_mode")), {"rig.get_mode", {}}},
      {fldigi(name("rig.set_ptt") + "<params><param><value><i4>0</i4></value></param></params>"),
       {"rig.set_ptt", {0}}},
      {fldigi(name("rig.set_vfo") +
              "<params><param><value><double>7074000.000000</double></value></param></params>"),
       {"rig.set_vfo", {7074000.0}}},
      {fldigi(name("rig.set_mode") + "<params><param><value>USB</value></param></params>"),
       {"rig.set_mode", {"USB"}}},
      {hamlib(name("main.get_version")), {"main.get_version", {}}},
      {hamlib(name("rig.set_bwA")), {"rig.set_bwA", {}}},  // the probe, with no value
      {hamlib(name("rig.set_vfoA") +
              "<params><param><value><double>14074000</double></value></param></params>"),
       {"rig.set_vfoA", {14074000.0}}},
      {hamlib(name("rig.set_vfoB") +
              "<params><param><value><double>14075000.000000</double></value></param></params>"),
       {"rig.set_vfoB", {14075000.0}}},
      {hamlib(name("rig.set_modeA") + "<params><param><value>PKT</value></param></params>"),
       {"rig.set_modeA", {"PKT"}}},
      {hamlib(name("rig.set_AB") + "<params><param><value>B</value></param></params>"),
       {"rig.set_AB", {"B"}}},
      {hamlib(name("rig.set_split") + "<params><param><value><i4>1</i4></value></param></params>"),
       {"rig.set_split", {1}}},
  };
  // One connection carrying them all, as fldigi's does, read at once and a byte at a time.
  std::string stream;
  for (const auto& c : cases) stream += c.request;
  for (const std::size_t chunk : {stream.size(), std::size_t{1}}) {
    HttpRequestReader reader;
    std::vector<HttpRequest> requests;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      ASSERT_EQ(reader.feed(std::string_view(stream).substr(at, chunk)),
                std::min(chunk, stream.size() - at));
      while (auto request = reader.next()) requests.push_back(std::move(*request));
    }
    ASSERT_EQ(requests.size(), std::size(cases));
    for (std::size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(call_status(requests[i]), HttpStatus::Ok);
      EXPECT_FALSE(requests[i].close);
      const auto read = read_call(requests[i].body);
      EXPECT_EQ(read.result, cases[i].call) << read.error;
    }
  }
}

TEST(XmlRpc, ReadsWhatOtherWritersWrite) {
  const Value::Struct member{{"a<b", Value::Array{1, "x"}}, {"", Value()}};
  const struct {
    std::string body;
    std::vector<Value> params;
  } cases[] = {
      // Python's xmlrpc.client: single quotes, LF, typed strings, int, boolean.
      {"<?xml version='1.0'?>\n<methodCall>\n<methodName>m</methodName>\n<params>\n<param>\n"
       "<value><string>USB</string></value>\n</param>\n<param>\n<value><int>-7</int></value>\n"
       "</param>\n<param>\n<value><boolean>1</boolean></value>\n</param>\n<param>\n"
       "<value><double>7074000.0</double></value>\n</param>\n</params>\n</methodCall>\n",
       {"USB", -7, true, 7074000.0}},
      // An untyped value keeps its spaces; empty values and strings in every spelling.
      {"<methodCall><methodName>m</methodName><params><param><value> U S B\t</value></param>"
       "<param><value/></param><param><value></value></param><param><value><string/></value>"
       "</param></params></methodCall>",
       {" U S B\t", "", "", ""}},
      // Entities, CDATA, comments, attributes, spaces inside tags and around scalars.
      {"<!-- c --><methodCall a=\"1\" b='>'><methodName>m</methodName ><params><param>"
       "<value>&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#xE9;&#x1F4FB;</value></param><param>"
       "<value>\n <!-- c --><string>a<![CDATA[<&>]]>b</string>\n</value></param><param>"
       "<value><i4> 2147483647 </i4></value></param><param><value><i4>-2147483648</i4></value>"
       "</param><param><value><double>-.5</double></value></param><param><value><double>+1."
       "</double></value></param></params></methodCall><?pi?>\r\n",
       {"<>&\"'AB\xC3\xA9\xF0\x9F\x93\xBB", "a<&>b", INT32_MAX, INT32_MIN, -0.5, 1.0}},
      // Arrays and structs, nested, empty, spread over lines.
      {"<methodCall><methodName>m</methodName><params><param><value><array><data>\n"
       "<value><array><data><value>Bandwidth</value><value>NONE</value></data></array></value>\n"
       "<value><array><data/></array></value><value><array/></value></data></array></value>"
       "</param><param><value><struct>\n<member><name>a&lt;b</name><value><array><data><value>"
       "<i4>1</i4></value><value>x</value></data></array></value></member>\n<member><name/>"
       "<value/></member></struct></value></param><param><value><struct/></value></param>"
       "</params></methodCall>",
       {Value::Array{Value::Array{"Bandwidth", "NONE"}, Value::Array{}, Value::Array{}}, member,
        Value::Struct{}}},
      {"<methodCall><methodName>a.b_c:d/e</methodName><params/></methodCall>", {}},
      // Java's doubles take an exponent from 10^7 up; flrig reads them.
      {"<methodCall><methodName>m</methodName><params><param><value><double>1.4074E7</double>"
       "</value></param></params></methodCall>",
       {14074000.0}},
  };
  for (const auto& c : cases) {
    const auto read = read_call(c.body);
    ASSERT_TRUE(read.result) << c.body << "\n" << read.error;
    EXPECT_EQ(read.result->params, c.params) << c.body;
  }
}

TEST(XmlRpc, RefusesWithAReason) {
  std::string deep = "<value>x</value>";
  for (int i = 0; i < 17; ++i) deep = "<value><array><data>" + deep + "</data></array></value>";
  const auto param = [](std::string_view value) {
    return "<methodCall><methodName>m</methodName><params><param>" + std::string(value) +
           "</param></params></methodCall>";
  };
  const struct {
    std::string body;
    std::string reason;
  } cases[] = {
      {"", "document ends early"},
      {"<methodResponse/>", "expected <methodCall>"},
      {"<methodCall><methodName>m</methodName>", "document ends early"},
      {"<methodCall><methodName>m</methodName></methodCall>x", "content after the document"},
      {"<methodCall><methodName>m</methodName></methodCall><a/>", "content after the document"},
      {"<!DOCTYPE x><methodCall/>", "DOCTYPE"},
      {"<methodCall><methodName>m n</methodName></methodCall>", "method name"},
      {"<methodCall><methodName/></methodCall>", "expected <methodName>"},
      {"<methodCall>x<methodName>m</methodName></methodCall>", "text where an element belongs"},
      {"<methodCall><methodName>m</methodName><params><value>1</value></params></methodCall>",
       "expected <param>"},
      {"<methodCall><!-- <methodName>m</methodName></methodCall>", "not closed"},
      {param("<value><i4>2147483648</i4></value>"), "integer not 32 bits"},
      {param("<value><int>1.5</int></value>"), "integer not 32 bits"},
      {param("<value><i4></i4></value>"), "integer not 32 bits"},
      {param("<value><i4/></value>"), "empty <i4>"},
      {param("<value><double>nan</double></value>"), "not a decimal number"},
      {param("<value><double>1.2.3</double></value>"), "not a decimal number"},
      {param("<value><double>1,5</double></value>"), "not a decimal number"},
      {param("<value><double>1" + std::string(400, '0') + "</double></value>"), "out of range"},
      {param("<value><boolean>2</boolean></value>"), "boolean"},
      {param("<value><base64>AAAA</base64></value>"), "base64"},
      {param("<value><nil/></value>"), "unknown type <nil>"},
      {param("<value><dateTime.iso8601>20260101T00:00:00</dateTime.iso8601></value>"),
       "unknown type"},
      {param("<value>a<i4>1</i4></value>"), "text beside a typed value"},
      {param("<value><i4>1</i4><i4>2</i4></value>"), "expected </value>"},
      {param("<value>a & b</value>"), "'&' that starts no entity"},
      {param("<value>&nbsp;</value>"), "unknown entity"},
      {param("<value>&#0;</value>"), "bad character reference"},
      {param("<value>&#xD800;</value>"), "bad character reference"},
      {param("<value>a\x01</value>"), "control character"},
      {param("<value><![CDATA[a\x01]]></value>"), "control character"},
      {param("<value><string>a</value></string>"), "expected </string>"},
      {param("<value a=\"1></value>"), "quote not closed"},
      {param("<value><struct><member><value>1</value></member></struct></value>"),
       "expected <name>"},
      {param(deep), "nested deeper than 16"},
  };
  for (const auto& c : cases) {
    const auto read = read_call(c.body);
    EXPECT_FALSE(read.result) << c.body;
    EXPECT_NE(read.error.find(c.reason), std::string::npos) << c.body << "\n" << read.error;
  }
  const auto tooLong = read_call(param("<value>abc</value>"), {.bytes = 20});
  EXPECT_FALSE(tooLong.result);
  EXPECT_NE(tooLong.error.find("longer than 20 bytes"), std::string::npos);
}

TEST(XmlRpc, WritesValuesAsFlrigDoes) {
  const struct {
    Value value;
    std::string xml;
  } cases[] = {
      {"7074000", "<value>7074000</value>"},
      {Value(), "<value></value>"},
      {"<a & 'b' \"c\">", "<value>&lt;a &amp; &apos;b&apos; &quot;c&quot;&gt;</value>"},
      {-1, "<value><i4>-1</i4></value>"},
      {7074000.0, "<value><double>7074000</double></value>"},
      {0.1, "<value><double>0.1</double></value>"},
      {-14074000.25, "<value><double>-14074000.25</double></value>"},
      {1e-7, "<value><double>0.0000001</double></value>"},
      {false, "<value><boolean>0</boolean></value>"},
      {Value::Array{Value::Array{"Bandwidth", "NONE"}},
       "<value><array><data><value><array><data><value>Bandwidth</value><value>NONE</value>"
       "</data></array></value></data></array></value>"},
      {Value::Array{"NONE", ""},
       "<value><array><data><value>NONE</value><value></value></data></array></value>"},
      {Value::Struct{{"k&", 1}},
       "<value><struct><member><name>k&amp;</name><value><i4>1</i4></value></member></struct>"
       "</value>"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_xml(c.value), c.xml);

  // What flrig 1.4.7 answers rig.get_vfo with, and an unknown method.
  EXPECT_EQ(http_ok_response(response_body("7074000")),
            "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-length: 117\r\n\r\n"
            "<?xml version=\"1.0\"?>\r\n<methodResponse><params><param>\r\n\t"
            "<value>7074000</value>\r\n</param></params></methodResponse>\r\n");
  EXPECT_EQ(fault_body(-1, "rig.get_foo: unknown method name"),
            "<?xml version=\"1.0\"?>\r\n<methodResponse><fault>\r\n\t<value><struct><member>"
            "<name>faultCode</name><value><i4>-1</i4></value></member><member><name>faultString"
            "</name><value>rig.get_foo: unknown method name</value></member></struct></value>"
            "\r\n</fault></methodResponse>\r\n");
}

TEST(XmlRpc, WhatIsWrittenReadsBack) {
  const std::vector<Value> params = {
      "a<b>&'\"\xC3\xA9 ",
      Value(),
      INT32_MIN,
      1e300,
      -5e-324,
      true,
      Value::Array{Value::Array{}, Value::Struct{{"x", 0.5}, {"x", Value::Array{"y"}}}}};
  const auto call = read_call(call_body("rig.set_vfo", params));
  ASSERT_TRUE(call.result) << call.error;
  EXPECT_EQ(*call.result, (Call{"rig.set_vfo", params}));
  for (const Value& value : params) {
    const auto response = read_response(response_body(value));
    ASSERT_TRUE(response.result) << response.error;
    EXPECT_EQ(*response.result, Response(value));
  }
  const auto fault = read_response(fault_body(-32601, "a & b"));
  ASSERT_TRUE(fault.result) << fault.error;
  EXPECT_EQ(*fault.result, Response(Fault{-32601, "a & b"}));
  EXPECT_NE(read_response("<methodResponse><fault><value>x</value></fault></methodResponse>")
                .error.find("fault without a struct"),
            std::string::npos);
  EXPECT_NE(read_response("<methodResponse><fault><value><struct><member><name>faultCode</name>"
                          "<value>1</value></member></struct></value></fault></methodResponse>")
                .error.find("fault without an integer faultCode and a string faultString"),
            std::string::npos);
}

// A server on loopback, one connection at a time, answering with the hub's reader and writers: each
// call gets its method name and parameters back as an array, and "fail" gets a fault.
class EchoServer {
 public:
  EchoServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~EchoServer() {
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    for (int fd; (fd = ::accept(listener_, nullptr, nullptr)) >= 0;) answer(fd);
  }

  void answer(int fd) {
    HttpRequestReader reader;
    char buffer[4096];
    for (bool open = true; open;) {
      const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, reader.room()), 0);
      if (n <= 0) break;
      reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      while (auto request = reader.next()) {
        const auto call = read_call(request->body);
        std::string body;
        if (!call.result || call.result->method == "fail") {
          body = fault_body(-1, call.result ? "failed" : call.error);
        } else {
          Value::Array echo{call.result->method};
          echo.insert(echo.end(), call.result->params.begin(), call.result->params.end());
          body = response_body(echo);
        }
        const std::string response = http_ok_response(body, request->close);
        ::send(fd, response.data(), response.size(), MSG_NOSIGNAL);
        open = !request->close;
      }
      if (const auto failure = reader.failure()) {
        const std::string response = http_error_response(*failure);
        ::send(fd, response.data(), response.size(), MSG_NOSIGNAL);
        break;
      }
    }
    // The client may still be sending: closing now would reset the connection and could lose
    // the response, so the rest is read first.
    ::shutdown(fd, SHUT_WR);
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(fd);
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// What ends a connection is answered once, and nothing after it is read: a request for what is
// not served, and a client's input ending within a request.
TEST(FlrigSessionTest, WhatEndsTheConnectionIsAnsweredOnce) {
  const std::string call = http_post("/RPC2", "127.0.0.1", call_body("main.get_version", {}));
  const struct {
    const char* what;
    std::string input;
    bool ended;  // the client shut down its side after it
    std::string status;
  } cases[] = {
      {"a path not served, then a call",
       "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + call, false, "HTTP/1.1 404 "},
      {"a head cut short", "POST /RPC2 HTTP/1.1\r\nContent-Le", true, "HTTP/1.1 400 "},
      {"a body cut short", call.substr(0, call.size() - 5), true, "HTTP/1.1 400 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FlrigSession session(RadioModel::Ft857, "127.0.0.1");
    session.receive(c.input);
    if (c.ended) session.inputEnded();
    EXPECT_FALSE(session.next());
    const std::string reply = session.takeReply();
    EXPECT_EQ(reply.rfind(c.status, 0), 0u) << reply;
    EXPECT_EQ(reply.find("HTTP/", 1), std::string::npos) << reply;  // one response
    EXPECT_TRUE(session.finished());
  }
}

// Calls sent one after another without waiting each count as one waiting, so that the hub bounds
// them by the radio's time as it bounds a rig daemon client's lines.
TEST(FlrigSessionTest, PipelinedCallsCountOneEach) {
  const std::string call =
      http_post("/RPC2", "127.0.0.1", call_body("rig.set_vfo", {Value(14074000.0)}));
  FlrigSession session(RadioModel::Ft857, "127.0.0.1");
  std::string stream;
  for (int i = 0; i < 10; ++i) stream += call;
  session.receive(stream + call.substr(0, 20));
  EXPECT_EQ(session.requestsWaiting(), 11u);  // and one on its way
  ASSERT_TRUE(session.next());
  EXPECT_EQ(session.requestsWaiting(), 10u);
}

// A call to key the transmitter with `headers` (each line with its CRLF) before its length.
std::string ptt_call(std::string_view headers, std::string_view version = "HTTP/1.1") {
  const std::string body = call_body("rig.set_ptt", {Value(1)});
  return "POST /RPC2 " + std::string(version) + "\r\n" + std::string(headers) +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// What programs send is carried out; what a web page can make the operator's browser send is
// refused from its head, and nothing of it reaches the radio.
TEST(FlrigSessionTest, ServesProgramsNotWebPages) {
  const std::string xml = "Content-Type: text/xml\r\n";
  const std::string host = "Host: 127.0.0.1:12345\r\n";
  const std::optional<HttpStatus> carried;  // the call is carried out
  const struct {
    std::string request;
    std::optional<HttpStatus> status;
    std::string listen = "127.0.0.1";
  } cases[] = {
      // Hamlib's FLRig backend and fldigi (XmlRpc++), Python's xmlrpc.client.
      {ptt_call("User-Agent: XMLRPC++ 0.8\r\nHost: 127.0.0.1:12345\r\nContent-type: text/xml\r\n"),
       carried},
      {ptt_call("Host: localhost:12345\r\nAccept-Encoding: gzip\r\nContent-Type: text/xml\r\n"
                "User-Agent: Python-xmlrpc/3.11\r\n"),
       carried},
      {ptt_call(host + "Content-Type: text/xml; charset=utf-8\r\n"), carried},
      {ptt_call(host + "content-type: TEXT/XML;charset=UTF-8\r\n"), carried},
      {ptt_call("Host: LocalHost\r\n" + xml), carried},
      {ptt_call("Host: [::1]:12345\r\n" + xml), carried},
      {ptt_call(host + xml + "Sec-Fetch-Site: none\r\n"), carried},
      {ptt_call(xml, "HTTP/1.0"), carried},  // an old client without Host; a browser sends one
      {ptt_call("Host: 192.168.1.5:12345\r\n" + xml), carried, "192.168.1.5"},
      {ptt_call("Host: [FD00::5]:12345\r\n" + xml), carried, "fd00::5"},
      {ptt_call("Host: 10.0.0.7:12345\r\n" + xml), carried, "0.0.0.0"},
      {ptt_call("Host: [fe80::1]:12345\r\n" + xml), carried, "::"},
      {ptt_call("Host: 127.0.0.1:12345\r\n" + xml), carried, "0.0.0.0"},
      // A page's no-cors fetch, and each of the marks that tell it.
      {test::page_post("127.0.0.1:12345", "/RPC2", call_body("rig.set_ptt", {Value(1)})),
       HttpStatus::Forbidden},
      {ptt_call(host + "Content-Type: text/plain;charset=UTF-8\r\n"), HttpStatus::Forbidden},
      {ptt_call(host + "Content-Type: application/x-www-form-urlencoded\r\n"),
       HttpStatus::Forbidden},
      {ptt_call(host + "Content-Type: multipart/form-data; boundary=x\r\n"), HttpStatus::Forbidden},
      {ptt_call(host + "Content-Type: application/xml\r\n"), HttpStatus::Forbidden},
      {ptt_call(host + "Content-Type: text/xmlx\r\n"), HttpStatus::Forbidden},
      {ptt_call(host), HttpStatus::Forbidden},
      {ptt_call(host + xml + "Content-Type: text/plain\r\n"), HttpStatus::Forbidden},
      {ptt_call(host + xml + "Origin: https://that.site\r\n"), HttpStatus::Forbidden},
      {ptt_call(host + xml + "Origin: null\r\n"), HttpStatus::Forbidden},
      {ptt_call(host + xml + "origin: http://127.0.0.1:12345\r\n"), HttpStatus::Forbidden},
      {ptt_call(host + xml + "Sec-Fetch-Site: cross-site\r\n"), HttpStatus::Forbidden},
      {ptt_call(host + xml + "Sec-Fetch-Site: same-site\r\n"), HttpStatus::Forbidden},
      // DNS rebinding: a page's own name, made to point at this computer.
      {ptt_call("Host: evil.example:12345\r\n" + xml), HttpStatus::Forbidden},
      {ptt_call("Host: 127.0.0.1.evil.example\r\n" + xml), HttpStatus::Forbidden},
      {ptt_call("Host: localhost.evil.example:12345\r\n" + xml), HttpStatus::Forbidden},
      {ptt_call("Host: shack.local:12345\r\n" + xml), HttpStatus::Forbidden, "0.0.0.0"},
      {ptt_call("Host: 10.0.0.7:12345\r\n" + xml), HttpStatus::Forbidden, "192.168.1.5"},
      {ptt_call("Host: 127.0.0.1:http\r\n" + xml), HttpStatus::Forbidden},
      {ptt_call("Host: \r\n" + xml), HttpStatus::Forbidden},
      {ptt_call(xml), HttpStatus::BadRequest},  // HTTP/1.1 needs a Host
      {ptt_call(host + host + xml), HttpStatus::BadRequest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.substr(0, c.request.find("\r\n\r\n")) + " to " + c.listen);
    FlrigSession session(RadioModel::Ft857, c.listen);
    const std::vector<std::string> told = session.receive(c.request);
    // The operator is told why a request was forbidden.
    EXPECT_EQ(told.size(), c.status == HttpStatus::Forbidden ? 1u : 0u);
    const std::optional<RadioRequest> request = session.next();
    const std::string reply = session.takeReply();
    if (!c.status) {
      EXPECT_TRUE(request && request->action == Action::SetPtt && request->on) << reply;
      continue;
    }
    EXPECT_FALSE(request);
    const std::string status = "HTTP/1.1 " + std::to_string(static_cast<int>(*c.status)) + " ";
    EXPECT_EQ(reply.rfind(status, 0), 0u) << reply;
    EXPECT_TRUE(session.finished());
  }
}

// Expect: 100-continue is answered once the calls before it are, and before its body comes; a
// head refused is answered with its status at once instead.
TEST(FlrigSessionTest, AnswersExpectContinueInItsTurn) {
  const std::string body = call_body("rig.get_vfo", {});
  auto head = [&](std::string_view more) {
    return "POST /RPC2 HTTP/1.1\r\nHost: 127.0.0.1:12345\r\nContent-Type: text/xml\r\n" +
           std::string(more) +
           "Expect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  };
  const RadioOutcome frequency{.failure = std::nullopt, .result = {.hz = 7074000}};

  // Idle: at once, and once.
  FlrigSession idle(RadioModel::Ft857, "127.0.0.1");
  idle.receive(head(""));
  EXPECT_FALSE(idle.next());
  EXPECT_EQ(idle.takeReply(), kHttpContinue);
  EXPECT_FALSE(idle.next());
  EXPECT_EQ(idle.takeReply(), "");
  idle.receive(body);
  ASSERT_TRUE(idle.next());
  idle.complete(frequency);
  EXPECT_FALSE(idle.next());
  EXPECT_EQ(test::read_outcome(idle.takeReply()).value, Value("7074000"));

  // Behind a call being carried out: after that call's response, never before it.
  FlrigSession behind(RadioModel::Ft857, "127.0.0.1");
  behind.receive(http_post("/RPC2", "127.0.0.1:12345", body) + head(""));
  ASSERT_TRUE(behind.next());
  EXPECT_EQ(behind.takeReply(), "");
  behind.complete(frequency);
  EXPECT_FALSE(behind.next());
  const std::string reply = behind.takeReply();
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
  EXPECT_EQ(reply.find(kHttpContinue), reply.size() - kHttpContinue.size()) << reply;

  // Refused from its head: its status, no 100.
  const std::string tooLarge =
      "POST /RPC2 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n"
      "Expect: 100-continue\r\nContent-Length: 70000\r\n\r\n";
  for (const std::string& refused : {head("Origin: https://that.site\r\n"), tooLarge}) {
    FlrigSession session(RadioModel::Ft857, "127.0.0.1");
    session.receive(refused);
    EXPECT_FALSE(session.next());
    const std::string error = session.takeReply();
    EXPECT_TRUE(error.rfind("HTTP/1.1 403 ", 0) == 0 || error.rfind("HTTP/1.1 413 ", 0) == 0)
        << error;
    EXPECT_EQ(error.find("100 Continue"), std::string::npos) << error;
    EXPECT_TRUE(session.finished());
  }
}

// A TLS ClientHello, or other bytes that begin no request, get a 400 and the close with their
// first byte.
TEST(FlrigSessionTest, EndsAtOnceOnBytesThatBeginNoRequest) {
  for (const std::string& bytes : {std::string("\x16"), std::string("\x16\x03\x01\x02\x00\x01", 6),
                                   std::string("\x80\x2e\x01", 3), std::string("{\"id\":1}")}) {
    FlrigSession session(RadioModel::Ft857, "127.0.0.1");
    session.receive(bytes);
    EXPECT_FALSE(session.next());
    const std::string reply = session.takeReply();
    EXPECT_EQ(reply.rfind("HTTP/1.1 400 ", 0), 0u) << reply;
    EXPECT_TRUE(session.finished());
  }
}

// A request of the radio a call is to make, and what the radio gives back.
struct RadioStep {
  RadioRequest request;
  RadioOutcome outcome;
};

RadioStep step(RadioRequest request, RadioResult result = {}) {
  return {request, {.failure = std::nullopt, .result = result}};
}

// Gives the session the call, then checks each request it makes of the radio against `steps`,
// handing back their outcomes; returns the response to the call.
test::XmlRpcOutcome carry_out(FlrigSession& session, std::string_view method,
                              const std::vector<Value>& params,
                              const std::vector<RadioStep>& steps) {
  session.receive(http_post("/RPC2", "127.0.0.1", call_body(method, params)));
  for (const RadioStep& s : steps) {
    const std::optional<RadioRequest> request = session.next();
    EXPECT_TRUE(request) << "asked nothing of the radio where "
                         << static_cast<int>(s.request.action) << " was due";
    if (!request) break;
    EXPECT_EQ(request->action, s.request.action);
    EXPECT_EQ(request->vfo, s.request.vfo);
    EXPECT_EQ(request->hz, s.request.hz);
    EXPECT_EQ(request->mode, s.request.mode);
    EXPECT_EQ(request->on, s.request.on);
    session.complete(s.outcome);
  }
  EXPECT_FALSE(session.next()) << "asked more of the radio";
  return test::read_outcome(session.takeReply());
}

// The calls flrig 1.4.7 answers on its FT-857D driver, each with the requests it makes of the
// radio and the value and type flrig answers with.
TEST(FlrigSessionTest, AnswersEachCallAsFlrigDoes) {
  const RadioResult usbOnA{.hz = 7074000, .mode = kModeUsb};
  const RadioResult fmOnB{.hz = 145725000, .mode = kModeFm};
  auto strength = [](std::uint8_t reading) {
    return step({.action = Action::GetStrength}, {.sMeter = reading});
  };
  const struct {
    std::string method;
    std::vector<Value> params;
    std::vector<RadioStep> steps;
    Value answer;
  } cases[] = {
      // The current VFO's frequency: rig.set_frequency answers 1, main.set_frequency nothing.
      {"rig.set_frequency",
       {14074000.0},
       {step({.action = Action::SetFrequency, .vfo = VfoTarget::Current, .hz = 14074000})},
       1},
      {"main.set_frequency",
       {7074000.0},
       {step({.action = Action::SetFrequency, .vfo = VfoTarget::Current, .hz = 7074000})},
       Value()},
      // Set, then read back.
      {"rig.set_verify_vfoA",
       {14074000.0},
       {step({.action = Action::SetFrequency, .vfo = VfoTarget::A, .hz = 14074000}),
        step({.action = Action::GetFrequency, .vfo = VfoTarget::A}, {.hz = 14074000})},
       Value()},
      {"rig.set_verify_vfoB",
       {Value(145725000)},
       {step({.action = Action::SetFrequency, .vfo = VfoTarget::B, .hz = 145725000}),
        step({.action = Action::GetFrequency, .vfo = VfoTarget::B}, {.hz = 145725000})},
       Value()},
      {"rig.set_ptt_fast", {1}, {step({.action = Action::SetPtt, .on = true})}, Value()},
      {"rig.set_ptt_fast", {0}, {step({.action = Action::SetPtt, .on = false})}, Value()},
      // VFO A's frequency to B, B's mode left.
      {"rig.freqA2B",
       {},
       {step({.action = Action::GetFrequency, .vfo = VfoTarget::A}, usbOnA),
        step({.action = Action::SetFrequency, .vfo = VfoTarget::B, .hz = 7074000})},
       Value()},
      // Both read, then each set to the other's frequency and mode.
      {"rig.set_swap",
       {},
       {step({.action = Action::GetFrequencyMode, .vfo = VfoTarget::A}, usbOnA),
        step({.action = Action::GetFrequencyMode, .vfo = VfoTarget::B}, fmOnB),
        step({.action = Action::SetFrequencyMode,
              .vfo = VfoTarget::B,
              .hz = 7074000,
              .mode = kModeUsb}),
        step({.action = Action::SetFrequencyMode,
              .vfo = VfoTarget::A,
              .hz = 145725000,
              .mode = kModeFm})},
       Value()},
      // The S-meter as rig.get_smeter's hundredths ((S - 1) * 100 / 15) in S-units and dBm.
      {"rig.get_Sunits", {}, {strength(0)}, "S -1"},  // -6
      {"rig.get_Sunits", {}, {strength(1)}, "S 0"},
      {"rig.get_Sunits", {}, {strength(5)}, "S 5"},       // 26
      {"rig.get_Sunits", {}, {strength(8)}, "S 8"},       // 46
      {"rig.get_Sunits", {}, {strength(9)}, "S9 + 4dB"},  // 53: flrig's S9 is 50
      {"rig.get_Sunits", {}, {strength(15)}, "S9 + 52dB"},
      {"rig.get_DBM", {}, {strength(0)}, "-133"},
      {"rig.get_DBM", {}, {strength(1)}, "-127"},
      {"rig.get_DBM", {}, {strength(5)}, "-99"},
      {"rig.get_DBM", {}, {strength(8)}, "-77"},
      {"rig.get_DBM", {}, {strength(9)}, "-69"},
      {"rig.get_DBM", {}, {strength(15)}, "-21"},
      // What the FT-857's CAT gives nothing of: flrig's own settings, and no SWR.
      {"rig.get_power", {}, {}, 0},
      {"rig.get_maxpwr", {}, {}, 0},
      {"rig.get_volume", {}, {}, 20},
      {"rig.get_micgain", {}, {}, 10},
      {"rig.get_rfgain", {}, {}, 250},
      {"rig.get_swrmeter", {}, {}, "0"},
      // Everything in lines; flrig writes 0 for the frequency.
      {"rig.get_info",
       {},
       {step({.action = Action::GetVfo}, {.vfo = Vfo::B}),
        step({.action = Action::GetFrequencyMode, .vfo = VfoTarget::B}, fmOnB),
        step({.action = Action::GetPtt}, {.ptt = true, .power = 8})},
       "R:FT-857D\nT:X\nFB:0\nM:FM\nL:NONE\nU:\nN:0\nVol:0\nMic:0\nRfg:15\n"},
      {"rig.get_update",
       {},
       {step({.action = Action::GetPtt}), strength(5), step({.action = Action::GetVfo}),
        step({.action = Action::GetFrequencyMode, .vfo = VfoTarget::A}, usbOnA)},
       "S:   26\nR:FT-857D\nT:R\nFA:0\nM:USB\nL:NONE\nU:\nN:0\nVol:0\nMic:0\nRfg:15\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + ::testing::PrintToString(c.params));
    FlrigSession session(RadioModel::Ft857, "127.0.0.1");
    const test::XmlRpcOutcome got = carry_out(session, c.method, c.params, c.steps);
    EXPECT_EQ(got.value, c.answer) << got.error;
    EXPECT_FALSE(session.finished());  // the connection serves on
  }
}

// rig.get_update gives the meter's line, then only the lines of rig.get_info that changed since
// this client's last rig.get_info or rig.get_update, then the controls'.
TEST(FlrigSessionTest, UpdateGivesWhatChangedSinceTheClientsLastCall) {
  FlrigSession session(RadioModel::Ft857, "127.0.0.1");
  auto text = [](const test::XmlRpcOutcome& got) {
    return got.value && got.value->string() ? *got.value->string() : "no string: " + got.error;
  };
  auto update = [&](bool ptt, Vfo vfo, std::uint8_t mode) {
    std::vector<RadioStep> steps = {step({.action = Action::GetPtt}, {.ptt = ptt, .power = 15})};
    if (!ptt) steps.push_back(step({.action = Action::GetStrength}, {.sMeter = 9}));
    steps.push_back(step({.action = Action::GetVfo}, {.vfo = vfo}));
    steps.push_back(step(
        {.action = Action::GetFrequencyMode, .vfo = vfo == Vfo::A ? VfoTarget::A : VfoTarget::B},
        {.hz = 7074000, .mode = mode}));
    return text(carry_out(session, "rig.get_update", {}, steps));
  };
  const std::string controls = "Vol:0\nMic:0\nRfg:15\n";
  const std::string info =
      text(carry_out(session, "rig.get_info", {},
                     {step({.action = Action::GetVfo}, {.vfo = Vfo::A}),
                      step({.action = Action::GetFrequencyMode, .vfo = VfoTarget::A},
                           {.hz = 7074000, .mode = kModeUsb}),
                      step({.action = Action::GetPtt})}));
  EXPECT_EQ(info, "R:FT-857D\nT:R\nFA:0\nM:USB\nL:NONE\nU:\nN:0\n" + controls);
  EXPECT_EQ(update(false, Vfo::A, kModeUsb), "S:   53\n" + controls);
  EXPECT_EQ(update(false, Vfo::A, kModeCw), "S:   53\nM:CW\n" + controls);
  EXPECT_EQ(update(true, Vfo::A, kModeCw), "P:  100\nT:X\n" + controls);
  EXPECT_EQ(update(false, Vfo::B, kModeCw), "S:   53\nT:R\nFB:0\n" + controls);
  EXPECT_EQ(update(false, Vfo::B, kModeCw), "S:   53\n" + controls);

  // Each client has its own: a new one is given every line.
  FlrigSession other(RadioModel::Ft857, "127.0.0.1");
  const test::XmlRpcOutcome first = carry_out(
      other, "rig.get_update", {},
      {step({.action = Action::GetPtt}), step({.action = Action::GetStrength}),
       step({.action = Action::GetVfo}),
       step({.action = Action::GetFrequencyMode, .vfo = VfoTarget::A}, {.mode = kModeLsb})});
  EXPECT_EQ(first.value,
            Value("S:   -6\nR:FT-857D\nT:R\nFA:0\nM:LSB\nL:NONE\nU:\nN:0\n" + controls));
}

// A call of several requests ends at the first that fails, with a fault; a swap sends the radio
// no mode it takes no set to.
TEST(FlrigSessionTest, ACallOfSeveralRequestsStopsAtAFailure) {
  const RadioOutcome timedOut{.failure = Failure::TimedOut, .result = {}};
  FlrigSession session(RadioModel::Ft857, "127.0.0.1");
  const test::XmlRpcOutcome failed =
      carry_out(session, "rig.set_swap", {},
                {step({.action = Action::GetFrequencyMode, .vfo = VfoTarget::A}, {.hz = 7074000}),
                 {{.action = Action::GetFrequencyMode, .vfo = VfoTarget::B}, timedOut}});
  ASSERT_TRUE(failed.fault) << failed.error;
  EXPECT_EQ(failed.fault->text, "rig.set_swap: the radio did not answer");

  // The session serves on: a broadcast FM receiver's mode on B stops the swap before any set.
  const test::XmlRpcOutcome wfm =
      carry_out(session, "rig.set_swap", {},
                {step({.action = Action::GetFrequencyMode, .vfo = VfoTarget::A}, {.hz = 7074000}),
                 step({.action = Action::GetFrequencyMode, .vfo = VfoTarget::B},
                      {.hz = 88000000, .mode = kModeWfm})});
  ASSERT_TRUE(wfm.fault) << wfm.error;
  EXPECT_NE(wfm.fault->text.find("rig.set_swap: "), std::string::npos);

  const test::XmlRpcOutcome verify = carry_out(
      session, "rig.set_verify_vfoA", {Value(14074000.0)},
      {{{.action = Action::SetFrequency, .vfo = VfoTarget::A, .hz = 14074000}, timedOut}});
  ASSERT_TRUE(verify.fault) << verify.error;
  const test::XmlRpcOutcome noFrequency =
      carry_out(session, "rig.set_verify_vfoB", {Value("B")}, {});
  ASSERT_TRUE(noFrequency.fault) << noFrequency.error;
  EXPECT_FALSE(session.finished());
}

TEST(XmlRpcClient, CallsKeepOneConnectionAndReadEachWholeResponse) {
  EchoServer server;
  ASSERT_NE(server.port(), 0);
  {
    test::XmlRpcClient client(server.port());
    ASSERT_TRUE(client.ok());

    const auto vfo = client.call("rig.set_vfo", {7074000.0});
    EXPECT_EQ(vfo.value, Value(Value::Array{"rig.set_vfo", 7074000.0})) << vfo.error;
    const auto fault = client.call("fail");
    EXPECT_EQ(fault.fault, (Fault{-1, "failed"})) << fault.error;
    EXPECT_FALSE(fault.value);

    // Two pipelined calls, the second asking to close; the first answer comes in several
    // segments.
    const std::string big(60000, 'x');
    const std::string close = call_body("b", {});
    EXPECT_TRUE(client.send(http_post("/RPC2", "h", call_body("a", {big})) +
                            "POST / HTTP/1.1\r\nConnection: close\r\nContent-Length: " +
                            std::to_string(close.size()) + "\r\n\r\n" + close));
    EXPECT_EQ(test::read_outcome(client.readResponse()).value, Value(Value::Array{"a", big}));
    EXPECT_EQ(test::read_outcome(client.readResponse()).value, Value(Value::Array{"b"}));
    EXPECT_TRUE(client.waitClosed());
  }

  // A body over the limit is answered with its status, and the connection closed.
  test::XmlRpcClient large(server.port());
  EXPECT_EQ(large.call("a", {std::string(70000, 'x')}).error,
            "not a 200 response: HTTP/1.1 413 Payload Too Large");
  EXPECT_TRUE(large.waitClosed());
}

TEST(XmlRpcClient, TellsWhyThereIsNoValue) {
  EXPECT_EQ(test::read_outcome("").error, "no response");
  EXPECT_EQ(test::read_outcome(http_error_response(HttpStatus::NotFound)).error,
            "not a 200 response: HTTP/1.1 404 Not Found");
  EXPECT_NE(test::read_outcome(http_ok_response("<x/>")).error.find("no XML-RPC response"),
            std::string::npos);
  EXPECT_EQ(test::XmlRpcClient(1).call("m").error, "cannot send");  // nobody listens on port 1
}

}  // namespace
}  // namespace catdeck::hub::xmlrpc
