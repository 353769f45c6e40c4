#pragma once

// Numbers as clients write them, read the same whatever the locale says of the decimal point.

#include <optional>
#include <string_view>

namespace catdeck {

// A decimal number: an optional sign, digits with at most one point, and an optional exponent
// ("14074000", "14074000.000000", "1.4074E7", "-5"). Anything else is none: "inf", "nan",
// hexadecimal, spaces, a comma for the point, and a value beyond a double's range.
std::optional<double> decimal_number(std::string_view text);

}  // namespace catdeck
