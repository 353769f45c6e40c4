#pragma once

// XML-RPC as flrig's clients speak it: the methodCall they send, read by hand, and the
// methodResponse or fault flrig answers, written as flrig writes them. Plain C++ without I/O;
// a refused document is a result with the reason, never an exception.
//
// What is read: `<?xml ...?>` and any other processing instruction (Hamlib's
// `<?clientid="hamlib(5293)"?>` is not well-formed XML, and is skipped as well), comments,
// CDATA in text, the five named entities and numeric ones, attributes (ignored), empty-element
// tags, whitespace between elements. Values: string (also an untyped `<value>`, whose text is
// kept as it is, spaces included), i4/int (32 bits), double (decimals, an exponent too:
// "1.4074E7"; no inf or nan), boolean (0/1), array, struct. base64, dateTime.iso8601, nil and
// any other type are refused, as are a DOCTYPE and control characters other than tab, CR and LF
// (XML has no way to write them). What is read writes out again as XML that reads back equal.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace catdeck::hub::xmlrpc {

struct Member;

struct Value {
  using Array = std::vector<Value>;
  using Struct = std::vector<Member>;  // in the order written; names may repeat

  // Defined once Member is complete.
  Value();  // the empty string: flrig's answer to a set
  Value(std::string text);
  Value(const char* text);
  Value(std::int32_t number);
  Value(double number);
  Value(bool flag);
  Value(Array items);
  Value(Struct members);

  const std::string* string() const { return std::get_if<std::string>(&data); }
  const std::int32_t* integer() const { return std::get_if<std::int32_t>(&data); }
  const double* real() const { return std::get_if<double>(&data); }
  const bool* boolean() const { return std::get_if<bool>(&data); }
  const Array* array() const { return std::get_if<Array>(&data); }
  const Struct* members() const { return std::get_if<Struct>(&data); }

  friend bool operator==(const Value& a, const Value& b);

  std::variant<std::string, std::int32_t, double, bool, Array, Struct> data;
};

struct Member {
  std::string name;
  Value value;
  friend bool operator==(const Member& a, const Member& b) = default;
};

inline Value::Value() = default;
inline Value::Value(std::string text) : data(std::move(text)) {}
inline Value::Value(const char* text) : data(std::string(text)) {}
inline Value::Value(std::int32_t number) : data(number) {}
inline Value::Value(double number) : data(number) {}
inline Value::Value(bool flag) : data(flag) {}
inline Value::Value(Array items) : data(std::move(items)) {}
inline Value::Value(Struct members) : data(std::move(members)) {}

struct Call {
  std::string method;
  std::vector<Value> params;
  friend bool operator==(const Call& a, const Call& b) = default;
};

struct Fault {
  std::int32_t code = 0;
  std::string text;
  friend bool operator==(const Fault& a, const Fault& b) = default;
};

// A methodResponse: its one value, or a fault.
using Response = std::variant<Value, Fault>;

// A document read, or why not.
template <typename T>
struct Parsed {
  std::optional<T> result;
  std::string error;
};

struct Limits {
  std::size_t bytes = 64 * 1024;
  int depth = 16;  // arrays and structs inside one another
};

Parsed<Call> read_call(std::string_view document, const Limits& limits = {});
// For clients and tests: a methodResponse as a server writes it.
Parsed<Response> read_response(std::string_view document, const Limits& limits = {});

// A value as flrig writes it: a string without a type tag (`<value>7074000</value>`, the empty
// string `<value></value>`), `<i4>`, `<double>` with as many digits as it takes to read back
// the same number and no exponent, `<boolean>`, `<array><data>`, `<struct>`; `&`, `<`, `>`,
// `'` and `"` escaped.
std::string value_xml(const Value& value);
// A whole methodResponse body with one value, and with a fault (`faultCode` as i4,
// `faultString`), laid out as flrig's are.
std::string response_body(const Value& value);
std::string fault_body(std::int32_t code, std::string_view text);
// A methodCall body as fldigi sends it, for clients and tests.
std::string call_body(std::string_view method, const std::vector<Value>& params);

}  // namespace catdeck::hub::xmlrpc
