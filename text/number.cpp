#include "text/number.hpp"

#include <charconv>
#include <system_error>

namespace catdeck {

std::optional<double> decimal_number(std::string_view text) {
  const bool minus = !text.empty() && text.front() == '-';
  if (!text.empty() && (minus || text.front() == '+')) text.remove_prefix(1);
  // from_chars takes "inf" and "nan" in every format: a number starts with a digit or a point.
  if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.'))
    return std::nullopt;
  double value = 0;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, value);
  if (error != std::errc() || end != last) return std::nullopt;
  return minus ? -value : value;
}

}  // namespace catdeck
