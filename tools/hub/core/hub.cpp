#include "tools/hub/core/hub.hpp"

#include "protocol/cat_vocabulary.hpp"
#include "text/hex.hpp"
#include "text/trace.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace catdeck::hub {
namespace {

template <typename T>
bool erase(std::vector<T>& values, const T& value) {
  const auto it = std::find(values.begin(), values.end(), value);
  if (it == values.end()) return false;
  values.erase(it);
  return true;
}

}  // namespace

struct Hub::Client {
  ClientId id;
  std::string name;
  // A network client, whatever its face: its requests, not its frames, are what it waits for.
  bool net = false;
  bool network() const { return net; }
  // A virtual CAT port: the frame being put together, since when its port has been seen empty,
  // and whether its bytes wait for a gap before they make frames again.
  CatFramer framer;
  // A network client: its face (none once it is gone), whether it sent all it will, the request
  // being carried out, and what it chose.
  std::unique_ptr<Session> session;
  bool inputEnded = false;
  std::optional<RadioOperation> operation;
  ClientChoices choices;
  Millis idleSince = 0;
  Millis queuedSince = 0;  // when its operation's frame was queued
  bool onRadio = false;    // its operation waits for an exchange
  bool probing = false;    // its operation waits for a read that tells whether the radio is on
  bool closing = false;
  bool quit = false;      // it asked to go (`q`): it leaves the transmitter as it is
  bool gone = false;      // disconnected; kept only until the frames it wrote have gone out
  bool watching = false;  // in watchers_
  // The exchanges whose answers it waits for: the only ones it has to leave when it stops waiting.
  std::vector<ExchangePtr> awaited;
  // Its input read and not yet carried out, as last counted; when its last bytes were read; when
  // the head of the request it is sending began.
  Millis lastByteAt = 0;
  std::optional<Millis> headSince;
  // A virtual port held at its bound: the frames it may write all the same, one for each of its
  // frames that went out while it was held, so that its writer waits about one turn a frame.
  std::size_t credit = 0;
  std::optional<Millis> deadline;  // its entry in deadlines_
  bool touched = false;            // in touched_
  bool wanted = true;              // whether the hub wants its input, as last told
};

Hub::Hub(HubConfig config)
    : config_(config),
      line_({.model = config.model,
             .answerMs = config.timeoutMs,
             .txMeterGapMs = config.txMeterGapMs,
             .quietMs = config.resyncQuietMs,
             .exchangeMs = config.exchangeMs}),
      cache_(config.model, config.cacheMs, config.contendedCacheMs),
      vfos_(config.model),
      budget_(config.maxTotalPendingBytes),
      state_(config.model),
      ptt_(config.txLimitMs),
      readsAhead_(config.readAheadBurst) {}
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

ClientId Hub::connectPort(const std::string& name) { return connect(nullptr, name); }

ClientId Hub::connect(std::unique_ptr<Session> session, const std::string& name) {
  const ClientId id = nextId_++;
  auto client = std::make_unique<Client>();
  client->id = id;
  client->name = name;
  client->net = session != nullptr;
  client->session = std::move(session);
  Client& added = *client;
  clients_[id] = std::move(client);
  report("client", id, "client " + name + " connected");
  watchIfItAsks(added);
  return id;
}

void Hub::disconnect(ClientId id, Millis now, Departure how) {
  Client* client = find(id);
  if (!client || client->gone) return;
  if (!client->network()) dropped(*client, client->framer.close(), "its port closed");
  report("client_gone", id, "client " + client->name + " gone");
  dropRequests(id);
  client->gone = true;
  client->operation.reset();
  client->onRadio = false;
  client->probing = false;
  if (client->session && client->session->quit()) client->quit = true;
  if (how == Departure::Failed) client->quit = false;  // a crash asks for nothing
  client->session.reset();                             // its input is dropped
  if (client->watching) std::erase(watchers_, id);
  account(*client);
  touch(*client);
  scheduler_.endHold(id);
  vfos_.settled(id);
  leaveOnChosenVfo(*client);
  if (ptt_.gone(id)) {
    tellKeyed();
    // Keying and then quitting cleanly asks to leave the transmitter on (a satellite program's
    // manual PTT does); only the TX limit still holds. Going away otherwise is a fault.
    if (client->quit)
      report("ptt_left", id, "PTT left on: " + client->name + " quit while transmitting");
    else
      releasePtt("ptt_released",
                 "PTT released: " + client->name +
                     (how == Departure::Failed ? "'s connection failed" : " went away") +
                     " while transmitting",
                 now);
  }
  // What it wrote before it went still goes out, in its turns; then it is forgotten.
  forgetIfDone(id);
  startNext(now);
}

