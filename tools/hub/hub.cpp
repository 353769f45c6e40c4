#include "tools/hub/hub.hpp"

#include "protocol/cat_vocabulary.hpp"
#include "text/hex.hpp"
#include "text/trace.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace catdeck::hub {
namespace {

std::uint64_t key(const CatFrame& frame) {
  std::uint64_t k = 0;
  for (const std::uint8_t b : frame.bytes) k = k << 8 | b;
  return k;
}

template <typename T>
bool erase(std::vector<T>& values, const T& value) {
  const auto it = std::find(values.begin(), values.end(), value);
  if (it == values.end()) return false;
  values.erase(it);
  return true;
}

}  // namespace

struct Hub::Exchange {
  CatFrame frame;
  AnswerSize size;
  ClientId origin = 0;        // 0: the hub itself
  std::vector<ClientId> cat;  // virtual ports that get the answer's bytes
  std::vector<ClientId> net;  // network clients whose operation waits for it
  bool holds = false;         // part of a sequence no other client's frame may enter
  Millis sentAt = 0;
  Millis deadline = 0;
  std::vector<std::uint8_t> answer;

  bool isRead() const { return size.most > 0; }
  bool unwanted() const { return cat.empty() && net.empty(); }
};

struct Hub::Client {
  ClientId id;
  ClientKind kind;
  std::string name;
  // A virtual CAT port: the frame being put together.
  std::vector<std::uint8_t> partial;
  Millis lastByteAt = 0;
  // A network client: the line being read, whole lines waiting (none: one too long), and the
  // request being carried out.
  std::string line;
  bool discarding = false;
  std::deque<std::optional<std::string>> lines;
  std::string rest;   // of the line being carried out: its requests not yet begun
  std::string reply;  // to the line's requests so far: the whole goes out in one write
  std::optional<Operation> operation;
  std::optional<bool> selectedB;  // the VFO it chose with `V` (true: B)
  bool vfoMode = false;
  Millis idleSince = 0;
  Millis waitingSince = 0;  // when its operation's frame was queued
  bool onRadio = false;     // its operation waits for an exchange
  bool closing = false;
  bool quit = false;  // it asked to go (`q`): it leaves the transmitter as it is
  bool cut = false;   // sent more than it may have waiting: the rest of its input is dropped
  bool gone = false;  // disconnected; kept only until the frames it wrote have gone out
  // The frames it wrote, in order, each waiting for its turn on the radio's line.
  std::deque<std::unique_ptr<Exchange>> queue;
};

Hub::Hub(HubConfig config) : config_(config) {}
Hub::~Hub() = default;

Hub::Client* Hub::find(ClientId id) {
  const auto it = clients_.find(id);
  return it == clients_.end() ? nullptr : it->second.get();
}

const Hub::Client* Hub::find(ClientId id) const {
  const auto it = clients_.find(id);
  return it == clients_.end() ? nullptr : it->second.get();
}

std::string Hub::nameOf(ClientId id) const {
  const Client* client = find(id);
  return client ? client->name : std::string();
}

void Hub::report(std::string event, ClientId client, std::string text) {
  reports_.push_back({std::move(event), nameOf(client), std::move(text)});
}

void Hub::write(ClientId to, std::vector<std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (!writes_.empty() && writes_.back().to == to)
    writes_.back().bytes.insert(writes_.back().bytes.end(), bytes.begin(), bytes.end());
  else
    writes_.push_back({to, std::move(bytes)});
}

std::vector<Write> Hub::takeWrites() { return std::exchange(writes_, {}); }
std::vector<ClientId> Hub::takeClosing() { return std::exchange(closing_, {}); }
std::vector<Report> Hub::takeReports() { return std::exchange(reports_, {}); }

ClientId Hub::connect(ClientKind kind, const std::string& name) {
  const ClientId id = nextId_++;
  auto client = std::make_unique<Client>();
  client->id = id;
  client->kind = kind;
  client->name = name;
  clients_[id] = std::move(client);
  report("client", id, "client " + name + " connected");
  return id;
}

