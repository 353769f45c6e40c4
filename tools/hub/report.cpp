#include "tools/hub/report.hpp"

#include <cstdio>

namespace catdeck::hub {

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string format_report(const Report& report, bool json) {
  if (!json) return report.text;
  std::string out = "{\"event\":" + json_string(report.event);
  if (!report.client.empty()) out += ",\"client\":" + json_string(report.client);
  return out + ",\"text\":" + json_string(report.text) + "}";
}

}  // namespace catdeck::hub
