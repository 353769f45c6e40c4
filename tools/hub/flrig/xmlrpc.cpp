#include "tools/hub/flrig/xmlrpc.hpp"

#include "text/number.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace catdeck::hub::xmlrpc {

bool operator==(const Value& a, const Value& b) { return a.data == b.data; }

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A character XML allows nowhere, not even escaped.
bool control(char c) { return static_cast<unsigned char>(c) < 0x20 && !space(c); }

bool blank(std::string_view text) { return std::all_of(text.begin(), text.end(), space); }

std::string_view trim(std::string_view text) {
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A character XML allows in a document.
bool xml_char(std::uint32_t code) {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

struct Tag {
  enum Kind { Start, End, Empty } kind = Start;
  std::string_view name;
};

// One document read front to back. The first failure is kept; every step after it fails.
class Reader {
 public:
  Reader(std::string_view text, const Limits& limits) : text_(text), limits_(limits) {
    if (text.size() > limits.bytes)
      fail("document longer than " + std::to_string(limits.bytes) + " bytes");
  }

  const std::string& error() const { return error_; }

  bool fail(const std::string& why) {
    if (error_.empty()) error_ = why + " (at byte " + std::to_string(pos_) + ")";
    return false;
  }

  // Whitespace, comments and processing instructions; a DOCTYPE is refused.
  bool skipMisc() {
    while (error_.empty()) {
      while (pos_ < text_.size() && space(text_[pos_])) ++pos_;
      if (!skipMarkup()) break;
    }
    return error_.empty();
  }

  // The next tag after whitespace, comments and processing instructions; text there fails.
  std::optional<Tag> tag() {
    if (!skipMisc()) return std::nullopt;
    if (pos_ >= text_.size()) return fail("document ends early"), std::nullopt;
    if (text_[pos_] != '<') return fail("text where an element belongs"), std::nullopt;
    ++pos_;
    Tag tag;
    if (pos_ < text_.size() && text_[pos_] == '/') {
      tag.kind = Tag::End;
      ++pos_;
    }
    const std::size_t nameStart = pos_;
    while (pos_ < text_.size() &&
           std::string_view(" \t\r\n/>=<&\"'").find(text_[pos_]) == std::string_view::npos)
      ++pos_;
    tag.name = text_.substr(nameStart, pos_ - nameStart);
    if (tag.name.empty()) return fail("tag without a name"), std::nullopt;
    if (tag.kind == Tag::End) {
      while (pos_ < text_.size() && space(text_[pos_])) ++pos_;
    } else {
      // Attributes are passed over, quoted values and all.
      while (pos_ < text_.size() && text_[pos_] != '>') {
        if (text_[pos_] == '<') return fail("'<' inside a tag"), std::nullopt;
        if (text_[pos_] == '"' || text_[pos_] == '\'') {
          const std::size_t close = text_.find(text_[pos_], pos_ + 1);
          if (close == std::string_view::npos) return fail("quote not closed"), std::nullopt;
          pos_ = close;
        }
        ++pos_;
      }
      if (text_[pos_ - 1] == '/') tag.kind = Tag::Empty;
    }
    if (pos_ >= text_.size() || text_[pos_] != '>') return fail("tag not closed"), std::nullopt;
    ++pos_;
    return tag;
  }

  // Character data up to the next tag: entities replaced, CDATA taken as it is, comments and
  // processing instructions left out.
  std::optional<std::string> text() {
    std::string out;
    while (error_.empty() && pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '<') {
        if (text_.substr(pos_, 9) == "<![CDATA[") {
          const std::size_t end = text_.find("]]>", pos_ + 9);
          if (end == std::string_view::npos) return fail("CDATA not closed"), std::nullopt;
          const std::string_view data = text_.substr(pos_ + 9, end - pos_ - 9);
          if (std::any_of(data.begin(), data.end(), control))
            return fail("control character in text"), std::nullopt;
          out += data;
          pos_ = end + 3;
        } else if (!skipMarkup()) {
          break;  // a tag
        }
      } else if (c == '&') {
        if (!entity(out)) return std::nullopt;
      } else if (control(c)) {
        return fail("control character in text"), std::nullopt;
      } else {
        out += c;
        ++pos_;
      }
    }
    if (!error_.empty()) return std::nullopt;
    return out;
  }

  bool end(std::string_view name) {
    const auto found = tag();
    if (!found) return false;
    if (found->kind != Tag::End || found->name != name)
      return fail("expected </" + std::string(name) + ">");
    return true;
  }

  // `<value>...</value>` or `<value/>`.
  std::optional<Value> value(int depth) {
    const auto found = tag();
    if (!found) return std::nullopt;
    if (found->name != "value" || found->kind == Tag::End)
      return fail("expected <value>"), std::nullopt;
    if (found->kind == Tag::Empty) return Value();
    auto content = text();
    if (!content) return std::nullopt;
    const auto inner = tag();
    if (!inner) return std::nullopt;
    if (inner->kind == Tag::End) {
      if (inner->name != "value") return fail("expected </value>"), std::nullopt;
      return Value(std::move(*content));  // untyped: a string, spaces and all
    }
    if (!blank(*content)) return fail("text beside a typed value"), std::nullopt;
    auto typed = typedValue(*inner, depth);
    if (!typed || !end("value")) return std::nullopt;
    return typed;
  }

  std::optional<Call> call() {
    const auto root = tag();
    if (!root) return std::nullopt;
    if (root->kind != Tag::Start || root->name != "methodCall")
      return fail("expected <methodCall>"), std::nullopt;
    const auto nameTag = tag();
    if (!nameTag) return std::nullopt;
    if (nameTag->kind != Tag::Start || nameTag->name != "methodName")
      return fail("expected <methodName>"), std::nullopt;
    Call call;
    auto name = text();
    if (!name || !end("methodName")) return std::nullopt;
    call.method = std::move(*name);
    const bool named =
        !call.method.empty() && std::all_of(call.method.begin(), call.method.end(), [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '.' || c == ':' || c == '/';
        });
    if (!named) return fail("method name not made of letters, digits, _ . : /"), std::nullopt;

    const auto next = tag();
    if (!next) return std::nullopt;
    if (next->kind == Tag::End && next->name == "methodCall") return finish(std::move(call));
    if (next->kind == Tag::End || next->name != "params")
      return fail("expected <params> or </methodCall>"), std::nullopt;
    if (next->kind == Tag::Start) {
      for (;;) {
        const auto param = tag();
        if (!param) return std::nullopt;
        if (param->kind == Tag::End && param->name == "params") break;
        if (param->kind != Tag::Start || param->name != "param")
          return fail("expected <param> or </params>"), std::nullopt;
        auto item = value(0);
        if (!item || !end("param")) return std::nullopt;
        call.params.push_back(std::move(*item));
      }
    }
    if (!end("methodCall")) return std::nullopt;
    return finish(std::move(call));
  }

  std::optional<Response> response() {
    const auto root = tag();
    if (!root) return std::nullopt;
    if (root->kind != Tag::Start || root->name != "methodResponse")
      return fail("expected <methodResponse>"), std::nullopt;
    const auto kind = tag();
    if (!kind) return std::nullopt;
    if (kind->kind == Tag::Start && kind->name == "params") {
      const auto param = tag();
      if (!param) return std::nullopt;
      if (param->kind != Tag::Start || param->name != "param")
        return fail("expected <param>"), std::nullopt;
      auto result = value(0);
      if (!result || !end("param") || !end("params") || !end("methodResponse")) return std::nullopt;
      return finish(Response(std::move(*result)));
    }
    if (kind->kind != Tag::Start || kind->name != "fault")
      return fail("expected <params> or <fault>"), std::nullopt;
    auto detail = value(0);
    if (!detail || !end("fault") || !end("methodResponse")) return std::nullopt;
    const Value::Struct* members = detail->members();
    if (!members) return fail("fault without a struct"), std::nullopt;
    const auto member = [&](std::string_view name) -> const Value* {
      for (const Member& m : *members)
        if (m.name == name) return &m.value;
      return nullptr;
    };
    const Value* code = member("faultCode");
    const Value* text = member("faultString");
    if (!code || !code->integer() || !text || !text->string())
      return fail("fault without an integer faultCode and a string faultString"), std::nullopt;
    return finish(Response(Fault{*code->integer(), *text->string()}));
  }

 private:
  // Passes over a comment or a processing instruction at the reading place; false when there
  // is none there (or on a failure).
  bool skipMarkup() {
    const std::string_view rest = text_.substr(pos_);
    std::string_view close;
    if (rest.substr(0, 4) == "<!--") {
      close = "-->";
    } else if (rest.substr(0, 2) == "<?") {
      close = "?>";
    } else if (rest.substr(0, 2) == "<!" && rest.substr(0, 9) != "<![CDATA[") {
      return fail("DOCTYPE or declaration refused");
    } else {
      return false;
    }
    const std::size_t end = text_.find(close, pos_ + 2);
    if (end == std::string_view::npos) return fail("comment or processing instruction not closed");
    pos_ = end + close.size();
    return true;
  }

  bool entity(std::string& out) {
    const std::size_t semicolon = text_.find(';', pos_);
    if (semicolon == std::string_view::npos || semicolon - pos_ > 10)
      return fail("'&' that starts no entity");
    const std::string_view name = text_.substr(pos_ + 1, semicolon - pos_ - 1);
    static constexpr std::pair<std::string_view, char> named[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    const auto known = std::find_if(std::begin(named), std::end(named),
                                    [&](const auto& entry) { return entry.first == name; });
    if (known != std::end(named)) {
      out += known->second;
    } else if (name.size() >= 2 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      std::uint32_t code = 0;
      const auto [ptr, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      if (digits.empty() || error != std::errc() || ptr != digits.data() + digits.size() ||
          !xml_char(code))
        return fail("bad character reference");
      append_utf8(out, code);
    } else {
      return fail("unknown entity");
    }
    pos_ = semicolon + 1;
    return true;
  }

  // The content of a typed value whose opening tag has been read, with its closing tag.
  std::optional<Value> typedValue(const Tag& open, int depth) {
    const std::string_view type = open.name;
    if (type == "string") {
      if (open.kind == Tag::Empty) return Value();
      auto content = text();
      if (!content || !end(type)) return std::nullopt;
      return Value(std::move(*content));
    }
    if (type == "i4" || type == "int" || type == "boolean" || type == "double") {
      if (open.kind == Tag::Empty) return fail("empty <" + std::string(type) + ">"), std::nullopt;
      const auto content = text();
      if (!content || !end(type)) return std::nullopt;
      return scalar(type, trim(*content));
    }
    if (type == "array" || type == "struct") {
      if (depth >= limits_.depth)
        return fail("arrays and structs nested deeper than " + std::to_string(limits_.depth)),
               std::nullopt;
      if (open.kind == Tag::Empty)
        return type == "array" ? Value(Value::Array{}) : Value(Value::Struct{});
      auto result = type == "array" ? items(depth + 1) : members(depth + 1);
      if (!result || !end(type)) return std::nullopt;
      return result;
    }
    if (type == "base64") return fail("base64 values are not served"), std::nullopt;
    return fail("unknown type <" + std::string(type) + ">"), std::nullopt;
  }

  std::optional<Value> scalar(std::string_view type, std::string_view text) {
    if (type == "boolean") {
      if (text != "0" && text != "1") return fail("boolean neither 0 nor 1"), std::nullopt;
      return Value(text == "1");
    }
    if (type == "double") {
      // As flrig reads it: decimals, an exponent too ("1.4074E7"); no "inf" or "nan".
      const std::optional<double> number = decimal_number(text);
      if (!number) return fail("double not a decimal number or out of range"), std::nullopt;
      return Value(*number);
    }
    const bool minus = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '+' || minus)) text.remove_prefix(1);
    const char* first = text.data();
    const char* last = text.data() + text.size();
    std::int64_t number = 0;
    const auto [ptr, error] = std::from_chars(first, last, number);
    if (minus) number = -number;
    if (text.empty() || error != std::errc() || ptr != last || text[0] == '-' ||
        number < INT32_MIN || number > INT32_MAX)
      return fail("integer not 32 bits"), std::nullopt;
    return Value(static_cast<std::int32_t>(number));
  }

  // `<data>` with its values, up to `</data>`.
  std::optional<Value> items(int depth) {
    const auto data = tag();
    if (!data) return std::nullopt;
    if (data->kind == Tag::End || data->name != "data")
      return fail("expected <data>"), std::nullopt;
    Value::Array array;
    if (data->kind == Tag::Empty) return Value(std::move(array));
    for (;;) {
      const std::size_t before = pos_;
      const auto next = tag();
      if (!next) return std::nullopt;
      if (next->kind == Tag::End && next->name == "data") break;
      pos_ = before;
      auto item = value(depth);
      if (!item) return std::nullopt;
      array.push_back(std::move(*item));
    }
    return Value(std::move(array));
  }

  // `<member>`s, each a `<name>` and a value, up to `</struct>` (left to be read).
  std::optional<Value> members(int depth) {
    Value::Struct members;
    for (;;) {
      const std::size_t before = pos_;
      const auto next = tag();
      if (!next) return std::nullopt;
      if (next->kind == Tag::End && next->name == "struct") {
        pos_ = before;
        break;
      }
      if (next->kind != Tag::Start || next->name != "member")
        return fail("expected <member> or </struct>"), std::nullopt;
      const auto nameTag = tag();
      if (!nameTag) return std::nullopt;
      if (nameTag->kind == Tag::End || nameTag->name != "name")
        return fail("expected <name>"), std::nullopt;
      Member member;
      if (nameTag->kind == Tag::Start) {
        auto name = text();
        if (!name || !end("name")) return std::nullopt;
        member.name = std::move(*name);
      }
      auto item = value(depth);
      if (!item || !end("member")) return std::nullopt;
      member.value = std::move(*item);
      members.push_back(std::move(member));
    }
    return Value(std::move(members));
  }

  // Only whitespace, comments and processing instructions may follow the root element.
  template <typename T>
  std::optional<T> finish(T result) {
    if (!skipMisc()) return std::nullopt;
    if (pos_ != text_.size()) return fail("content after the document"), std::nullopt;
    return result;
  }

  std::string_view text_;
  const Limits& limits_;
  std::size_t pos_ = 0;
  std::string error_;
};

void escape(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

void write_value(std::string& out, const Value& value) {
  out += "<value>";
  if (const std::string* text = value.string()) {
    escape(out, *text);
  } else if (const std::int32_t* number = value.integer()) {
    out += "<i4>" + std::to_string(*number) + "</i4>";
  } else if (const double* real = value.real()) {
    // Shortest fixed notation that reads back the same; XML-RPC cannot write infinities.
    char digits[400];
    const double finite = std::isfinite(*real) ? *real : 0.0;
    const auto written =
        std::to_chars(digits, digits + sizeof digits, finite, std::chars_format::fixed);
    out += "<double>";
    out.append(digits, written.ptr);
    out += "</double>";
  } else if (const bool* flag = value.boolean()) {
    out += *flag ? "<boolean>1</boolean>" : "<boolean>0</boolean>";
  } else if (const Value::Array* items = value.array()) {
    out += "<array><data>";
    for (const Value& item : *items) write_value(out, item);
    out += "</data></array>";
  } else if (const Value::Struct* members = value.members()) {
    out += "<struct>";
    for (const Member& member : *members) {
      out += "<member><name>";
      escape(out, member.name);
      out += "</name>";
      write_value(out, member.value);
      out += "</member>";
    }
    out += "</struct>";
  }
  out += "</value>";
}

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\"?>\r\n";

}  // namespace

Parsed<Call> read_call(std::string_view document, const Limits& limits) {
  Reader reader(document, limits);
  auto call = reader.error().empty() ? reader.call() : std::nullopt;
  return {std::move(call), reader.error()};
}

Parsed<Response> read_response(std::string_view document, const Limits& limits) {
  Reader reader(document, limits);
  auto response = reader.error().empty() ? reader.response() : std::nullopt;
  return {std::move(response), reader.error()};
}

std::string value_xml(const Value& value) {
  std::string out;
  write_value(out, value);
  return out;
}

std::string response_body(const Value& value) {
  std::string out(kDeclaration);
  out += "<methodResponse><params><param>\r\n\t";
  write_value(out, value);
  out += "\r\n</param></params></methodResponse>\r\n";
  return out;
}

std::string fault_body(std::int32_t code, std::string_view text) {
  std::string out(kDeclaration);
  out += "<methodResponse><fault>\r\n\t";
  write_value(out, Value::Struct{{"faultCode", code}, {"faultString", std::string(text)}});
  out += "\r\n</fault></methodResponse>\r\n";
  return out;
}

std::string call_body(std::string_view method, const std::vector<Value>& params) {
  std::string out(kDeclaration);
  out += "<methodCall><methodName>";
  escape(out, method);
  out += "</methodName>\r\n";
  if (!params.empty()) {
    out += "<params>";
    for (const Value& param : params) {
      out += "<param>";
      write_value(out, param);
      out += "</param>";
    }
    out += "</params>";
  }
  out += "</methodCall>\r\n";
  return out;
}

}  // namespace catdeck::hub::xmlrpc
