#include "protocol/cat_vocabulary.hpp"

#include <algorithm>
#include <cstdlib>

namespace catdeck {

std::string_view radio_mode_name(std::uint8_t code) {
  for (const ModeInfo& mode : kModes)
    if (mode.code == code) return mode.name;
  return {};
}

bool is_ctcss_tone(std::uint32_t tenths) {
  return std::binary_search(kCtcssTones.begin(), kCtcssTones.end(), tenths);
}

bool is_dcs_code(std::uint32_t code) {
  return std::binary_search(kDcsCodes.begin(), kDcsCodes.end(), code);
}

const RigCommandInfo& rig_command_info(RigCommand command) {
  const auto index = static_cast<std::size_t>(command);
  if (index >= kRigCommands.size()) std::abort();  // unreachable from a value of the enum
  return kRigCommands[index];
}

}  // namespace catdeck