// Takes the client out of everything it waits for: reads nobody else wants are not sent, and
// neither are its set commands not yet sent when it was a network client (its request is over)
// or when they would key the transmitter for a client that is gone. A virtual port's other
// commands still go out: a sender may close its port right after writing them.
void Hub::dropRequests(ClientId id) {
  Client* client = find(id);
  if (!client) return;
  for (const ExchangePtr& ex : std::exchange(client->awaited, {})) stopAwaiting(id, *ex);
  const bool net = client->network();
  for (const ExchangePtr& ex : scheduler_.queued(id))
    if (!ex->isRead() && (net || ex->frame.opcode() == kOpPttOn)) scheduler_.drop(*ex);
}

void Hub::forgetClient(ClientId id) {
  if (Client* client = find(id)) {
    if (client->deadline) deadlines_.erase({*client->deadline, id});
    account(*client);
  }
  held_.erase(id);
  lineChanged_ = true;  // one client fewer shares the line
  scheduler_.remove(id);
  clients_.erase(id);
}

void Hub::forgetIfDone(ClientId id) {
  if (const Client* client = find(id); client && client->gone && scheduler_.framesToGo(id) == 0)
    forgetClient(id);
}

void Hub::stopAwaiting(ClientId id, Exchange& ex) {
  erase(ex.cat, id);
  erase(ex.net, id);
  if (!ex.isRead() || !ex.unwanted()) return;
  if (!ex.dead && ex.queued) {
    scheduler_.drop(ex);
    if (ex.origin != 0)
      goneWithLastReadDropped_.push_back(ex.origin);  // its last frame, for one gone
  } else if (ex.ahead) {
    scheduler_.dropAhead(ex);
    goneWithLastReadDropped_.push_back(ex.origin);
  }
}

void Hub::stopAwaitingAll(Client& client) {
  for (const ExchangePtr& ex : std::exchange(client.awaited, {})) stopAwaiting(client.id, *ex);
}

void Hub::fromClient(ClientId id, const std::uint8_t* data, std::size_t size, Millis now) {
  Client* client = find(id);
  if (!client || client->closing || client->gone) return;
  if (size > 0) client->lastByteAt = now;
  touch(*client);
  if (!client->network())
    catBytes(*client, data, size, now);
  else if (!client->inputEnded)
    netBytes(*client, data, size, now);
  shed(now);
  startNext(now);
}

void Hub::portEmpty(ClientId id, Millis now) {
  Client* client = find(id);
  if (!client || client->gone || client->network()) return;
  touch(*client);
  dropped(*client, client->framer.empty(now), "its port idle over 200 ms");
}

void Hub::resync(ClientId id, Millis now) {
  Client* client = find(id);
  if (!client || client->gone || client->network()) return;
  dropped(*client, client->framer.resync(), "bytes of two programs mixed");
  touch(*client);
  startNext(now);
}

void Hub::inputEnded(ClientId id, Millis now) {
  Client* client = find(id);
  if (!client || client->gone || !client->session || client->inputEnded) return;
  client->session->inputEnded();
  client->inputEnded = true;
  runSession(*client, now);
  startNext(now);
}

void Hub::wake(ClientId id, Millis now) {
  Client* client = find(id);
  if (!client || client->gone || client->closing || !client->session) return;
  runSession(*client, now);
  startNext(now);
}

bool Hub::wantsInput(ClientId id) const {
  const Client* client = find(id);
  if (!client || client->gone || client->closing) return true;  // read and dropped
  if (client->session) {
    if (client->inputEnded) return true;
    if (client->session->pendingBytes() >= config_.maxPendingBytes) return false;
    // A request waiting behind the one being carried out counts as one exchange.
    const std::size_t waiting = client->session->requestsWaiting();
    return waiting == 0 || static_cast<double>(waiting) * line_.exchangeMs() *
                                   static_cast<double>(std::max<std::size_t>(1, busyClients())) <
                               static_cast<double>(config_.queueMs);
  }
  return inputRoom(id) > 0;
}

std::size_t Hub::inputRoom(ClientId id) const {
  const Client* client = find(id);
  if (!client || client->gone || client->session) return kSliceBytes;
  if (client->framer.resyncing()) return kSliceBytes;  // dropped until a gap
  const std::size_t live = scheduler_.framesToGo(id);
  const std::size_t allowed = framesAllowed(id);
  // A frame begun is read to its end, so that a gap in it is one the hub saw; a writer held at
  // the bound writes a frame for each of its own that went out meanwhile.
  const std::size_t frames = live >= allowed ? client->credit : allowed - live;
  const std::size_t partial = client->framer.partial();
  if (frames == 0) return partial == 0 ? 0 : CatFrame::size - partial;
  return frames * CatFrame::size - partial;
}

std::size_t Hub::framesAllowed(ClientId id) const {
  // As many frames as go out within queueMs, each after a turn of every client with frames
  // waiting, itself included; one at least.
  const std::size_t live = scheduler_.framesToGo(id);
  const std::size_t busy = std::max<std::size_t>(1, busyClients() + (live == 0 ? 1 : 0));
  return std::max<std::size_t>(
      1, static_cast<std::size_t>(static_cast<double>(config_.queueMs) /
                                  (line_.exchangeMs() * static_cast<double>(busy))));
}

