#include "protocol/bcd.hpp"

namespace catdeck {

std::uint8_t* to_bcd_be(std::uint8_t* bcd_data, std::uint32_t freq, unsigned bcd_len) {
  const long whole_bytes = static_cast<long>(bcd_len / 2);
  if (bcd_len % 2 != 0) {
    std::uint8_t& last = bcd_data[whole_bytes];
    last = static_cast<std::uint8_t>((last & 0x0Fu) | ((freq % 10u) << 4));
    freq /= 10u;
  }
  for (long i = whole_bytes - 1; i >= 0; --i) {
    const std::uint32_t low = freq % 10u;
    freq /= 10u;
    const std::uint32_t high = freq % 10u;
    freq /= 10u;
    bcd_data[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return bcd_data;
}

}  // namespace catdeck

namespace catdeck {

std::optional<std::uint32_t> from_bcd_be(const std::uint8_t* bcd_data, unsigned bcd_len) {
  if (bcd_len > 9) return std::nullopt;  // ten digits may not fit 32 bits
  std::uint32_t value = 0;
  for (unsigned digit = 0; digit < bcd_len; ++digit) {
    const std::uint8_t byte = bcd_data[digit / 2];
    const unsigned nibble = digit % 2 == 0 ? byte >> 4 : byte & 0x0Fu;
    if (nibble > 9) return std::nullopt;
    value = value * 10 + nibble;
  }
  return value;
}

}  // namespace catdeck