void Hub::disconnect(ClientId id, Millis now) {
  Client* client = find(id);
  if (!client || client->gone) return;
  if (client->kind == ClientKind::Cat && !client->partial.empty())
    dropPartial(*client, "its port closed");
  report("client_gone", id, "client " + client->name + " gone");
  forget(id);
  client->gone = true;
  client->operation.reset();
  client->onRadio = false;
  client->lines.clear();
  if (holder_ == id) holder_.reset();
  if (awayBy_ == id) awayBy_.reset();
  leaveOnChosenVfo(*client);
  if (keyedBy_ == id) {
    keyedBy_ = 0;
    // Keying and then quitting cleanly asks to leave the transmitter on (a satellite program's
    // manual PTT does); only the TX limit still holds. Going away otherwise is a fault.
    if (client->quit)
      report("ptt_left", id, "PTT left on: " + client->name + " quit while transmitting");
    else
      releasePtt("ptt_released", "PTT released: " + client->name + " went away while transmitting",
                 now);
  }
  // What it wrote before it went still goes out, in its turns; then it is forgotten.
  if (client->queue.empty()) clients_.erase(id);
  startNext(now);
}

// Takes the client out of everything waiting: reads nobody else wants are dropped, and so are
// its set commands not yet sent when it was a network client (its request is over) or when they
// would key the transmitter for a client that is gone. A virtual port's other commands still go
// out: a sender may close its port right after writing them.
void Hub::forget(ClientId id) {
  Client* client = find(id);
  if (!client) return;
  auto leave = [id](Exchange& ex) {
    erase(ex.cat, id);
    erase(ex.net, id);
  };
  for (auto& [other, c] : clients_)
    for (auto& ex : c->queue) leave(*ex);
  if (current_) leave(*current_);
  if (retry_) leave(*retry_);

  const bool net = client->kind == ClientKind::Net;
  std::erase_if(client->queue, [&](const std::unique_ptr<Exchange>& ex) {
    return !ex->isRead() && (net || ex->frame.opcode() == kOpPttOn);
  });
  dropUnwanted();
}

void Hub::dropUnwanted() {
  for (auto& [id, client] : clients_)
    std::erase_if(client->queue, [](const std::unique_ptr<Exchange>& ex) {
      return ex->isRead() && ex->unwanted();
    });
}

void Hub::fromClient(ClientId id, const std::uint8_t* data, std::size_t size, Millis now) {
  Client* client = find(id);
  if (!client || client->closing || client->gone || client->cut) return;
  if (client->kind == ClientKind::Cat)
    catBytes(*client, data, size, now);
  else
    netBytes(*client, data, size, now);
  startNext(now);
}

void Hub::dropPartial(Client& client, const char* why) {
  report("partial_frame", client.id,
         "client " + client.name + ": partial frame of " + std::to_string(client.partial.size()) +
             (client.partial.size() == 1 ? " byte" : " bytes") + " dropped (" + why + ")");
  client.partial.clear();
}

void Hub::cutOff(Client& client, const std::string& what) {
  client.cut = true;
  client.partial.clear();
  client.line.clear();
  const bool net = client.kind == ClientKind::Net;
  report("cut_off", client.id,
         "client " + client.name + ": more than " + what + " waiting for the radio; cut off: " +
             (net ? "its connection is closed" : "its input is dropped until it closes the port"));
  if (net && !client.closing) {
    client.closing = true;
    closing_.push_back(client.id);
  }
}

void Hub::catBytes(Client& client, const std::uint8_t* data, std::size_t size, Millis now) {
  for (std::size_t i = 0; i < size; ++i) {
    if (!client.partial.empty() && now - client.lastByteAt > kFrameGapMs)
      dropPartial(client, "idle over 200 ms");
    client.partial.push_back(data[i]);
    client.lastByteAt = now;
    if (client.partial.size() < CatFrame::size) continue;

    CatFrame frame;
    std::copy(client.partial.begin(), client.partial.end(), frame.bytes.begin());
    client.partial.clear();
    // A CAT program asks one thing at a time: writing again, it has stopped waiting for what it
    // asked before (its own timeout ran out), and a late answer would be read as the next one.
    abandon(client.id);
    if (is_read(frame.opcode())) {
      if (auto answer = cached(client, frame, now)) {
        write(client.id, std::move(*answer));
        continue;
      }
    }
    if (client.queue.size() >= config_.maxQueuedFrames)
      return cutOff(client, std::to_string(config_.maxQueuedFrames) + " frames");
    submit(client, frame);
  }
}