void Hub::notReading(ClientId id) {
  Client* client = find(id);
  if (!client) return;
  client->framer.notRead();  // its writers wait: no gap runs
  if (std::exchange(client->wanted, false)) held_.insert(id);
  touch(*client);
}

std::vector<std::pair<ClientId, bool>> Hub::takeInputChanges() {
  refresh();
  return std::exchange(inputChanges_, {});
}

void Hub::tell(unsigned changed) {
  if (changed == 0) return;
  for (const ClientId id : watchers_) {
    Client* client = find(id);
    if (!client || !client->session || client->closing) continue;
    client->session->radioChanged(state_.state(), changed);
    const std::string told = client->session->takeReply();
    write(id, std::vector<std::uint8_t>(told.begin(), told.end()));
  }
}

void Hub::tellKeyed() {
  if (!ptt_.keyed())
    tell(state_.keyedBy(""));
  else if (const Client* client = find(*ptt_.keyedBy()); client && !client->gone)
    tell(state_.keyedBy(client->name));
  else
    tell(state_.keyedBy("the hub"));
}

void Hub::touch(ClientId id) {
  if (Client* client = find(id)) touch(*client);
}

void Hub::touch(Client& client) {
  if (std::exchange(client.touched, true)) return;
  touched_.push_back(client.id);
}

void Hub::refresh() {
  auto look = [this](Client& client) {
    const bool wanted = wantsInput(client.id);
    if (wanted != client.wanted) {
      client.wanted = wanted;
      inputChanges_.emplace_back(client.id, wanted);
      if (wanted) {
        held_.erase(client.id);
      } else {
        held_.insert(client.id);
      }
    }
  };
  if (std::exchange(lineChanged_, false))
    for (const ClientId id : std::vector<ClientId>(held_.begin(), held_.end()))
      if (Client* client = find(id)) look(*client);
  for (const ClientId id : std::exchange(touched_, {})) {
    Client* client = find(id);
    if (!client) continue;
    client->touched = false;
    look(*client);
    const std::optional<Millis> deadline = deadlineOf(*client);
    if (deadline != client->deadline) {
      if (client->deadline) deadlines_.erase({*client->deadline, id});
      if (deadline) deadlines_.insert({*deadline, id});
      client->deadline = deadline;
    }
  }
}

void Hub::account(Client& client) {
  budget_.hold(client.id, client.session ? client.session->pendingBytes() : 0, client.lastByteAt);
}

void Hub::shed(Millis now) {
  if (!budget_.over()) return;
  for (const ClientId id : budget_.toEnd()) {
    Client* client = find(id);
    if (!client || !client->session || client->closing) continue;
    end(*client, Session::Ending::Overloaded,
        "the clients together hold more than " +
            std::to_string(config_.maxTotalPendingBytes / 1024) + " KiB of input; it held " +
            std::to_string(budget_.held(id)) + " bytes, the last " +
            std::to_string((now - client->lastByteAt) / 1000) + " s ago");
  }
}

void Hub::end(Client& client, Session::Ending why, const std::string& reason) {
  report("client_ended", client.id, "client " + client.name + " ended: " + reason);
  dropRequests(client.id);
  client.operation.reset();
  client.onRadio = false;
  client.probing = false;
  scheduler_.endHold(client.id);
  client.session->end(why);
  const std::string last = client.session->takeReply();
  write(client.id, std::vector<std::uint8_t>(last.begin(), last.end()));
  client.closing = true;
  closing_.push_back(client.id);
  account(client);
  touch(client);
}

void Hub::dropped(Client& client, std::size_t bytes, const char* why) {
  if (bytes == 0) return;
  report("partial_frame", client.id,
         "client " + client.name + ": partial frame of " + std::to_string(bytes) +
             (bytes == 1 ? " byte" : " bytes") + " dropped (" + why + ")");
}

void Hub::catBytes(Client& client, const std::uint8_t* data, std::size_t size, Millis now) {
  for (const CatFrame& frame : client.framer.take(data, size)) {
    if (client.credit > 0) --client.credit;
    // A CAT program asks one thing at a time: writing again, it has stopped waiting for what it
    // asked before (its own timeout ran out), and a late answer would be read as the next one.
    stopAwaitingAll(client);
    if (is_read(frame.opcode())) {
      if (auto answer = cached(client, frame, now)) {
        write(client.id, std::move(*answer));
        continue;
      }
    }
    submit(client, frame, now);
  }
}

void Hub::netBytes(Client& client, const std::uint8_t* data, std::size_t size, Millis now) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const std::string& refused : client.session->receive(bytes))
    report("bad_input", client.id, "client " + client.name + ": " + refused);
  runSession(client, now);
  watchIfItAsks(client);
}

