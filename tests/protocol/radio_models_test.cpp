#include "protocol/radio_models.hpp"

#include "protocol/cat_answers.hpp"
#include "protocol/cat_vocabulary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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
  EXPECT_EQ(model_names(", ", " or "), "FT-857, FT-897, FT-817 or FT-818");
}

// What the radio hears and where it transmits in each ITU region, ends included.
TEST(Models, TuningAndTransmitRanges) {
  struct Case {
    std::uint64_t hz;
    bool tunes;    // every model
    bool region1;  // transmits there, every model (the FT-818 as below)
    bool region2;
    bool only818;  // 60 m: the FT-818 transmits there in both regions, the others nowhere
  };
  const Case cases[] = {
      {0, false, false, false, false},           {99'999, false, false, false, false},
      {100'000, true, false, false, false},      {1'799'999, true, false, false, false},
      {1'800'000, true, false, true, false},     {1'810'000, true, true, true, false},
      {3'800'000, true, true, true, false},      {3'900'000, true, false, true, false},
      {4'000'001, true, false, false, false},    {5'351'499, true, false, false, false},
      {5'357'000, true, false, false, true},     {5'366'500, true, false, false, true},
      {7'074'000, true, true, true, false},      {7'250'000, true, false, true, false},
      {7'300'001, true, false, false, false},    {50'313'000, true, true, true, false},
      {56'000'000, true, false, false, false},   {56'000'001, false, false, false, false},
      {88'000'000, true, false, false, false},  // broadcast FM, heard only
      {110'000'000, false, false, false, false}, {145'800'000, true, true, true, false},
      {146'000'001, true, false, true, false},   {148'000'001, true, false, false, false},
      {435'000'000, true, true, true, false},    {445'000'000, true, false, true, false},
      {450'000'001, true, false, false, false},  {470'000'000, true, false, false, false},
      {470'000'001, false, false, false, false}, {1'296'000'000, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    for (const ModelInfo& info : kModels) {
      SCOPED_TRACE(std::string(info.name));
      const bool sixty = c.only818 && info.model == RadioModel::Ft818;
      EXPECT_EQ(can_tune(info.model, c.hz), c.tunes);
      EXPECT_EQ(can_transmit(info.model, c.hz, ItuRegion::One), c.region1 || sixty);
      EXPECT_EQ(can_transmit(info.model, c.hz, ItuRegion::Two), c.region2 || sixty);
    }
  }
}

// The 60 m list is the main one with 60 m among its bands, in order of frequency.
TEST(Models, SixtyMetreListIsTheMainListAnd60m) {
  std::vector<TransmitBand> expected(kTransmitBands.begin(), kTransmitBands.end());
  expected.push_back(k60mBand);
  std::sort(expected.begin(), expected.end(), [](const TransmitBand& a, const TransmitBand& b) {
    return a.region1.lowHz < b.region1.lowHz;
  });
  EXPECT_EQ(std::vector<TransmitBand>(kTransmitBandsWith60m.begin(), kTransmitBandsWith60m.end()),
            expected);
  EXPECT_EQ(kTransmitBandsWith60m[2], k60mBand);  // after 160 m and 80 m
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