void Hub::abandon(ClientId id) {
  for (auto& [other, client] : clients_)
    for (auto& ex : client->queue) erase(ex->cat, id);
  if (current_) erase(current_->cat, id);
  if (retry_) erase(retry_->cat, id);
  dropUnwanted();
}

void Hub::netBytes(Client& client, const std::uint8_t* data, std::size_t size, Millis now) {
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\n') {
      if (client.lines.size() >= config_.maxPendingLines)
        return cutOff(client, std::to_string(config_.maxPendingLines) + " requests");
      if (trace_on() && !client.discarding && !blank(client.line)) {
        std::string_view shown = client.line;
        while (!shown.empty() && (shown.back() == '\r' || shown.back() == ' '))
          shown.remove_suffix(1);
        trace(client.name + ": " + std::string(shown));
      }
      if (client.discarding)
        client.lines.push_back(std::nullopt);
      else
        client.lines.push_back(std::move(client.line));
      client.line.clear();
      client.discarding = false;
    } else if (!client.discarding) {
      client.line += c;
      if (client.line.size() > config_.maxLine) {
        report("bad_input", client.id,
               "client " + client.name + ": line over " + std::to_string(config_.maxLine) +
                   " bytes dropped");
        client.line.clear();
        client.discarding = true;
      }
    }
  }
  runLines(client, now);
}

void Hub::runLines(Client& client, Millis now) {
  while (!client.operation && !client.closing) {
    if (blank(client.rest)) {
      client.rest.clear();
      write(client.id, std::vector<std::uint8_t>(client.reply.begin(), client.reply.end()));
      client.reply.clear();
      if (client.lines.empty()) break;
      const std::optional<std::string> line = std::move(client.lines.front());
      client.lines.pop_front();
      if (line)
        client.rest = *line;
      else
        client.reply = "RPRT -" + std::to_string(kInvalidParameter) + "\n";
      continue;
    }
    std::string_view rest = client.rest;
    Request request = take_request(rest);
    client.rest.erase(0, client.rest.size() - rest.size());
    client.operation.emplace(std::move(request), factsFor(client));
    continueOperation(client, now);
  }
  client.idleSince = now;
}

void Hub::continueOperation(Client& client, Millis now) {
  Operation& op = *client.operation;
  while (!op.done()) {
    const CatFrame frame = *op.next();
    if (!portPresent_) {
      op.fail(kIoError);
      break;
    }
    if (is_read(frame.opcode())) {
      if (auto answer = cached(client, frame, now)) {
        op.answer(*answer);
        continue;
      }
    }
    submit(client, frame);
    client.onRadio = true;
    client.waitingSince = now;
    return;
  }
  finishOperation(client);
}

void Hub::finishOperation(Client& client) {
  client.reply += client.operation->reply();
  client.selectedB = client.operation->facts().selectedB;
  client.vfoMode = client.operation->facts().vfoMode;
  if (awayBy_ == client.id) awayBy_.reset();  // where the radio is now is where it stays
  if (client.operation->quits()) {
    write(client.id, std::vector<std::uint8_t>(client.reply.begin(), client.reply.end()));
    client.reply.clear();
    client.closing = true;
    client.quit = true;
    closing_.push_back(client.id);
  }
  client.operation.reset();
  client.onRadio = false;
  if (holder_ == client.id) holder_.reset();
}

std::optional<std::vector<std::uint8_t>> Hub::cached(const Client& asker, const CatFrame& frame,
                                                     Millis now) const {
  if (config_.cacheMs <= 0) return std::nullopt;
  const auto isSet = [](const std::unique_ptr<Exchange>& ex) { return !ex->isRead(); };
  // Another client's set commands not yet sent have not happened: the answer is still the
  // radio's now. The asker's own, and the hub's, come before its read.
  if (std::any_of(asker.queue.begin(), asker.queue.end(), isSet) ||
      std::any_of(own_.begin(), own_.end(), isSet))
    return std::nullopt;
  const auto it = cache_.find(key(frame));
  if (it == cache_.end() || now - it->second.first > config_.cacheMs) return std::nullopt;
  return it->second.second;
}

