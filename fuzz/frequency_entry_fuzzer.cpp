// The operator's entry: the decimal parser and the set-frequency frame in both units.
// A frame that comes out must decode back to the entry's value; no frame must say why.

#include "protocol/bcd.hpp"
#include "protocol/cat_frame.hpp"
#include "protocol/decimal_entry.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(std::string_view text, catdeck::FrequencyUnit unit) {
  using catdeck::FrequencyError;
  const auto entry = catdeck::parse_decimal_entry(text);
  const catdeck::FrequencyFrame result = catdeck::frame_for_frequency(text, unit);
  if (result.ok()) {
    if (!entry || *entry < 0) std::abort();
    if (result.frame.opcode() != catdeck::kOpSetFrequency) std::abort();
    const std::int64_t expected =
        unit == catdeck::FrequencyUnit::kHz ? std::int64_t{*entry} * 100 : *entry / 10;
    const auto steps = catdeck::from_bcd_be(result.frame.data(), 8);  // packed BCD or nothing
    if (!steps || *steps != expected) std::abort();
  } else if (result.error == FrequencyError::NotANumber) {
    if (entry) std::abort();
  } else if (result.error == FrequencyError::OutOfRange) {
    if (!entry) std::abort();
    const std::int64_t steps =
        unit == catdeck::FrequencyUnit::kHz ? std::int64_t{*entry} * 100 : *entry / 10;
    if (*entry >= 0 && steps <= catdeck::kMaxFrequencySteps) std::abort();
  } else {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(text, catdeck::FrequencyUnit::kHz);
  check(text, catdeck::FrequencyUnit::Hz);
  return 0;
}
