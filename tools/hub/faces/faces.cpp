#include "tools/hub/faces/faces.hpp"

#include "tools/hub/flrig/flrig.hpp"
#include "tools/hub/rigctl/rigctl.hpp"
#include "tools/hub/web/web.hpp"

namespace catdeck::hub {

std::unique_ptr<Session> make_rigctl_session(const FaceContext& context) {
  return std::make_unique<RigctlSession>(context.client, context.model);
}

std::unique_ptr<Session> make_flrig_session(const FaceContext& context) {
  return std::make_unique<FlrigSession>(context.model, context.listenHost);
}

std::unique_ptr<Session> make_web_session(const FaceContext& context) {
  return std::make_unique<WebSession>(context.model, context.listenHost, context.web);
}

}  // namespace catdeck::hub