void Hub::watchIfItAsks(Client& client) {
  if (client.watching || !client.session || client.closing || !client.session->watchesRadio())
    return;
  // Told everything known now, then each change.
  client.watching = true;
  watchers_.push_back(client.id);
  client.session->radioChanged(state_.state(), kChangedEverything);
  const std::string told = client.session->takeReply();
  write(client.id, std::vector<std::uint8_t>(told.begin(), told.end()));
}

void Hub::runSession(Client& client, Millis now) {
  Session& session = *client.session;
  while (!client.operation && !client.closing) {
    const std::optional<RadioRequest> request = session.next();
    const std::string reply = session.takeReply();
    write(client.id, std::vector<std::uint8_t>(reply.begin(), reply.end()));
    if (!request) {
      if (session.finished() && !client.gone) {
        // All it sent is done and answered, or it asked to go.
        client.closing = true;
        client.quit = session.quit();
        closing_.push_back(client.id);
      }
      break;
    }
    client.operation.emplace(*request, radioFacts(client.id, now), client.choices);
    continueOperation(client, now);
  }
  client.idleSince = now;
  if (client.session) {
    account(client);
    if (client.session->receiving() != Session::Receiving::Head)
      client.headSince.reset();
    else if (!client.headSince)
      client.headSince = now;
  }
  touch(client);
}

void Hub::continueOperation(Client& client, Millis now) {
  RadioOperation& op = *client.operation;
  while (!op.done()) {
    const CatFrame frame = *op.next();
    if (!portPresent_) {
      op.fail(Failure::PortGone);
      break;
    }
    if (is_read(frame.opcode())) {
      if (auto answer = cached(client, frame, now)) {
        op.answer(*answer);
        continue;
      }
    }
    client.onRadio = true;
    client.queuedSince = now;
    touch(client);
    if (!is_read(frame.opcode()) && radioSeemsOff() && !Exchange::goes_always(frame.opcode())) {
      // A set to a radio that seems silent or off is not sent: a read first tells whether it is
      // on again; if not, the set fails and nothing went out.
      client.probing = true;
      submit(client, command_frame(kOpReadTxStatus), now);
      return;
    }
    submit(client, frame, now);
    return;
  }
  finishOperation(client);
}

void Hub::finishOperation(Client& client) {
  client.session->complete(client.operation->outcome());
  client.choices = client.operation->choices();
  vfos_.settled(client.id);  // where the radio is now is where it stays
  client.operation.reset();
  client.onRadio = false;
  client.probing = false;
  scheduler_.endHold(client.id);
  touch(client);
}

std::optional<std::vector<std::uint8_t>> Hub::cached(const Client& asker, const CatFrame& frame,
                                                     Millis now) const {
  // Another client's set commands not yet sent have not happened: the answer is still the
  // radio's now. The asker's own, and the hub's, come before its read.
  if (scheduler_.setsAhead(asker.id)) return std::nullopt;
  const AnswerPart part = asker.operation ? asker.operation->partUsed() : AnswerPart::Whole;
  return cache_.find(frame, now, contended(), part);
}

void Hub::awaitAnswer(Client& client, const ExchangePtr& ex) {
  (client.network() ? ex->net : ex->cat).push_back(client.id);
  client.awaited.push_back(ex);
}

void Hub::submit(Client& client, const CatFrame& frame, Millis now) {
  const bool net = client.network();
  const bool holds = net && client.operation && client.operation->holdsLine();

  if (is_read(frame.opcode()) && !holds && scheduler_.framesToGo(client.id) == 0) {
    // The same read on the line, or next in another client's turn, serves this asker too.
    if (const ExchangePtr& current = line_.current();
        current && current->frame == frame && !current->holds) {
      awaitAnswer(client, current);
      if (!net) write(client.id, current->answer);  // what has already arrived
      return;
    }
    if (const ExchangePtr next = scheduler_.nextWith(frame)) return awaitAnswer(client, next);
  }
  auto ex = std::make_shared<Exchange>();
  ex->frame = frame;
  ex->size = answer_size(frame.opcode());
  ex->origin = client.id;
  ex->holds = holds;
  ex->queuedAt = now;
  awaitAnswer(client, ex);
  // PTT off goes next, ahead of every queue.
  if (frame.opcode() == kOpPttOff) {
    scheduler_.putPttOff(client.id, std::move(ex));
  } else if (is_read(frame.opcode()) && !holds && readGoesAhead(client, now)) {
    ex->ahead = true;
    readsAhead_ -= 1;
    scheduler_.putFirst(std::move(ex));
  } else {
    scheduler_.enqueue(client.id, std::move(ex));
  }
}

ReadCache::Tuning Hub::radioTunes(Millis now) const {
  if (!ptt_.mayTransmit())
    return cache_.receiving(now) ? ReadCache::Tuning::Taken : ReadCache::Tuning::Unknown;
  return cache_.transmitting(now) ? ReadCache::Tuning::Refused : ReadCache::Tuning::Unknown;
}

