#pragma once

// What the radio answers to the read commands: the virtual radio encodes, the hub and the window
// decode what they read. Also the EEPROM bits clients read for state the read commands do not
// carry, where each model's row (radio_models.hpp) puts them.

#include "protocol/radio_models.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace catdeck {

// 0x03: the frequency in 10 Hz steps as eight BCD digits, then the mode code.
struct FrequencyAndMode {
  std::uint32_t steps = 0;
  std::uint8_t mode = 0;
  friend bool operator==(const FrequencyAndMode&, const FrequencyAndMode&) = default;
};
std::array<std::uint8_t, 5> encode_frequency_and_mode(const FrequencyAndMode& value);
// "145.72500": the steps in MHz to 10 Hz, as the radio's display shows them.
std::string frequency_text(std::uint32_t steps);
// No value when the digits are not BCD.
std::optional<FrequencyAndMode> decode_frequency_and_mode(
    const std::array<std::uint8_t, 5>& answer);

// 0xE7, receiving: low nibble S-meter (0-9 S0-S9, 10-15 S9+10 to +60 dB); bit 5 discriminator
// off centre; bit 6 tone mismatch; bit 7 squelch closed.
struct RxStatus {
  std::uint8_t sMeter = 0;  // 0..15
  bool discriminatorOffCentre = false;
  bool toneMismatch = false;
  bool squelchClosed = false;
  friend bool operator==(const RxStatus&, const RxStatus&) = default;
};
std::uint8_t encode_rx_status(const RxStatus& status);
RxStatus decode_rx_status(std::uint8_t answer);
// "S5", "S9", "S9+20": the S-meter as the radio's display shows it.
std::string s_meter_text(std::uint8_t sMeter);

// 0xF7: low nibble power out; bit 5 set = split on; bit 6 high SWR; bit 7 clear = transmitting.
// A radio that is receiving answers 0xFF (the FT-817) or with bit 7 set.
struct TxStatus {
  bool transmitting = false;
  bool highSwr = false;
  bool split = false;
  std::uint8_t power = 0;  // 0..15
  friend bool operator==(const TxStatus&, const TxStatus&) = default;
};
std::uint8_t encode_tx_status(const TxStatus& status);
TxStatus decode_tx_status(std::uint8_t answer);

// 0xBD (FT-817): keyed, two bytes: power (high nibble) and SWR (low nibble), then modulation
// (high nibble) and ALC (low nibble); not keyed, one byte. This is the layout Hamlib reads; a
// summary that puts ALC beside power in the first byte disagrees with it.
struct TxMeter {
  std::uint8_t power = 0;  // 0..15
  std::uint8_t alc = 0;    // 0..15
  std::uint8_t swr = 0;    // 0..15
  std::uint8_t mod = 0;    // 0..15
  friend bool operator==(const TxMeter&, const TxMeter&) = default;
};
std::array<std::uint8_t, 2> encode_tx_meter(const TxMeter& meter);

// How many bytes answer a frame with this opcode: {0, 0} for a command that sets something
// (some radios add one acknowledgement byte), {1, 2} for the TX meter.
struct AnswerSize {
  std::uint8_t least = 0;
  std::uint8_t most = 0;
  friend bool operator==(const AnswerSize&, const AnswerSize&) = default;
};
AnswerSize answer_size(std::uint8_t opcode);
bool is_read(std::uint8_t opcode);

// Whether a command that sets something may change what a read (its five bytes) answers,
// conservatively: the lock changes only EEPROM bytes; frequency, mode, clarifier, repeater and
// tone commands anything but the transmit status (they are refused while transmitting and do not
// key) and the EEPROM bytes of the current VFO and of split; split the transmit status and the
// EEPROM; PTT, the VFO toggle, power and anything else everything.
bool set_may_change(RadioModel model, std::uint8_t setOpcode,
                    const std::array<std::uint8_t, 5>& read);

// The one byte with which some radios (newer FT-817ND, FT-818) answer a command that is not a
// read: done, or refused (or already in that state). The FT-857 sends none.
inline constexpr std::uint8_t kAckDone = 0x00;
inline constexpr std::uint8_t kAckRefused = 0xF0;

// The current VFO (set on B) and split while receiving, from the model's row.
EepromBit eeprom_vfo(RadioModel model);
EepromBit eeprom_split(RadioModel model);
// Where clients read a byte: at the even address, which answers it and the next (0x68 for the
// FT-857's VFO, 0x54 for the FT-817's at 0x55), so that the same reads are shared.
std::uint16_t eeprom_read_address(std::uint16_t address);
// The bit, from the two bytes a read at eeprom_read_address(bit.address) answered.
bool eeprom_bit_set(const EepromBit& bit, const std::array<std::uint8_t, 2>& answer);

// How long the radio needs after a command that sets something before it takes the next: the
// model's settle times, and 200 ms after the wake-up bytes before the power-on frame.
int settle_ms(RadioModel model, std::uint8_t opcode);

// The byte's top three bits for the mode in the model's numbering, the rest zero. An RTTY the
// model lacks becomes the one it has (the FT-817 has one RTTY, the FT-857 a lower and an upper).
std::uint8_t encode_digital_mode(RadioModel model, DigitalMode mode);
// What DIG means, from the two bytes a read at eeprom_read_address(model's digitalMode) answered;
// none for a number the model does not have.
std::optional<DigitalMode> decode_digital_mode(RadioModel model,
                                               const std::array<std::uint8_t, 2>& answer);
// "USER-U", as the radio's menu shows it.
std::string_view digital_mode_name(DigitalMode mode);

}  // namespace catdeck
