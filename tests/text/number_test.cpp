// Numbers as clients write them: what is a number and what is not, whatever the locale.

#include "text/number.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace catdeck {
namespace {

TEST(DecimalNumberTest, TakesDecimalsAndExponentsOnly) {
  const struct {
    std::string text;
    std::optional<double> number;
  } cases[] = {
      {"14074000", 14074000.0},
      {"14074000.000000", 14074000.0},  // the rig daemon's clients, `%f`
      {"7074000.5", 7074000.5},
      {"1.4074E7", 14074000.0},  // Java's and others' doubles
      {"1e-3", 0.001},
      {"-5", -5.0},
      {"+5", 5.0},
      {".5", 0.5},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"inf", std::nullopt},
      {"-nan", std::nullopt},
      {"0x6bf0d0", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"14074000,5", std::nullopt},  // a comma is no point here, in any locale
      {"1.2.3", std::nullopt},
      {"1e", std::nullopt},
      {"--1", std::nullopt},
      {"1e400", std::nullopt},  // beyond a double
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decimal_number(c.text), c.number);
  }
}

}  // namespace
}  // namespace catdeck