bool Hub::readGoesAhead(const Client& client, Millis now) {
  if (config_.readAheadSpacing <= 0 || scheduler_.framesToGo(client.id) > 0 || scheduler_.holder())
    return false;
  const double earned = static_cast<double>(now - std::exchange(readsAheadAt_, now)) /
                        (config_.readAheadSpacing * line_.exchangeMs());
  readsAhead_ = std::min<double>(config_.readAheadBurst, readsAhead_ + earned);
  return contended() && readsAhead_ >= 1;  // uncontended, it goes next anyway
}

bool Hub::contended() const { return line_.busy() || scheduler_.backlog() > 0; }

std::optional<ClientId> Hub::nextInTurn() {
  // A sequence holds the line while its request says so.
  if (const std::optional<ClientId> id = scheduler_.holder()) {
    const Client* holder = find(*id);
    if (!holder || holder->gone || !holder->operation || !holder->operation->holdsLine())
      scheduler_.endHold();
  }
  return scheduler_.nextInTurn();
}

std::size_t Hub::busyClients() const { return std::max(scheduler_.backlog(), busyLately_); }

void Hub::noteBusy(Millis now) {
  const std::size_t busy = scheduler_.backlog();
  if (busy >= busyLately_ || now - busyLatelyAt_ > config_.queueMs) {
    busyLately_ = busy;
    busyLatelyAt_ = now;
  }
}

void Hub::startNext(Millis now) {
  noteBusy(now);
  for (const ClientId id : std::exchange(goneWithLastReadDropped_, {})) forgetIfDone(id);
  if (line_.busy() || !portPresent_) return;
  const bool pttOffFirst = scheduler_.pttOffFirst();
  if (!pttOffFirst) {
    // After a silence, only a PTT off goes before the radio has been quiet for a moment.
    const RadioLine::Quiet quiet = line_.quiet(now);
    if (quiet == RadioLine::Quiet::Waiting) return;
    if (quiet == RadioLine::Quiet::Over) {
      tell(state_.silent(false));
      report("radio_back", 0, "radio answers again");
    }
  }
  const bool retry = line_.retryDue();
  const std::optional<ClientId> next =
      retry || !scheduler_.firstEmpty() ? std::nullopt : nextInTurn();
  Client* turn = next ? find(*next) : nullptr;
  if (!retry && scheduler_.firstEmpty() && !turn) {
    // Nothing else for the line: the hub's own read for the watching faces, when due.
    if (queueWatchRead(now)) startNext(now);
    return;
  }
  if (turn && turn->operation && scheduler_.front(turn->id)->frame.opcode() == kOpToggleVfo &&
      turn->operation->skipToggleIfKnown(radioFacts(turn->id, now))) {
    // Another client's request learnt that VFO while this one waited to toggle there for it:
    // its toggle is not sent, and it is answered from what is known now.
    scheduler_.withdraw(turn->id);
    turn->onRadio = false;
    continueOperation(*turn, now);
    runSession(*turn, now);
    return startNext(now);
  }
  if (const std::size_t stray = line_.takeStray(); stray > 0)
    report("stray_bytes", 0,
           "radio sent " + std::to_string(stray) + " bytes nobody asked for; dropped");
  ExchangePtr ex;
  if (!scheduler_.firstEmpty() && (pttOffFirst || !retry)) {
    ex = scheduler_.takeFirst();
    forgetIfDone(ex->origin);
  } else if (retry)
    ex = line_.takeRetry();
  else
    ex = scheduler_.takeTurn(turn->id);
  const std::uint8_t opcode = ex->frame.opcode();
  if (!ex->isRead() && !ex->always() && radioSeemsOff() && !ex->net.empty()) {
    // The radio went silent while this set waited: it is not sent, and its request fails.
    deliver(*ex, Failure::TimedOut, now);
    return startNext(now);
  }
  if (ex->origin != 0) longestWaitMs_ = std::max(longestWaitMs_, now - ex->queuedAt);
  lineChanged_ = true;
  if (Client* origin = find(ex->origin)) {
    // A port at its bound may write one more frame for this one; below it, the bound alone says.
    if (!origin->network())
      origin->credit =
          scheduler_.framesToGo(origin->id) >= framesAllowed(origin->id) ? origin->credit + 1 : 0;
    touch(*origin);
  }
  for (const ClientId id : ex->net) touch(id);
  line_.start(ex, now);
  write(kRadio, {ex->frame.bytes.begin(), ex->frame.bytes.end()});
  if (!ex->isRead()) cache_.sent(ex->frame, radioTunes(now), now);
  const Client* origin = find(ex->origin);
  vfos_.sent(ex->frame, ex->origin, origin && origin->operation && origin->operation->togglesBack(),
             ptt_.keyed(), now);
  // A frequency set is shown unless the hub keyed the radio over CAT (it refuses to tune while
  // transmitting); the next answer corrects it should the radio have been keyed at its mic.
  if (!ex->isRead()) tell(state_.sent(ex->frame, vfos_.radio().current, !ptt_.mayTransmit()));
  auto by = [this, &ex] { return ex->origin == 0 ? "the hub" : nameOf(ex->origin); };
  if (opcode == kOpPttOn) {
    ptt_.keyedOn(ex->origin, now);
    tellKeyed();
  } else if (opcode == kOpPttOff) {
    ptt_.keyedOff();
    tellKeyed();
  } else if (opcode == kOpPowerOff) {
    poweredOff_ = true;
    report("power_off", ex->origin, "radio turned off by " + by());
  } else if (opcode == kOpPowerOn && poweredOff_) {
    poweredOff_ = false;
    report("power_on", ex->origin, "radio turned on by " + by());
  }
  if (turn) forgetIfDone(turn->id);
}

