#include "ui/display.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace catdeck {
namespace {

TEST(DisplayAvailable, NeedsADisplayForTheDesktopPlatforms) {
  struct Case {
    const char* platform;
    const char* display;
    const char* wayland;
    bool available;
  } cases[] = {
      {nullptr, nullptr, nullptr, false},
      {nullptr, ":0", nullptr, true},
      {nullptr, nullptr, "wayland-0", true},
      {"xcb", nullptr, "wayland-0", false},
      {"xcb", ":1", nullptr, true},
      {"wayland", ":1", nullptr, false},
      {"offscreen", nullptr, nullptr, true},
      {nullptr, "", "", false},
      {"wayland;xcb", ":0", nullptr, true},
      {"wayland;xcb", nullptr, "wayland-0", true},
      {"wayland;xcb", nullptr, nullptr, false},
      {"xcb:nomitshm", ":0", nullptr, true},
      {";", ":0", nullptr, true},
      {"wayland-egl;offscreen", nullptr, nullptr, true},
  };
  auto set = [](const char* name, const char* value) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.platform ? c.platform : "-") + " " + (c.display ? c.display : "-") +
                 " " + (c.wayland ? c.wayland : "-"));
    set("QT_QPA_PLATFORM", c.platform);
    set("DISPLAY", c.display);
    set("WAYLAND_DISPLAY", c.wayland);
    std::string reason;
    EXPECT_EQ(displayAvailable(&reason), c.available);
    EXPECT_EQ(reason.empty(), c.available);
  }
}

}  // namespace
}  // namespace catdeck
