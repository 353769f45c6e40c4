#pragma once

// The hub's settings file on disk: read with care (it may name a device by mistake), and written
// whole and private when catdeck-hub --set-web-password changes a line of it.

#include <string>

namespace catdeck::hub {

// Reads the settings file into `text`; returns why it cannot be read, empty when it was. It is
// looked at before it is opened (opening a serial device named by mistake could key a radio),
// and again once open, in case it was replaced in between; a file that grew past the limit
// since is refused too.
std::string read_settings_file(const std::string& path, std::string& text);

// Replaces the file at `path` with `text` in one rename, readable and writable by its owner only
// (it may hold the web face's password hash); makes its folder (0700) when there is none.
// Returns why it could not, empty when it was written.
std::string write_settings_file(const std::string& path, const std::string& text);

}  // namespace catdeck::hub
