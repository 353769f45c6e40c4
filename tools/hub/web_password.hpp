#pragma once

// catdeck-hub --set-web-password: the web face's password read twice from the terminal without
// echo, and its salted hash written to the settings file.

#include <string>

namespace catdeck::hub {

// Reads the password from the controlling terminal (refused when there is none: a password
// piped in would sit in a shell's history or a script), twice, without echo; refuses an empty
// one and two that differ; writes its hash as the web-password-hash line of the settings file
// at `path`, its other lines kept, the file private to its owner. Prints where it wrote, or why
// not. Returns the program's exit status.
int set_web_password(const std::string& path);

}  // namespace catdeck::hub