void Hub::invalidate(std::uint8_t setOpcode) {
  std::erase_if(cache_, [this, setOpcode](const auto& entry) {
    std::array<std::uint8_t, CatFrame::size> read{};
    for (std::size_t i = 0; i < read.size(); ++i)
      read[i] = static_cast<std::uint8_t>(entry.first >> (8 * (read.size() - 1 - i)));
    return set_may_change(config_.model, setOpcode, read);
  });
}

void Hub::submit(Client& client, const CatFrame& frame) {
  const bool net = client.kind == ClientKind::Net;
  const bool holds = net && client.operation && client.operation->holdsLine();
  auto wait = [&](Exchange& ex) { (net ? ex.net : ex.cat).push_back(client.id); };

  if (is_read(frame.opcode()) && !holds && client.queue.empty()) {
    // The same read on the line, or next in another client's turn, serves this asker too.
    if (current_ && current_->frame == frame) {
      wait(*current_);
      if (!net) write(client.id, current_->answer);  // what has already arrived
      return;
    }
    for (auto& [id, other] : clients_) {
      if (other->queue.empty()) continue;
      Exchange& next = *other->queue.front();
      if (next.frame == frame && !next.holds) return wait(next);
    }
  }
  auto ex = std::make_unique<Exchange>();
  ex->frame = frame;
  ex->size = answer_size(frame.opcode());
  ex->origin = client.id;
  ex->holds = holds;
  wait(*ex);
  client.queue.push_back(std::move(ex));
}

Hub::Client* Hub::nextInTurn() {
  if (holder_) {
    Client* holder = find(*holder_);
    if (holder && !holder->gone && holder->operation && holder->operation->holdsLine())
      return holder->queue.empty() ? nullptr : holder;  // nobody else's frame enters its sequence
    holder_.reset();
  }
  // Round robin: the first client after the one served last that has something waiting.
  auto it = clients_.upper_bound(lastTurn_);
  for (std::size_t n = 0; n < clients_.size(); ++n, ++it) {
    if (it == clients_.end()) it = clients_.begin();
    if (!it->second->queue.empty()) return it->second.get();
  }
  return nullptr;
}

void Hub::startNext(Millis now) {
  if (current_ || !portPresent_) return;
  if (quietUntil_) {
    if (now < *quietUntil_) return;
    quietUntil_.reset();
    silent_ = false;
    report("radio_back", 0, "radio answers again");
  }
  if (retry_ && retry_->unwanted()) retry_.reset();
  Client* turn = retry_ || !own_.empty() ? nullptr : nextInTurn();
  if (!retry_ && own_.empty() && !turn) return;
  if (turn && turn->operation && turn->queue.front()->frame.opcode() == kOpToggleVfo &&
      turn->operation->learnt(factsFor(*turn))) {
    // Another client's request learnt that VFO while this one waited to toggle there for it:
    // its toggle is not sent, and it is answered from what is known now.
    turn->queue.pop_front();
    turn->onRadio = false;
    continueOperation(*turn, now);
    runLines(*turn, now);
    return startNext(now);
  }
  if (stray_ > 0) {
    report("stray_bytes", 0,
           "radio sent " + std::to_string(stray_) + " bytes nobody asked for; dropped");
    stray_ = 0;
  }
  if (retry_) {
    current_ = std::move(retry_);
  } else {
    auto& from = turn ? turn->queue : own_;
    current_ = std::move(from.front());
    from.pop_front();
  }
  if (turn) {
    lastTurn_ = turn->id;
    if (current_->holds) holder_ = turn->id;
  }
  timeCurrent(now);
  const std::uint8_t opcode = current_->frame.opcode();
  write(kRadio, {current_->frame.bytes.begin(), current_->frame.bytes.end()});
  if (!current_->isRead()) invalidate(opcode);
  observeSent(*current_);
  auto by = [this] { return current_->origin == 0 ? "the hub" : nameOf(current_->origin); };
  if (opcode == kOpPttOn) {
    if (!keyedBy_) keyedAt_ = now;
    keyedBy_ = current_->origin;
  } else if (opcode == kOpPttOff) {
    keyedBy_.reset();
    releasing_ = false;
  } else if (opcode == kOpPowerOff) {
    poweredOff_ = true;
    report("power_off", current_->origin, "radio turned off by " + by());
  } else if (opcode == kOpPowerOn && poweredOff_) {
    poweredOff_ = false;
    report("power_on", current_->origin, "radio turned on by " + by());
  }
  if (turn && turn->gone && turn->queue.empty()) clients_.erase(turn->id);
}

