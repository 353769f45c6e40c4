#include "protocol/cat_vocabulary.hpp"

#include <cstdlib>

namespace catdeck {

std::string_view radio_mode_name(std::uint8_t code) {
  for (const ModeInfo& mode : kModes)
    if (mode.code == code) return mode.name;
  return {};
}

const RigCommandInfo& rig_command_info(RigCommand command) {
  const auto index = static_cast<std::size_t>(command);
  if (index >= kRigCommands.size()) std::abort();  // unreachable from a value of the enum
  return kRigCommands[index];
}

}  // namespace catdeck