void Hub::frameSent(Millis now) { line_.frameSent(now); }

void Hub::fromRadio(const std::uint8_t* data, std::size_t size, Millis now) {
  if (!portPresent_ || size == 0) return;
  poweredOff_ = false;  // it answers: it is on
  const RadioLine::Heard heard = line_.heard(data, size, now);
  if (heard.again) {
    for (const ClientId id : heard.exchange->net) touch(id);  // their turn's wait runs again
  } else if (heard.exchange) {
    for (const ClientId id : heard.exchange->cat) write(id, heard.bytes);
    if (heard.answered) exchangeEnded({heard.exchange}, now);
  }
  startNext(now);  // after a silence, a PTT off waiting does not wait for the quiet
}

void Hub::exchangeEnded(const RadioLine::Ended& ended, Millis now) {
  const ExchangePtr& ex = ended.exchange;
  const std::optional<Failure> failure =
      ended.timedOut ? std::optional(Failure::TimedOut) : std::nullopt;
  lineChanged_ = true;
  const std::uint8_t opcode = ex->frame.opcode();
  if (trace_on() && ex->isRead() && failure == Failure::TimedOut)
    trace("radio: no answer to " + format_bytes(ex->frame.data(), CatFrame::size) + " within " +
          std::to_string(config_.timeoutMs) + " ms");
  if (!ex->isRead()) {
    // What was read while it took effect may be old.
    const bool refused = !ex->answer.empty() && ex->answer.front() == kAckRefused;
    const ReadCache::Tuning tuning = radioTunes(now);
    cache_.sent(ex->frame,
                refused && tuning == ReadCache::Tuning::Taken ? ReadCache::Tuning::Unknown : tuning,
                now);
  } else if (!failure) {
    // A read inside a sequence may be of the other VFO, which nobody else asked about.
    if (!ex->holds) {
      cache_.store(ex->frame, ex->answer, now);
      if (!ex->unwanted()) heardAt_[opcode] = now;  // a client's, not only the hub's own
    }
    if (vfos_.answered(ex->frame, ex->answer, now))
      report("vfo_switched", 0,
             std::string("radio switched to VFO ") + (vfos_.radio().current == Vfo::B ? "B" : "A"));
    tell(state_.answered(ex->frame, ex->answer, vfos_.radio().current));
    if (opcode == kOpReadTxStatus && !decode_tx_status(ex->answer[0]).transmitting) {
      ptt_.receiving();  // unkeyed at the radio, or it refused to transmit
      tellKeyed();
    }
  } else if (ended.fellSilent) {
    tell(state_.silent(true));
    report("radio_silent", 0,
           "radio silent: no answer to " + hex_byte(opcode) + " within " +
               std::to_string(config_.timeoutMs) + " ms");
  }
  deliver(*ex, failure, now);
}

void Hub::deliver(Exchange& ex, std::optional<Failure> failure, Millis now) {
  for (const ClientId id : std::vector<ClientId>(ex.net)) {
    Client* client = find(id);
    if (!client || !client->operation) continue;
    std::erase_if(client->awaited, [&ex](const ExchangePtr& p) { return p.get() == &ex; });
    client->onRadio = false;
    if (client->probing) {
      // The read that tells whether the radio is on: the set goes out only if it answered.
      client->probing = false;
      if (failure) client->operation->fail(*failure);
      continueOperation(*client, now);
      runSession(*client, now);
      continue;
    }
    client->operation->update(radioFacts(client->id, now));
    if (failure)
      client->operation->fail(*failure);
    else
      client->operation->answer(ex.answer);
    continueOperation(*client, now);
    runSession(*client, now);
  }
}

void Hub::releasePtt(const char* event, const std::string& why, Millis now) {
  report(event, 0, why);
  ptt_.release();
  if (!portPresent_) return;  // sent when the port is back
  queuePttOff();
  startNext(now);
}

// The hub's own PTT off goes out next, ahead of everything waiting.
void Hub::queuePttOff() {
  auto ex = std::make_shared<Exchange>();
  ex->frame = command_frame(kOpPttOff);
  ex->size = answer_size(kOpPttOff);
  scheduler_.putAhead(std::move(ex));
}

