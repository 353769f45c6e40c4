#include "text/hex.hpp"

#include <cstdio>

namespace catdeck {

std::string hex_byte(std::uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

std::string format_bytes(const std::uint8_t* bytes, std::size_t size) {
  std::string out;
  char digits[4];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, i == 0 ? "%02X" : " %02X", bytes[i]);
    out += digits;
  }
  return out;
}

}  // namespace catdeck
