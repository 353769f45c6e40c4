#include "protocol/decimal_entry.hpp"

#include <limits>

namespace catdeck {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::int32_t> parse_decimal_entry(std::string_view text) {
  std::size_t pos = 0;
  const std::size_t end = text.size();
  while (pos < end && is_blank(text[pos])) ++pos;

  bool negative = false;
  if (pos < end && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }

  // Magnitude in 64 bits, stopping once it is past anything a 32-bit value can hold.
  constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;
  const std::size_t first_digit = pos;
  while (pos < end && is_digit(text[pos])) {
    magnitude = magnitude * 10 + (text[pos] - '0');
    if (magnitude > limit) return std::nullopt;
    ++pos;
  }
  if (pos == first_digit) return std::nullopt;

  while (pos < end && is_blank(text[pos])) ++pos;
  if (pos != end) return std::nullopt;

  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace catdeck