void Hub::radioLost(const std::string& reason, Millis now) {
  if (!portPresent_) return;
  portPresent_ = false;
  tell(state_.portGone(true));
  report("port_lost", 0, "radio port lost: " + reason);
  std::vector<ExchangePtr> dropped = line_.lost(now);
  // The first lane's frames of virtual ports (a PTT off they wrote) wait for the port like the
  // rest of what they wrote; the hub's own are sent again when the port is back if still needed.
  for (ExchangePtr& ex : scheduler_.takeFirstLane()) {
    if (ex->origin != 0 && ex->net.empty() && find(ex->origin) && !find(ex->origin)->network())
      scheduler_.putFirst(std::move(ex));
    else
      dropped.push_back(std::move(ex));
  }
  // A network request fails now and says so. What a virtual port wrote cannot be refused once
  // accepted: its frames wait in its queue and go out, in turns, when the port is back (a read
  // it no longer waits for is dropped as ever when it writes its next frame).
  for (auto it = clients_.begin(); it != clients_.end();) {
    Client& client = *it->second;
    ++it;
    if (client.network()) {
      for (ExchangePtr& ex : scheduler_.clear(client.id)) dropped.push_back(std::move(ex));
    } else {
      for (const ExchangePtr& ex : scheduler_.queued(client.id)) {
        if (ex->net.empty()) continue;
        auto waiters = std::make_shared<Exchange>();
        waiters->frame = ex->frame;
        waiters->size = ex->size;
        waiters->net = std::exchange(ex->net, {});
        if (ex->isRead() && ex->unwanted()) scheduler_.drop(*ex);
        dropped.push_back(std::move(waiters));
      }
    }
    forgetIfDone(client.id);
  }
  scheduler_.endHold();
  cache_.clear();
  heardAt_.clear();
  watchRound_.clear();
  vfos_.forget();  // another radio may come back, or this one changed meanwhile
  // A PTT off that fails here still holds: the hub sends its own when the port is back.
  for (const auto& ex : dropped)
    if (ex->frame.opcode() == kOpPttOff) ptt_.pttOffLost();
  for (auto& ex : dropped) deliver(*ex, Failure::PortGone, now);
}

void Hub::radioAwaited() {
  portPresent_ = false;
  awaited_ = true;
  tell(state_.portGone(true));
}

void Hub::radioBack(Millis now) {
  if (portPresent_) return;
  portPresent_ = true;
  line_.back();
  tell(state_.portGone(false));
  if (!std::exchange(awaited_, false)) report("port_back", 0, "radio port back");
  if (ptt_.releaseDue()) queuePttOff();
  startNext(now);
}

bool Hub::answerOnLine(ClientId id) const {
  const ExchangePtr& current = line_.current();
  return current && std::find(current->net.begin(), current->net.end(), id) != current->net.end();
}

bool Hub::turnWaitRuns(ClientId id, const Client& client) const {
  return client.operation && client.onRadio && !answerOnLine(id) && client.operation->next() &&
         client.operation->next()->opcode() != kOpPttOff;
}

bool Hub::burstCanEnd(const Client& client) {
  return client.choices.vfo && !client.operation && client.session &&
         client.session->requestsWaiting() == 0;
}

void Hub::tick(Millis now) {
  refresh();
  if (const std::optional<RadioLine::Ended> ended = line_.tick(now)) exchangeEnded(*ended, now);
  // Only the clients whose deadline has come: the others have nothing to do yet.
  while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
    const ClientId id = deadlines_.begin()->second;
    deadlines_.erase(deadlines_.begin());
    if (Client* client = find(id)) {
      client->deadline.reset();
      due(*client, now);
      touch(*client);
    }
  }
  if (const auto limit = ptt_.limitAt(); limit && now >= *limit)
    releasePtt("tx_limit",
               "PTT released: keyed longer than " + std::to_string(config_.txLimitMs / 1000) + " s",
               now);
  startNext(now);
}

void Hub::due(Client& client, Millis now) {
  // A network command that waited too long for its turn fails; once its frame is on the line,
  // the radio's own time limit counts. A PTT off never fails for waiting.
  if (turnWaitRuns(client.id, client) && now - client.queuedSince >= config_.turnWaitMs) {
    dropRequests(client.id);
    client.probing = false;
    scheduler_.turnGivenUp(client.id);
    client.operation->fail(Failure::TimedOut);
    finishOperation(client);
    runSession(client, now);
  }
  if (burstCanEnd(client) && now - client.idleSince >= config_.burstEndMs) leaveOnChosenVfo(client);
  if (const std::optional<Millis> until = keptKeyedUntil(client); until && now >= *until)
    releasePtt("ptt_released",
               "PTT released: " + client.name + " sent nothing for " +
                   std::to_string(*client.session->keepsKeyedFor()) + " ms while transmitting",
               now);
  if (client.session && !client.closing) {
    const Session::Receiving receiving = client.session->receiving();
    if (receiving == Session::Receiving::Head && client.headSince &&
        now - *client.headSince >= config_.requestMs)
      end(client, Session::Ending::TooSlow,
          "its request was not whole within " + std::to_string(config_.requestMs / 1000) + " s");
    else if (receiving == Session::Receiving::Body && now - client.lastByteAt >= config_.requestMs)
      end(client, Session::Ending::TooSlow,
          "its request's body paused for " + std::to_string(config_.requestMs / 1000) + " s");
  }
}

