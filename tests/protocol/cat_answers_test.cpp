#include "protocol/cat_answers.hpp"

#include "protocol/cat_frame.hpp"
#include "protocol/cat_vocabulary.hpp"

#include <gtest/gtest.h>

namespace catdeck {
namespace {

TEST(FrequencyAndModeAnswer, EncodesAndDecodesTheFiveBytes) {
  const std::array<std::uint8_t, 5> bytes = {0x14, 0x57, 0x25, 0x00, kModeFm};
  EXPECT_EQ(encode_frequency_and_mode({14'572'500, kModeFm}), bytes);
  EXPECT_EQ(decode_frequency_and_mode(bytes), (FrequencyAndMode{14'572'500, kModeFm}));
  EXPECT_EQ(decode_frequency_and_mode({0x14, 0x5A, 0x25, 0x00, kModeFm}), std::nullopt);
}

TEST(StatusAnswers, BitsAsClientSoftwareReadsThem) {
  // Receive status: S-meter nibble; bit 7 squelch closed, bit 6 tone mismatch, bit 5 off centre.
  const std::pair<RxStatus, std::uint8_t> rx[] = {
      {{.sMeter = 0, .squelchClosed = true}, 0x80},
      {{.sMeter = 9}, 0x09},
      {{.sMeter = 15, .discriminatorOffCentre = true, .toneMismatch = true}, 0x6F},
  };
  for (const auto& [status, byte] : rx) {
    EXPECT_EQ(encode_rx_status(status), byte);
    EXPECT_EQ(decode_rx_status(byte), status);
  }
  // Transmit status: bit 7 clear while transmitting, bit 6 high SWR, bit 5 set = split on,
  // power in the low nibble.
  const std::pair<TxStatus, std::uint8_t> tx[] = {
      {{.transmitting = true, .power = 8}, 0x08},
      {{.transmitting = true, .split = true, .power = 15}, 0x2F},
      {{.transmitting = true, .highSwr = true}, 0x40},
      {{.transmitting = false, .split = true}, 0xA0},
  };
  for (const auto& [status, byte] : tx) {
    EXPECT_EQ(encode_tx_status(status), byte);
    EXPECT_EQ(decode_tx_status(byte), status);
  }
  EXPECT_FALSE(decode_tx_status(0xFF).transmitting);  // the FT-817 while receiving
  // TX meter: power and SWR in the first byte, modulation and ALC in the second.
  EXPECT_EQ(encode_tx_meter({.power = 5, .alc = 2, .swr = 3, .mod = 7}),
            (std::array<std::uint8_t, 2>{0x53, 0x72}));
}

TEST(AnswerSize, ByOpcode) {
  const std::pair<std::uint8_t, AnswerSize> table[] = {
      {kOpReadFrequency, {5, 5}}, {kOpReadRxStatus, {1, 1}}, {kOpReadTxStatus, {1, 1}},
      {kOpReadEeprom, {2, 2}},    {kOpReadTxMeter, {1, 2}},  {kOpSetFrequency, {0, 0}},
      {kOpToggleVfo, {0, 0}},     {kOpPttOn, {0, 0}},
  };
  for (const auto& [opcode, size] : table) {
    SCOPED_TRACE(static_cast<int>(opcode));
    EXPECT_EQ(answer_size(opcode), size);
    EXPECT_EQ(is_read(opcode), size.most > 0);
  }
}

// What the hub may still answer from a moment ago after each set command.
TEST(SetMayChange, OnlyWhatTheCommandTouches) {
  const CatFrame freq = command_frame(kOpReadFrequency), tx = command_frame(kOpReadTxStatus);
  const CatFrame vfo = eeprom_read_frame(0x68), split = eeprom_read_frame(0x8C);
  const CatFrame other = eeprom_read_frame(0x78);
  struct Case {
    std::uint8_t set;
    std::array<bool, 5> changes;  // freq, tx status, VFO byte, split byte, another EEPROM byte
  };
  const Case cases[] = {
      {kOpSetFrequency, {true, false, false, false, true}},
      {kOpClarifierOffset, {true, false, false, false, true}},
      {kOpLockOn, {false, false, true, true, true}},
      {kOpSplitOn, {false, true, true, true, true}},
      {kOpPttOn, {true, true, true, true, true}},
      {kOpToggleVfo, {true, true, true, true, true}},
      {kOpPowerOff, {true, true, true, true, true}},
      {0x42, {true, true, true, true, true}},  // unknown: anything
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.set));
    const CatFrame reads[] = {freq, tx, vfo, split, other};
    for (std::size_t i = 0; i < 5; ++i)
      EXPECT_EQ(set_may_change(RadioModel::Ft857, c.set, reads[i].bytes), c.changes[i]) << i;
  }
  // The FT-817 keeps its VFO and split elsewhere.
  EXPECT_FALSE(set_may_change(RadioModel::Ft817, kOpSetMode, eeprom_read_frame(0x54).bytes));
  EXPECT_TRUE(set_may_change(RadioModel::Ft817, kOpSetMode, vfo.bytes));
}

