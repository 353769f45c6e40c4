// The hub fed arbitrary requests from network clients and virtual ports, arbitrary radio answers
// at arbitrary times, clients and the radio's port coming and going: it must never crash, only
// whole frames may go to the radio, and every write to a network client must be whole lines.

#include "tools/hub/hub.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace catdeck::hub;
  if (size < 1) return 0;
  HubConfig config;
  config.model = catdeck::kModels[data[0] % catdeck::kModels.size()].model;
  Hub hub(config);
  ++data;
  --size;

  // Two network clients and one virtual port; what each action sends is the bytes after it,
  // as many as its low bits say.
  ClientId clients[3] = {hub.connect(ClientKind::Net, "a"), hub.connect(ClientKind::Net, "b"),
                         hub.connect(ClientKind::Cat, "c")};
  std::vector<ClientId> net = {clients[0], clients[1]};
  Millis now = 0;
  bool present = true;
  std::size_t sentToRadio = 0;
  while (size > 0) {
    const std::uint8_t action = data[0];
    ++data;
    --size;
    const std::size_t length = std::min<std::size_t>(action >> 3, size);
    switch (action & 0x07) {
      case 0:
      case 1:
      case 2:
        hub.fromClient(clients[action & 0x03], data, length, now);
        break;
      case 3:
        hub.fromRadio(data, length, now);
        break;
      case 4:
        now += static_cast<Millis>(length) * 40;  // up to 1.2 s
        hub.tick(now);
        break;
      case 5: {
        const int which = (action >> 3) & 1;
        hub.disconnect(clients[which], now);
        clients[which] = hub.connect(ClientKind::Net, which ? "b" : "a");
        net.push_back(clients[which]);
        break;
      }
      case 6:
        if (present)
          hub.radioLost("gone", now);
        else
          hub.radioBack(now);
        present = !present;
        break;
      default:
        if (const auto next = hub.nextDeadline()) {
          now = std::max(now, *next);
          hub.tick(now);
        }
        break;
    }
    if ((action & 0x07) <= 3) {
      data += length;
      size -= length;
    }
    for (const Write& write : hub.takeWrites()) {
      if (write.to == kRadio) {
        sentToRadio += write.bytes.size();
        check(sentToRadio % catdeck::CatFrame::size == 0);
      } else if (std::find(net.begin(), net.end(), write.to) != net.end()) {
        check(!write.bytes.empty() && write.bytes.back() == '\n');
      }
    }
    hub.takeClosing();
    hub.takeReports();
  }
  return 0;
}