std::optional<Millis> Hub::deadlineOf(const Client& client) const {
  std::optional<Millis> next;
  auto consider = [&next](Millis t) {
    if (!next || t < *next) next = t;
  };
  if (turnWaitRuns(client.id, client)) consider(client.queuedSince + config_.turnWaitMs);
  if (burstCanEnd(client)) consider(client.idleSince + config_.burstEndMs);
  if (const std::optional<Millis> until = keptKeyedUntil(client)) consider(*until);
  // The port is looked at again once it could have been idle past the frame gap.
  if (const auto again = client.framer.lookAgainAt()) consider(*again);
  if (client.session && !client.closing) {
    const Session::Receiving receiving = client.session->receiving();
    if (receiving == Session::Receiving::Head && client.headSince)
      consider(*client.headSince + config_.requestMs);
    else if (receiving == Session::Receiving::Body)
      consider(client.lastByteAt + config_.requestMs);
  }
  return next;
}

std::optional<Millis> Hub::nextDeadline() {
  refresh();
  std::optional<Millis> next;
  auto consider = [&next](Millis t) {
    if (!next || t < *next) next = t;
  };
  if (const auto line = line_.nextDeadline()) consider(*line);
  if (!deadlines_.empty()) consider(deadlines_.begin()->first);
  if (const auto limit = ptt_.limitAt()) consider(*limit);
  if (const auto watch = watchReadAt()) consider(*watch);
  return next;
}

std::optional<Millis> Hub::keptKeyedUntil(const Client& client) const {
  if (!client.session || client.gone || ptt_.keyedBy() != client.id || ptt_.releaseDue())
    return std::nullopt;
  const std::optional<Millis> keep = client.session->keepsKeyedFor();
  if (!keep) return std::nullopt;
  // From its last byte, or from the keying if that went out later (the line was busy).
  return std::max(client.lastByteAt, ptt_.keyedAt().value_or(0)) + *keep;
}

std::optional<Millis> Hub::watchReadAt() const {
  // Only when nothing else waits for the line (startNext then looks for it): no exchange on it,
  // no quiet after a silence to wait out, nothing queued, no sequence holding it.
  if (config_.watchPollMs <= 0 || watchers_.empty() || !portPresent_ || line_.busy() ||
      line_.nextDeadline() || !scheduler_.firstEmpty() || scheduler_.backlog() > 0 ||
      scheduler_.holder())
    return std::nullopt;
  return watchRound_.empty() ? nextWatchRoundAt_ : watchRoundAt_;
}

bool Hub::queueWatchRead(Millis now) {
  const std::optional<Millis> at = watchReadAt();
  if (!at || now < *at) return false;
  const Millis pace = config_.watchPollMs * (radioSeemsOff() ? 4 : 1);
  if (watchRound_.empty()) {
    watchRoundAt_ = now;
    nextWatchRoundAt_ = now + pace;
    watchRound_.push_back(kOpReadFrequency);
    // While it seems silent, one read tells whether it answers again.
    if (!radioSeemsOff())
      watchRound_.push_back(state_.state().transmitting.value_or(false) || ptt_.keyed()
                                ? kOpReadTxStatus
                                : kOpReadRxStatus);
  }
  while (!watchRound_.empty()) {
    const std::uint8_t opcode = watchRound_.front();
    watchRound_.erase(watchRound_.begin());
    // Another client's read answered it lately: what the faces were told is as young.
    if (const auto heard = heardAt_.find(opcode);
        heard != heardAt_.end() && now - heard->second < pace)
      continue;
    auto ex = std::make_shared<Exchange>();
    ex->frame = command_frame(opcode);
    ex->size = answer_size(opcode);
    ex->queuedAt = now;
    scheduler_.putFirst(std::move(ex));
    return true;
  }
  return false;
}

RadioFacts Hub::radioFacts(ClientId asker, Millis now) const {
  return {config_.model, radioSeemsOff(), vfos_.seen(asker, now, config_.sureMs),
          state_.state().settings};
}

void Hub::leaveOnChosenVfo(Client& client) {
  const std::optional<Vfo> chosen = std::exchange(client.choices.vfo, std::nullopt);
  const std::optional<Vfo> current = vfos_.seen().current;
  if (!chosen || !current || *chosen == *current || !portPresent_) return;
  auto ex = std::make_shared<Exchange>();
  ex->frame = command_frame(kOpToggleVfo);
  ex->size = answer_size(kOpToggleVfo);
  scheduler_.putFirst(std::move(ex));
}

}  // namespace catdeck::hub
