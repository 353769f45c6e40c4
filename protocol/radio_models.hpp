#pragma once

// The radio models, one row each: every fact that differs between them is in its row, and
// whatever depends on the model (the answers the virtual radio gives, the reads of the hub and
// the readout, the hub's capabilities, the programs' --model and the window's Model menu) reads
// it from there. The facts are those of the public CAT references: Hamlib's drivers and flrig's.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace catdeck {

enum class RadioModel { Ft857, Ft897, Ft817, Ft818 };

// A bit of the radio's EEPROM, which clients read with 0xBB (the byte at the address and the
// next).
struct EepromBit {
  std::uint16_t address;
  std::uint8_t mask;
};

// What DIG means on the radio's display, kept in the top three bits of an EEPROM byte that no
// CAT set command writes; each model numbers them in its own order.
enum class DigitalMode { Rtty, RttyLower, RttyUpper, PskLower, PskUpper, UserLower, UserUpper };

// The tone squelch, as the CTCSS/DCS mode frame sets it: what the radio sends with its signal
// (encoder) and what opens its squelch (decoder). Not every model takes every one.
enum class ToneMode {
  Off,
  CtcssEncoder,
  Ctcss,  // CTCSS encoder and decoder
  CtcssDecoder,
  Dcs,  // DCS encoder and decoder
  DcsEncoder,
  DcsDecoder,
};

// Frequencies from `lowHz` to `highHz`, both included (as Hamlib's range lists give them).
struct FrequencyRange {
  std::uint64_t lowHz;
  std::uint64_t highHz;
  constexpr bool holds(std::uint64_t hz) const { return hz >= lowHz && hz <= highHz; }
  constexpr bool operator==(const FrequencyRange&) const = default;
};

struct ReceiveRange {
  FrequencyRange range;
  bool wideFmOnly;  // the broadcast band, heard in WFM only
};

// The bands the full power is given for: HF and 6 m, 2 m, 70 cm.
enum class PowerBand { Hf, Vhf, Uhf };

// The ITU regions whose amateur bands Hamlib gives for these models: 1 (Europe, Africa, northern
// Asia) and 2 (the Americas).
enum class ItuRegion { One, Two };

// A band the radio transmits on: its edges in each region (Hamlib's tx_range_list1 and
// tx_range_list2) and the power it has there.
struct TransmitBand {
  FrequencyRange region1;
  FrequencyRange region2;
  PowerBand power;
  constexpr const FrequencyRange& in(ItuRegion region) const {
    return region == ItuRegion::One ? region1 : region2;
  }
  constexpr bool operator==(const TransmitBand&) const = default;
};

// Full output by band in mW; AM carries a quarter of it.
struct PowerScale {
  std::uint32_t hfMw;
  std::uint32_t vhfMw;
  std::uint32_t uhfMw;
  constexpr std::uint32_t mw(PowerBand band) const {
    return band == PowerBand::Hf ? hfMw : band == PowerBand::Vhf ? vhfMw : uhfMw;
  }
};

// How long the radio may take to answer a read, counted from when its frame has left: an answer
// not come by then is taken for none. The same for every model.
inline constexpr int kAnswerLimitMs = 300;

// How long the radio needs after a command that sets something before it takes the next.
struct SettleTimes {
  int commandMs;         // any command
  int afterPttOffMs;     // coming out of transmit
  int afterVfoToggleMs;  // before its EEPROM shows the other VFO
};

struct ModelInfo {
  RadioModel model;
  std::string_view number;     // as the command lines and the settings take it: "857"
  std::string_view name;       // for people: "FT-857"
  int hamlibModel;             // Hamlib's number for the model: `rigctl -m 1022`
  std::string_view flrigName;  // flrig's name for its driver, which flrig's clients are told
  std::span<const ReceiveRange> receive;
  std::span<const TransmitBand> transmit;  // the amateur bands, in ITU regions 1 and 2
  PowerScale power;
  EepromBit vfo;              // the current VFO: the bit is set on B
  std::uint8_t vfoByteRest;   // the rest of that byte as it reads
  EepromBit split;            // split, while receiving (the transmit status has it while keyed)
  std::uint16_t digitalMode;  // the byte whose top three bits say what DIG is
  std::span<const DigitalMode> digitalModes;  // in the order of their numbers there
  std::span<const ToneMode> toneModes;        // the tone squelch modes it takes
  SettleTimes settle;
};

