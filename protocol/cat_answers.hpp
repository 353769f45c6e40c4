#pragma once

// What the radio answers to the read commands: the virtual radio encodes, the hub and the window
// decode what they read. Also the EEPROM addresses clients read for state the read commands do not
// carry.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace catdeck {

enum class RadioModel { Ft857, Ft817 };

struct ModelInfo {
  RadioModel model;
  std::string_view number;  // as the command lines take it: "857" (also the FT-897's CAT)
  std::string_view name;    // for people: "FT-857"
};
inline constexpr std::array<ModelInfo, 2> kModels = {{
    {RadioModel::Ft857, "857", "FT-857"},
    {RadioModel::Ft817, "817", "FT-817"},
}};
const ModelInfo& model_info(RadioModel model);
// The model of a number in kModels; none for any other text.
std::optional<RadioModel> parse_model(std::string_view number);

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
// (high nibble) and ALC (low nibble); not keyed, one byte. This is the layout the reference rig
// library reads; a summary that puts ALC beside power in the first byte disagrees with it.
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

// EEPROM bytes clients read with 0xBB (which answers the byte at the address and the next).
struct EepromBit {
  std::uint16_t address;
  std::uint8_t mask;
};
// The current VFO: FT-857/897 0x68 (0x80 = A, 0x81 = B: bit 0); FT-817 0x55 bit 0.
EepromBit eeprom_vfo(RadioModel model);
// Split while receiving: FT-857 0x8D bit 7, FT-817 0x7A bit 7.
EepromBit eeprom_split(RadioModel model);
// The digital sub-mode byte (USER-U, USER-L, ...): FT-857 0x78, FT-817 0x65.
std::uint16_t eeprom_digital_mode(RadioModel model);
// Where clients read a byte: at the even address, which answers it and the next (0x68 for the
// FT-857's VFO, 0x54 for the FT-817's at 0x55), so that the same reads are shared.
std::uint16_t eeprom_read_address(std::uint16_t address);
// The bit, from the two bytes a read at eeprom_read_address(bit.address) answered.
bool eeprom_bit_set(const EepromBit& bit, const std::array<std::uint8_t, 2>& answer);

// How long the radio needs after a command that sets something before it takes the next: about
// 60 ms; the FT-817 50 ms after a frequency and 100 ms after a VFO toggle, the FT-857 200 ms
// after PTT off.
int settle_ms(RadioModel model, std::uint8_t opcode);

// What DIG means on the radio's display, from the top three bits of that byte. The models number
// them differently: FT-857 0 RTTY-L, 1 RTTY-U, 2 PSK31-L, 3 PSK31-U, 4 USER-L, 5 USER-U; FT-817
// 0 RTTY, 1 PSK31-L, 2 PSK31-U, 3 USER-L, 4 USER-U.
enum class DigitalMode { Rtty, RttyLower, RttyUpper, PskLower, PskUpper, UserLower, UserUpper };
// The byte's top three bits for the mode, the rest zero. An RTTY the model lacks becomes the one
// it has (the FT-817 has one RTTY, the FT-857 a lower and an upper).
std::uint8_t encode_digital_mode(RadioModel model, DigitalMode mode);
// "USER-U", as the radio's menu shows it.
std::string_view digital_mode_name(DigitalMode mode);

}  // namespace catdeck