void Hub::frameSent(Millis now) {
  if (current_ && current_->answer.empty()) timeCurrent(now);
}

void Hub::timeCurrent(Millis now) {
  current_->sentAt = now;
  current_->deadline =
      now + (current_->isRead() ? config_.timeoutMs
                                : Millis{settle_ms(config_.model, current_->frame.opcode())});
}

void Hub::fromRadio(const std::uint8_t* data, std::size_t size, Millis now) {
  if (!portPresent_ || size == 0) return;
  poweredOff_ = false;  // it answers: it is on
  if (silent_) {
    // After a silence it may answer, late, what it was asked while it seemed silent: none of
    // these bytes is taken for an answer, a read on the line goes out again, and the line
    // waits until the radio has been quiet for a moment.
    stray_ += size;
    quietUntil_ = now + config_.resyncQuietMs;
    if (current_ && current_->isRead()) {
      busyMs_ += now - current_->sentAt;
      current_->answer.clear();
      retry_ = std::move(current_);
    }
    return;
  }
  std::vector<std::uint8_t> arrived;  // for the current exchange's askers
  bool complete = false;
  for (std::size_t i = 0; i < size; ++i) {
    if (!current_ || complete) {
      ++stray_;
      continue;
    }
    Exchange& ex = *current_;
    if (ex.isRead() && ex.answer.size() < ex.size.most) {
      ex.answer.push_back(data[i]);
      arrived.push_back(data[i]);
      if (ex.answer.size() == ex.size.most)
        complete = true;
      else if (ex.answer.size() >= ex.size.least)
        ex.deadline = now + config_.txMeterGapMs;  // the TX meter: one byte, or two
    } else if (!ex.isRead() && ex.answer.empty()) {
      ex.answer.push_back(data[i]);  // the acknowledgement some radios send
      arrived.push_back(data[i]);
      complete = true;
    } else {
      ++stray_;
    }
  }
  if (current_)
    for (const ClientId id : current_->cat) write(id, arrived);
  if (complete) completeCurrent(0, now);
  startNext(now);
}

void Hub::completeCurrent(int failure, Millis now) {
  std::unique_ptr<Exchange> ex = std::move(current_);
  busyMs_ += now - ex->sentAt;
  const std::uint8_t opcode = ex->frame.opcode();
  if (!ex->isRead()) {
    invalidate(opcode);  // what was read while it took effect may be old
  } else if (failure == 0) {
    cache_[key(ex->frame)] = {now, ex->answer};
    observeAnswer(*ex);
    if (opcode == kOpReadTxStatus && !decode_tx_status(ex->answer[0]).transmitting && !releasing_)
      keyedBy_.reset();  // unkeyed at the radio, or it refused to transmit
  } else if (failure == kTimedOut && !silent_) {
    silent_ = true;
    report("radio_silent", 0,
           "radio silent: no answer to " + hex_byte(opcode) + " within " +
               std::to_string(config_.timeoutMs) + " ms");
  }
  deliver(*ex, failure, now);
}

void Hub::deliver(Exchange& ex, int failure, Millis now) {
  // The radio acknowledges no set command (the FT-857 never does): only what the hub knows
  // tells that one went to a radio that is off or not answering. Turning it off or on is the
  // exception: that is what those frames are for.
  const std::uint8_t opcode = ex.frame.opcode();
  const bool powerFrame = opcode == kOpPowerOff || opcode == kOpPowerOn || opcode == kWakeUpByte;
  if (failure == 0 && !ex.isRead() && ex.answer.empty() && (silent_ || poweredOff_) && !powerFrame)
    failure = kTimedOut;
  for (const ClientId id : ex.net) {
    Client* client = find(id);
    if (!client || !client->operation) continue;
    client->onRadio = false;
    client->operation->update(factsFor(*client));
    if (failure == 0)
      client->operation->answer(ex.answer);
    else
      client->operation->fail(failure);
    continueOperation(*client, now);
    runLines(*client, now);
  }
}

