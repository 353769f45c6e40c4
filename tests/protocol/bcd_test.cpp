#include "protocol/bcd.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace catdeck {
namespace {

struct BcdCase {
  const char* name;
  std::uint32_t freq;
  unsigned digits;
  std::array<std::uint8_t, 6> before;
  std::array<std::uint8_t, 6> after;
};

// The buffer is pre-filled with a pattern so that every byte the encoder must not touch shows.
const BcdCase kCases[] = {
    {"eight_digits",
     14572500,
     8,
     {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE},
     {0x14, 0x57, 0x25, 0x00, 0xEE, 0xEE}},
    {"zero_fills_every_digit",
     0,
     8,
     {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE},
     {0x00, 0x00, 0x00, 0x00, 0xEE, 0xEE}},
    {"largest_value_keeps_low_eight_digits",
     4294967295u,
     8,
     {0, 0, 0, 0, 0xEE, 0xEE},
     {0x94, 0x96, 0x72, 0x95, 0xEE, 0xEE}},
    {"odd_count_keeps_low_nibble",
     567,
     3,
     {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE},
     {0x56, 0x7E, 0xEE, 0xEE, 0xEE, 0xEE}},
    {"one_digit_replaces_only_high_nibble",
     1234,
     1,
     {0xAB, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE},
     {0x4B, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    {"zero_digits_writes_nothing",
     99,
     0,
     {0xAB, 0xCD, 0xEE, 0xEE, 0xEE, 0xEE},
     {0xAB, 0xCD, 0xEE, 0xEE, 0xEE, 0xEE}},
    {"short_value_is_zero_padded",
     7,
     6,
     {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE},
     {0x00, 0x00, 0x07, 0xEE, 0xEE, 0xEE}},
    {"ten_digits",
     4294967295u,
     10,
     {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE},
     {0x42, 0x94, 0x96, 0x72, 0x95, 0xEE}},
    {"eleven_digits_pad_and_keep_low_nibble",
     4294967295u,
     11,
     {0, 0, 0, 0, 0, 0x0C},
     {0x04, 0x29, 0x49, 0x67, 0x29, 0x5C}},
};

TEST(ToBcdBe, EncodesDigitsAndTouchesNothingElse) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto buffer = c.before;
    std::uint8_t* returned = to_bcd_be(buffer.data(), c.freq, c.digits);
    EXPECT_EQ(returned, buffer.data());
    EXPECT_EQ(buffer, c.after);
  }
}

TEST(ToBcdBe, EvenCountIgnoresPriorContents) {
  for (std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x5A}}) {
    std::array<std::uint8_t, 4> buffer;
    buffer.fill(fill);
    to_bcd_be(buffer.data(), 70740, 8);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{0x00, 0x07, 0x07, 0x40}));
  }
}

TEST(FromBcdBe, ReadsBackWhatTheEncoderWrites) {
  for (const std::uint32_t value : {0u, 7u, 14572500u, 99999999u}) {
    std::array<std::uint8_t, 4> buffer{};
    EXPECT_EQ(from_bcd_be(to_bcd_be(buffer.data(), value, 8), 8), value);
  }
  const std::array<std::uint8_t, 5> odd = {0x12, 0x34, 0x5F};  // the last low nibble is not read
  EXPECT_EQ(from_bcd_be(odd.data(), 5), 12345u);
  EXPECT_EQ(from_bcd_be(odd.data(), 0), 0u);
}

TEST(FromBcdBe, RefusesANibbleAboveNine) {
  for (const std::array<std::uint8_t, 4> bytes :
       {std::array<std::uint8_t, 4>{0x1A, 0, 0, 0}, std::array<std::uint8_t, 4>{0, 0, 0, 0xF0}}) {
    EXPECT_EQ(from_bcd_be(bytes.data(), 8), std::nullopt);
  }
  const std::array<std::uint8_t, 5> ten = {0x12, 0x34, 0x56, 0x78, 0x90};
  EXPECT_EQ(from_bcd_be(ten.data(), 10), std::nullopt);  // may not fit 32 bits
}

}  // namespace
}  // namespace catdeck
