#pragma once

#include <cstdint>
#include <optional>

namespace catdeck {

// Writes the low `bcd_len` decimal digits of `freq` into `bcd_data` as packed BCD, most
// significant digit first, two digits a byte (high nibble first). The buffer must hold
// (bcd_len + 1) / 2 bytes. With an odd count the last digit goes into the high nibble of the
// last byte and that byte's low nibble is kept. Digits above the `bcd_len`-th are dropped.
// Returns `bcd_data`.
std::uint8_t* to_bcd_be(std::uint8_t* bcd_data, std::uint32_t freq, unsigned bcd_len);

// Reads `bcd_len` packed BCD digits (at most 9), most significant first, as `to_bcd_be` writes
// them. No value when a nibble is above 9.
std::optional<std::uint32_t> from_bcd_be(const std::uint8_t* bcd_data, unsigned bcd_len);

}  // namespace catdeck
