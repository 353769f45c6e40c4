#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace catdeck {

// A JSON string literal: quotes, backslashes and control characters escaped.
std::string json_string(std::string_view text);

// One JSON object on one line, its members in the order they are added.
class JsonObject {
 public:
  JsonObject& text(std::string_view key, std::string_view value);
  JsonObject& number(std::string_view key, std::int64_t value);
  JsonObject& flag(std::string_view key, bool value);
  // `json` is already JSON: a nested object, or a number written its own way.
  JsonObject& raw(std::string_view key, std::string_view json);

  std::string str() const { return "{" + members_ + "}"; }

 private:
  std::string members_;
};

}  // namespace catdeck
