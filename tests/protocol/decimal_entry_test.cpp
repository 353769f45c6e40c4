#include "protocol/decimal_entry.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace catdeck {
namespace {

TEST(ParseDecimalEntry, AcceptsWholeNumbersWithSignAndBlanks) {
  const std::pair<std::string, std::int32_t> accepted[] = {
      {"145725", 145725},
      {"  145725  ", 145725},
      {"+145725", 145725},
      {"-42", -42},
      {"\t\r\n\v\f7\f\v\n\r\t", 7},
      {" +0 ", 0},
      {"-0", 0},
      {"0004800", 4800},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"00000000000000000000001", 1},
  };
  for (const auto& [text, value] : accepted) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_decimal_entry(text), std::optional<std::int32_t>(value));
  }
}

TEST(ParseDecimalEntry, RejectsEverythingElse) {
  const std::string rejected[] = {
      "",
      "   ",
      "+",
      "-",
      "145725.5",
      "145,725",
      "145 725",
      "abc",
      "12a",
      "0x10",
      "1e3",
      "++1",
      "+-1",
      "--1",
      "1-",
      "2147483648",
      "-2147483649",
      "99999999999999999999999",
      "\xD9\xA1",      // ARABIC-INDIC DIGIT ONE
      "\xEF\xBC\x91",  // FULLWIDTH DIGIT ONE
      "\xC2\xA0"
      "1",  // no-break space is not white space here
      std::string("1\0", 2),
  };
  for (const auto& text : rejected) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_decimal_entry(text), std::nullopt);
  }
}

}  // namespace
}  // namespace catdeck
