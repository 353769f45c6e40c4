#include "protocol/radio_models.hpp"

#include "protocol/cat_answers.hpp"
#include "protocol/cat_vocabulary.hpp"

#include <gtest/gtest.h>

#include <string>

namespace catdeck {
namespace {

TEST(Models, NumbersAsTheCommandLinesTakeThem) {
  const std::pair<const char*, RadioModel> known[] = {
      {"857", RadioModel::Ft857},
      {"897", RadioModel::Ft897},
      {"817", RadioModel::Ft817},
      {"818", RadioModel::Ft818},
  };
  for (const auto& [number, model] : known) {
    EXPECT_EQ(parse_model(number), model) << number;
    EXPECT_EQ(model_info(model).number, number);
  }
  for (const char* other : {"", "FT-857", "8570", "857 ", "1022", "7300"})
    EXPECT_EQ(parse_model(other), std::nullopt) << other;
  EXPECT_EQ(model_info(RadioModel::Ft818).name, "FT-818");
  EXPECT_EQ(model_numbers(", ", " or "), "857, 897, 817 or 818");
  EXPECT_EQ(model_numbers("|", "|"), "857|897|817|818");
}

// What the radio hears and where it transmits (ITU region 1 amateur bands), ends included.
TEST(Models, TuningAndTransmitRanges) {
  struct Case {
    std::uint64_t hz;
    bool tunes;         // every model
    bool transmits;     // every model but as below
    bool transmits818;  // the FT-818's 60 m
  };
  const Case cases[] = {
      {0, false, false, false},
      {99'999, false, false, false},
      {100'000, true, false, false},
      {1'809'999, true, false, false},
      {1'810'000, true, true, true},
      {5'357'000, true, false, true},
      {7'074'000, true, true, true},
      {7'250'000, true, false, false},
      {56'000'000, true, false, false},
      {56'000'001, false, false, false},
      {88'000'000, true, false, false},  // broadcast FM, heard only
      {110'000'000, false, false, false},
      {145'800'000, true, true, true},
      {146'000'001, true, false, false},
      {435'000'000, true, true, true},
      {470'000'000, true, false, false},
      {470'000'001, false, false, false},
      {1'296'000'000, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    for (const ModelInfo& info : kModels) {
      SCOPED_TRACE(std::string(info.name));
      EXPECT_EQ(can_tune(info.model, c.hz), c.tunes);
      EXPECT_EQ(can_transmit(info.model, c.hz),
                info.model == RadioModel::Ft818 ? c.transmits818 : c.transmits);
    }
  }
}

// The virtual radio serves every model's EEPROM at once: where two models keep something at the
// same address, they keep the same thing there, and nothing of one model sits where another
// keeps something else.
TEST(Models, SharedEepromAddressesHoldTheSame) {
  for (const ModelInfo& a : kModels) {
    for (const ModelInfo& b : kModels) {
      SCOPED_TRACE(std::string(a.name) + " and " + std::string(b.name));
      const std::uint16_t aKeeps[] = {a.vfo.address, a.split.address, a.digitalMode};
      const std::uint16_t bKeeps[] = {b.vfo.address, b.split.address, b.digitalMode};
      for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
          if (i != j) {
            EXPECT_NE(aKeeps[i], bKeeps[j]);
          }
        }
      }
      if (a.vfo.address == b.vfo.address) {
        EXPECT_EQ(a.vfo.mask, b.vfo.mask);
        EXPECT_EQ(a.vfoByteRest, b.vfoByteRest);
      }
      if (a.split.address == b.split.address) {
        EXPECT_EQ(a.split.mask, b.split.mask);
      }
      if (a.digitalMode == b.digitalMode) {
        for (const DigitalMode mode : {DigitalMode::Rtty, DigitalMode::PskUpper,
                                       DigitalMode::UserLower, DigitalMode::UserUpper})
          EXPECT_EQ(encode_digital_mode(a.model, mode), encode_digital_mode(b.model, mode));
      }
    }
  }
}

TEST(Models, SettleTimes) {
  struct Case {
    RadioModel model;
    int afterPttOff, afterToggle, afterFrequency;
  };
  const Case cases[] = {
      {RadioModel::Ft857, 200, 60, 60},
      {RadioModel::Ft897, 200, 60, 60},
      {RadioModel::Ft817, 60, 100, 60},
      {RadioModel::Ft818, 60, 100, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(model_info(c.model).name));
    EXPECT_EQ(settle_ms(c.model, kOpPttOff), c.afterPttOff);
    EXPECT_EQ(settle_ms(c.model, kOpToggleVfo), c.afterToggle);
    EXPECT_EQ(settle_ms(c.model, kOpSetFrequency), c.afterFrequency);
    EXPECT_EQ(settle_ms(c.model, kWakeUpByte), 200);  // before the power-on frame
  }
}

}  // namespace
}  // namespace catdeck