// The four models hear the same.
inline constexpr std::array<ReceiveRange, 4> kReceiveRanges = {{
    {{100'000, 56'000'000}, false},
    {{76'000'000, 108'000'000}, true},
    {{118'000'000, 164'000'000}, false},
    {{420'000'000, 470'000'000}, false},
}};

// The bands with their edges in region 1, then in region 2, as Hamlib's FT-857, FT-897 and
// FT-817 drivers give them (from its band plan). Its FT-857 and FT-897 drivers leave 6 m out of
// region 2, where those radios transmit on it as the FT-817 does; here it is in both.
inline constexpr std::array<TransmitBand, 12> kTransmitBands = {{
    {{1'810'000, 2'000'000}, {1'800'000, 2'000'000}, PowerBand::Hf},
    {{3'500'000, 3'800'000}, {3'500'000, 4'000'000}, PowerBand::Hf},
    {{7'000'000, 7'200'000}, {7'000'000, 7'300'000}, PowerBand::Hf},
    {{10'100'000, 10'150'000}, {10'100'000, 10'150'000}, PowerBand::Hf},
    {{14'000'000, 14'350'000}, {14'000'000, 14'350'000}, PowerBand::Hf},
    {{18'068'000, 18'168'000}, {18'068'000, 18'168'000}, PowerBand::Hf},
    {{21'000'000, 21'450'000}, {21'000'000, 21'450'000}, PowerBand::Hf},
    {{24'890'000, 24'990'000}, {24'890'000, 24'990'000}, PowerBand::Hf},
    {{28'000'000, 29'700'000}, {28'000'000, 29'700'000}, PowerBand::Hf},
    {{50'000'000, 54'000'000}, {50'000'000, 54'000'000}, PowerBand::Hf},
    {{144'000'000, 146'000'000}, {144'000'000, 148'000'000}, PowerBand::Vhf},
    {{430'000'000, 440'000'000}, {430'000'000, 450'000'000}, PowerBand::Uhf},
}};
// 60 m, the same in both regions.
inline constexpr TransmitBand k60mBand = {
    {5'351'500, 5'366'500}, {5'351'500, 5'366'500}, PowerBand::Hf};

// `bands` with `band` among them, in the order of their region 1 edges.
template <std::size_t N>
constexpr std::array<TransmitBand, N + 1> with_band(const std::array<TransmitBand, N>& bands,
                                                    const TransmitBand& band) {
  std::array<TransmitBand, N + 1> out{};
  std::size_t i = 0;
  for (; i < N && bands[i].region1.lowHz < band.region1.lowHz; ++i) out[i] = bands[i];
  out[i] = band;
  for (; i < N; ++i) out[i + 1] = bands[i];
  return out;
}
// The FT-818 transmits on 60 m too.
inline constexpr auto kTransmitBandsWith60m = with_band(kTransmitBands, k60mBand);

// The digital sub-modes in the order of each family's numbering: FT-857/897 0 RTTY-L, 1 RTTY-U,
// 2 PSK31-L, 3 PSK31-U, 4 USER-L, 5 USER-U; FT-817/818 0 RTTY, 1 PSK31-L, 2 PSK31-U, 3 USER-L,
// 4 USER-U.
inline constexpr std::array<DigitalMode, 6> kFt857DigitalModes = {
    DigitalMode::RttyLower, DigitalMode::RttyUpper, DigitalMode::PskLower,
    DigitalMode::PskUpper,  DigitalMode::UserLower, DigitalMode::UserUpper};
inline constexpr std::array<DigitalMode, 5> kFt817DigitalModes = {
    DigitalMode::Rtty, DigitalMode::PskLower, DigitalMode::PskUpper, DigitalMode::UserLower,
    DigitalMode::UserUpper};

// The FT-857 and FT-897 take every tone squelch mode; the FT-817 and FT-818 have no decoder
// without the encoder, and no DCS encoder alone.
inline constexpr std::array<ToneMode, 7> kFt857ToneModes = {
    ToneMode::Off, ToneMode::CtcssEncoder, ToneMode::Ctcss,     ToneMode::CtcssDecoder,
    ToneMode::Dcs, ToneMode::DcsEncoder,   ToneMode::DcsDecoder};
inline constexpr std::array<ToneMode, 4> kFt817ToneModes = {ToneMode::Off, ToneMode::CtcssEncoder,
                                                            ToneMode::Ctcss, ToneMode::Dcs};

// The FT-857's row and the FT-817's. The FT-897 speaks the FT-857's CAT and keeps the same
// EEPROM map, the FT-818 the FT-817's: their rows are these with their own names and numbers.
inline constexpr ModelInfo kFt857Row = {.model = RadioModel::Ft857,
                                        .number = "857",
                                        .name = "FT-857",
                                        .hamlibModel = 1022,
                                        .flrigName = "FT-857D",
                                        .receive = kReceiveRanges,
                                        .transmit = kTransmitBands,
                                        .power = {100'000, 50'000, 20'000},
                                        .vfo = {0x0068, 0x01},
                                        .vfoByteRest = 0x80,  // 0x80 on A, 0x81 on B
                                        .split = {0x008D, 0x80},
                                        .digitalMode = 0x0078,
                                        .digitalModes = kFt857DigitalModes,
                                        .toneModes = kFt857ToneModes,
                                        .settle = {60, 200, 60}};
// 50 ms after a frequency, which the 60 ms per command cover.
inline constexpr ModelInfo kFt817Row = {.model = RadioModel::Ft817,
                                        .number = "817",
                                        .name = "FT-817",
                                        .hamlibModel = 1020,
                                        .flrigName = "FT-817",
                                        .receive = kReceiveRanges,
                                        .transmit = kTransmitBands,
                                        .power = {5'000, 5'000, 5'000},
                                        .vfo = {0x0055, 0x01},
                                        .vfoByteRest = 0x00,
                                        .split = {0x007A, 0x80},
                                        .digitalMode = 0x0065,
                                        .digitalModes = kFt817DigitalModes,
                                        .toneModes = kFt817ToneModes,
                                        .settle = {60, 60, 100}};

// A model that speaks its sibling's CAT: the sibling's row under its own name and numbers.
constexpr ModelInfo sibling(ModelInfo row, RadioModel model, std::string_view number,
                            std::string_view name, int hamlibModel, std::string_view flrigName) {
  row.model = model;
  row.number = number;
  row.name = name;
  row.hamlibModel = hamlibModel;
  row.flrigName = flrigName;
  return row;
}

constexpr ModelInfo ft818_row() {
  ModelInfo row = sibling(kFt817Row, RadioModel::Ft818, "818", "FT-818", 1041, "FT-818ND");
  row.transmit = kTransmitBandsWith60m;
  return row;
}

// One row per value of RadioModel, in its order. Hamlib's FT-897 driver waits nothing after PTT
// off; the FT-857's 200 ms is kept, since waiting longer costs nothing but the wait.
inline constexpr std::array<ModelInfo, 4> kModels = {{
    kFt857Row,
    sibling(kFt857Row, RadioModel::Ft897, "897", "FT-897", 1023, "FT-897D"),
    kFt817Row,
    ft818_row(),
}};

// True for every value of RadioModel; the switch names each one, and the build fails
// (-Wswitch) on a value it leaves out.
constexpr bool is_radio_model(RadioModel model) {
  switch (model) {
    case RadioModel::Ft857:
    case RadioModel::Ft897:
    case RadioModel::Ft817:
    case RadioModel::Ft818:
      return true;
  }
  return false;
}
constexpr bool models_in_order() {
  for (std::size_t i = 0; i < kModels.size(); ++i)
    if (kModels[i].model != static_cast<RadioModel>(i)) return false;
  return true;
}
static_assert(models_in_order(), "kModels must follow the order of RadioModel");
static_assert(!is_radio_model(static_cast<RadioModel>(kModels.size())),
              "every value of RadioModel needs its row in kModels");

constexpr const ModelInfo& model_info(RadioModel model) {
  return kModels[static_cast<std::size_t>(model)];
}
// Whether the model takes the tone squelch mode.
constexpr bool takes_tone_mode(RadioModel model, ToneMode mode) {
  const auto& modes = model_info(model).toneModes;
  return std::find(modes.begin(), modes.end(), mode) != modes.end();
}
// The model the programs take when none is named.
inline constexpr RadioModel kDefaultModel = RadioModel::Ft857;
// The longest time per command of the models: what a radio answering as every model at once
// (the sim, started plainly) takes.
constexpr int longest_command_ms() {
  int longest = 0;
  for (const ModelInfo& info : kModels) longest = std::max(longest, info.settle.commandMs);
  return longest;
}
// The model of a number in kModels; none for any other text.
std::optional<RadioModel> parse_model(std::string_view number);
// The models' numbers as a list: model_numbers(", ", " or ") is "857, 897, 817 or 818".
std::string model_numbers(std::string_view between, std::string_view beforeLast);
// Their names, the same way: "FT-857, FT-897, FT-817 or FT-818".
std::string model_names(std::string_view between, std::string_view beforeLast);

// Whether the model can be tuned to `hz` (it receives there), and whether it transmits there in
// the region: the ranges the hub's `\dump_state` gives.
bool can_tune(RadioModel model, std::uint64_t hz);
bool can_transmit(RadioModel model, std::uint64_t hz, ItuRegion region);

}  // namespace catdeck