void Hub::releasePtt(const char* event, const std::string& why, Millis now) {
  report(event, 0, why);
  releasing_ = true;
  if (!portPresent_) return;  // sent when the port is back
  queuePttOff();
  startNext(now);
}

// The hub's own PTT off goes out next, ahead of everything waiting.
void Hub::queuePttOff() {
  auto ex = std::make_unique<Exchange>();
  ex->frame = command_frame(kOpPttOff);
  ex->size = answer_size(kOpPttOff);
  own_.push_front(std::move(ex));
}

void Hub::radioLost(const std::string& reason, Millis now) {
  if (!portPresent_) return;
  portPresent_ = false;
  report("port_lost", 0, "radio port lost: " + reason);
  std::vector<std::unique_ptr<Exchange>> dropped;
  if (current_) {
    busyMs_ += now - current_->sentAt;
    dropped.push_back(std::move(current_));
  }
  if (retry_) dropped.push_back(std::move(retry_));
  quietUntil_.reset();
  for (auto& ex : own_) dropped.push_back(std::move(ex));
  own_.clear();
  // A network request fails now and says so. What a virtual port wrote cannot be refused once
  // accepted: its frames wait in its queue and go out, in turns, when the port is back (a read
  // it no longer waits for is dropped as ever when it writes its next frame).
  for (auto it = clients_.begin(); it != clients_.end();) {
    Client& client = *it->second;
    if (client.kind == ClientKind::Net) {
      for (auto& ex : client.queue) dropped.push_back(std::move(ex));
      client.queue.clear();
    } else {
      for (auto& ex : client.queue) {
        if (ex->net.empty()) continue;
        auto waiters = std::make_unique<Exchange>();
        waiters->frame = ex->frame;
        waiters->size = ex->size;
        waiters->net = std::exchange(ex->net, {});
        dropped.push_back(std::move(waiters));
      }
    }
    it = client.gone && client.queue.empty() ? clients_.erase(it) : std::next(it);
  }
  dropUnwanted();
  holder_.reset();
  cache_.clear();
  vfos_ = {};  // another radio may come back, or this one changed meanwhile
  awayBy_.reset();
  for (auto& ex : dropped) deliver(*ex, kIoError, now);
}

void Hub::radioAwaited() {
  portPresent_ = false;
  awaited_ = true;
}

void Hub::radioBack(Millis now) {
  if (portPresent_) return;
  portPresent_ = true;
  silent_ = false;
  stray_ = 0;
  if (!std::exchange(awaited_, false)) report("port_back", 0, "radio port back");
  if (releasing_) queuePttOff();
  startNext(now);
}

bool Hub::waitsOnLine(ClientId id) const {
  return current_ &&
         std::find(current_->net.begin(), current_->net.end(), id) != current_->net.end();
}

void Hub::tick(Millis now) {
  if (current_ && now >= current_->deadline) {
    const bool answered = !current_->isRead() || current_->answer.size() >= current_->size.least;
    completeCurrent(answered ? 0 : kTimedOut, now);
  }
  for (auto& [id, client] : clients_) {
    // A network command that waited too long for its turn fails; once its frame is on the
    // line, the radio's own time limit counts.
    if (client->operation && client->onRadio && !waitsOnLine(id) &&
        now - client->waitingSince >= config_.turnWaitMs) {
      forget(id);
      client->operation->fail(kTimedOut);
      finishOperation(*client);
      runLines(*client, now);
    }
    if (client->selectedB && !client->operation && client->lines.empty() &&
        now - client->idleSince >= config_.burstEndMs)
      leaveOnChosenVfo(*client);
    if (!client->partial.empty() && now - client->lastByteAt > kFrameGapMs)
      dropPartial(*client, "idle over 200 ms");
  }
  if (keyedBy_ && !releasing_ && config_.txLimitMs > 0 && now - keyedAt_ >= config_.txLimitMs)
    releasePtt("tx_limit",
               "PTT released: keyed longer than " + std::to_string(config_.txLimitMs / 1000) + " s",
               now);
  startNext(now);
}