TEST(Eeprom, AddressesByModel) {
  EXPECT_EQ(eeprom_vfo(RadioModel::Ft857).address, 0x68);
  EXPECT_EQ(eeprom_vfo(RadioModel::Ft817).address, 0x55);
  EXPECT_EQ(eeprom_split(RadioModel::Ft857).address, 0x8D);
  EXPECT_EQ(eeprom_split(RadioModel::Ft817).address, 0x7A);
  EXPECT_EQ(eeprom_split(RadioModel::Ft817).mask, 0x80);
  EXPECT_EQ(model_info(RadioModel::Ft857).digitalMode, 0x78);
  EXPECT_EQ(model_info(RadioModel::Ft817).digitalMode, 0x65);
}

TEST(Eeprom, DigitalModeInTheTopThreeBitsNumberedByModel) {
  struct Case {
    RadioModel model;
    DigitalMode mode;
    std::uint8_t byte;
  };
  const Case table[] = {
      {RadioModel::Ft857, DigitalMode::RttyLower, 0x00},
      {RadioModel::Ft857, DigitalMode::PskUpper, 0x60},
      {RadioModel::Ft857, DigitalMode::UserUpper, 0xA0},
      {RadioModel::Ft817, DigitalMode::Rtty, 0x00},
      {RadioModel::Ft817, DigitalMode::PskLower, 0x20},
      {RadioModel::Ft817, DigitalMode::UserUpper, 0x80},
  };
  for (const auto& [model, mode, byte] : table) {
    SCOPED_TRACE(digital_mode_name(mode));
    EXPECT_EQ(encode_digital_mode(model, mode), byte);
  }
  // The RTTY each model lacks.
  EXPECT_EQ(encode_digital_mode(RadioModel::Ft817, DigitalMode::RttyUpper), 0x00);
  EXPECT_EQ(encode_digital_mode(RadioModel::Ft857, DigitalMode::Rtty), 0x00);
  // The siblings number them as the FT-857 and the FT-817 do.
  EXPECT_EQ(encode_digital_mode(RadioModel::Ft897, DigitalMode::UserUpper), 0xA0);
  EXPECT_EQ(encode_digital_mode(RadioModel::Ft818, DigitalMode::UserUpper), 0x80);
}

TEST(Eeprom, BitsReadAtTheEvenAddressAsClientsDo) {
  // {bit, read address, answer to that read, bit set}
  struct Case {
    EepromBit bit;
    std::uint16_t readAt;
    std::array<std::uint8_t, 2> answer;
    bool set;
  };
  const Case cases[] = {
      {eeprom_vfo(RadioModel::Ft857), 0x68, {0x81, 0x00}, true},
      {eeprom_vfo(RadioModel::Ft857), 0x68, {0x80, 0xFF}, false},
      {eeprom_vfo(RadioModel::Ft817), 0x54, {0x01, 0x00}, false},
      {eeprom_vfo(RadioModel::Ft817), 0x54, {0x00, 0x01}, true},
      {eeprom_split(RadioModel::Ft857), 0x8C, {0x00, 0x80}, true},
      {eeprom_split(RadioModel::Ft817), 0x7A, {0x80, 0x00}, true},
      {eeprom_split(RadioModel::Ft817), 0x7A, {0x7F, 0xFF}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bit.address);
    EXPECT_EQ(eeprom_read_address(c.bit.address), c.readAt);
    EXPECT_EQ(eeprom_bit_set(c.bit, c.answer), c.set);
  }
  EXPECT_EQ(eeprom_read_frame(0x0054).bytes, (std::array<std::uint8_t, 5>{0, 0x54, 0, 0, 0xBB}));
  EXPECT_EQ(eeprom_read_frame(0x018C).bytes, (std::array<std::uint8_t, 5>{1, 0x8C, 0, 0, 0xBB}));
}

}  // namespace
}  // namespace catdeck
