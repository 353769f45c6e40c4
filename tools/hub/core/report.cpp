#include "tools/hub/core/report.hpp"

#include "text/json.hpp"

namespace catdeck::hub {

std::string format_report(const Report& report, bool json) {
  if (!json) return report.text;
  JsonObject out;
  out.text("event", report.event);
  if (!report.client.empty()) out.text("client", report.client);
  return out.text("text", report.text).str();
}

}  // namespace catdeck::hub
