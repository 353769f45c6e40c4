#include "protocol/radio_models.hpp"

namespace catdeck {

std::optional<RadioModel> parse_model(std::string_view number) {
  for (const ModelInfo& info : kModels)
    if (info.number == number) return info.model;
  return std::nullopt;
}

namespace {

// One field of every row, as a list.
std::string listed(std::string_view ModelInfo::*field, std::string_view between,
                   std::string_view beforeLast) {
  std::string out;
  for (std::size_t i = 0; i < kModels.size(); ++i) {
    if (i > 0) out += i + 1 == kModels.size() ? beforeLast : between;
    out += kModels[i].*field;
  }
  return out;
}

}  // namespace

std::string model_numbers(std::string_view between, std::string_view beforeLast) {
  return listed(&ModelInfo::number, between, beforeLast);
}

std::string model_names(std::string_view between, std::string_view beforeLast) {
  return listed(&ModelInfo::name, between, beforeLast);
}

bool can_tune(RadioModel model, std::uint64_t hz) {
  for (const ReceiveRange& r : model_info(model).receive)
    if (r.range.holds(hz)) return true;
  return false;
}

bool can_transmit(RadioModel model, std::uint64_t hz, ItuRegion region) {
  for (const TransmitBand& band : model_info(model).transmit)
    if (band.in(region).holds(hz)) return true;
  return false;
}

}  // namespace catdeck