std::optional<Millis> Hub::nextDeadline() const {
  std::optional<Millis> next;
  auto consider = [&next](Millis t) {
    if (!next || t < *next) next = t;
  };
  if (current_) consider(current_->deadline);
  if (quietUntil_) consider(*quietUntil_);
  for (const auto& [id, client] : clients_) {
    if (client->operation && client->onRadio && !waitsOnLine(id))
      consider(client->waitingSince + config_.turnWaitMs);
    if (client->selectedB && !client->operation) consider(client->idleSince + config_.burstEndMs);
    if (!client->partial.empty()) consider(client->lastByteAt + kFrameGapMs + 1);
  }
  if (keyedBy_ && !releasing_ && config_.txLimitMs > 0) consider(keyedAt_ + config_.txLimitMs);
  return next;
}

HubFacts Hub::factsFor(const Client& client) const {
  HubFacts facts{config_.model, silent_ || poweredOff_, vfos_, client.selectedB, client.vfoMode};
  if (awayBy_ && facts.vfos.onB) facts.vfos.onB = !*facts.vfos.onB;
  return facts;
}

void Hub::observeSent(const Exchange& ex) {
  const CatFrame& frame = ex.frame;
  if (frame.opcode() == kOpPowerOff) {
    vfos_ = {};
    return;
  }
  if (!vfos_.onB) return;
  std::optional<FrequencyAnswer>& current = vfos_.known[*vfos_.onB];
  switch (frame.opcode()) {
    case kOpToggleVfo: {
      vfos_.onB = !*vfos_.onB;
      // A request's toggle away and its toggle back.
      const Client* client = find(ex.origin);
      if (awayBy_ == ex.origin)
        awayBy_.reset();
      else if (client && client->operation && client->operation->togglesBack() && !awayBy_)
        awayBy_ = ex.origin;
      break;
    }
    case kOpSetFrequency:
    case kOpSetMode:
      // The radio refuses these while transmitting: then what the VFO holds is not known.
      if (!current || keyedBy_) {
        current.reset();
      } else if (frame.opcode() == kOpSetFrequency) {
        std::copy(frame.bytes.begin(), frame.bytes.begin() + 4, current->begin());
      } else {
        (*current)[4] = frame.bytes[0];
      }
      break;
    default:
      break;
  }
}

void Hub::observeAnswer(const Exchange& ex) {
  const CatFrame& frame = ex.frame;
  const EepromBit vfo = eeprom_vfo(config_.model);
  if (frame.opcode() == kOpReadFrequency && ex.answer.size() == 5 && vfos_.onB) {
    FrequencyAnswer answer{};
    std::copy(ex.answer.begin(), ex.answer.end(), answer.begin());
    vfos_.known[*vfos_.onB] = answer;
  } else if (frame == eeprom_read_frame(eeprom_read_address(vfo.address)) &&
             ex.answer.size() == 2) {
    const bool onB = eeprom_bit_set(vfo, {ex.answer[0], ex.answer[1]});
    if (vfos_.onB && *vfos_.onB != onB) {
      // Switched at the panel: either VFO may have been tuned meanwhile.
      report("vfo_switched", 0, std::string("radio switched to VFO ") + (onB ? "B" : "A"));
      vfos_.known = {};
    }
    vfos_.onB = onB;
  }
}

void Hub::leaveOnChosenVfo(Client& client) {
  const std::optional<bool> chosen = std::exchange(client.selectedB, std::nullopt);
  const std::optional<bool> onB = factsFor(client).vfos.onB;
  if (!chosen || !onB || *chosen == *onB || !portPresent_) return;
  auto ex = std::make_unique<Exchange>();
  ex->frame = command_frame(kOpToggleVfo);
  ex->size = answer_size(kOpToggleVfo);
  own_.push_back(std::move(ex));
}

}  // namespace catdeck::hub
