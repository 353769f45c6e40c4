#pragma once

#include <string>

namespace catdeck::hub {

// One line of the hub's output: a client coming or going, a fault, a recovery.
struct Report {
  std::string event;   // client, client_gone, radio_silent, radio_back, port_lost, port_back,
                       // ptt_released, ptt_left, tx_limit, partial_frame, bad_input, mixed_bytes,
                       // stray_bytes, power_off, power_on, vfo_switched, listening,
                       // face_left_out, remote, link, radio, waiting, open_failed, stats
  std::string client;  // the client's name, or empty
  std::string text;    // the line for people
  friend bool operator==(const Report&, const Report&) = default;
};

// The line as printed: the text, or with `json` one JSON object.
std::string format_report(const Report& report, bool json);

}  // namespace catdeck::hub
