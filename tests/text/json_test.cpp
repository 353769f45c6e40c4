#include "text/json.hpp"
#include "text/hex.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace catdeck {
namespace {

TEST(Json, EscapesWhatJsonRequires) {
  EXPECT_EQ(json_string("/tmp/a \"b\"\\c\n\x01\t\r"), "\"/tmp/a \\\"b\\\"\\\\c\\n\\u0001\\t\\r\"");
  EXPECT_EQ(json_string("\xC3\xA9"), "\"\xC3\xA9\"");  // UTF-8 passes as it is
}

TEST(Json, ObjectKeepsTheOrderOfItsMembers) {
  EXPECT_EQ(JsonObject().str(), "{}");
  EXPECT_EQ(JsonObject()
                .text("event", "port")
                .number("baud", -4800)
                .flag("ack", false)
                .raw("state", JsonObject().text("k\"", "v").str())
                .str(),
            "{\"event\":\"port\",\"baud\":-4800,\"ack\":false,\"state\":{\"k\\\"\":\"v\"}}");
}

TEST(Hex, BytesAndOneByte) {
  const std::uint8_t frame[] = {0x01, 0x00, 0xAB, 0xFF};
  EXPECT_EQ(format_bytes(frame, sizeof frame), "01 00 AB FF");
  EXPECT_EQ(format_bytes(frame, 0), "");
  EXPECT_EQ(hex_byte(0x8F), "0x8F");
}

}  // namespace
}  // namespace catdeck
