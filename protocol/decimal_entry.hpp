#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace catdeck {

// A whole number as the operator types it: optional white space (space, tab, CR, LF, VT, FF),
// one optional leading '+' or '-', one or more ASCII digits, optional white space. The value
// must fit a signed 32-bit integer. Anything else yields no value.
std::optional<std::int32_t> parse_decimal_entry(std::string_view text);

}  // namespace catdeck
