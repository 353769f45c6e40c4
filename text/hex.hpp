#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace catdeck {

// "0x8F": an opcode or a parameter byte named in a message.
std::string hex_byte(std::uint8_t value);

// "01 00 00 00 07": bytes as they went over the line.
std::string format_bytes(const std::uint8_t* bytes, std::size_t size);

}  // namespace catdeck
