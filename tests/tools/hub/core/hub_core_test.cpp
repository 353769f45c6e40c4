// The hub's core pieces on their own: whose frame goes on the line next, the read cache's ages
// and what a set makes old, and what the hub knows of the VFOs.

#include "tools/hub/core/cat_framer.hpp"
#include "tools/hub/core/input_budget.hpp"
#include "tools/hub/core/line_scheduler.hpp"
#include "tools/hub/core/ptt_guard.hpp"
#include "tools/hub/core/radio_line.hpp"
#include "tools/hub/core/read_cache.hpp"
#include "tools/hub/core/vfo_knowledge.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace catdeck::hub {
namespace {

using Bytes = std::vector<std::uint8_t>;

const CatFrame kReadFreq = command_frame(kOpReadFrequency);
const CatFrame kReadTx = command_frame(kOpReadTxStatus);

ExchangePtr exchange(ClientId origin, const CatFrame& frame, bool holds = false) {
  auto ex = std::make_shared<Exchange>();
  ex->frame = frame;
  ex->size = answer_size(frame.opcode());
  ex->origin = origin;
  ex->holds = holds;
  return ex;
}

// The clients whose turns go out, in order, until none is left.
std::vector<ClientId> turns(LineScheduler& lines) {
  std::vector<ClientId> order;
  while (const std::optional<ClientId> next = lines.nextInTurn()) {
    order.push_back(*next);
    lines.takeTurn(*next);
  }
  return order;
}

TEST(LineSchedulerTest, FairTurnsPutAQuietClientBeforeOneThatKeepsTheLineBusy) {
  LineScheduler lines;
  // All queued at once: one frame each in turn, from the client after the one served last.
  for (int i = 0; i < 4; ++i) lines.enqueue(1, exchange(1, kReadFreq));
  for (int i = 0; i < 2; ++i) lines.enqueue(2, exchange(2, kReadFreq));
  lines.enqueue(3, exchange(3, kReadFreq));
  EXPECT_EQ(lines.backlog(), 3u);
  EXPECT_EQ(turns(lines), (std::vector<ClientId>{1, 2, 3, 1, 2, 1, 1}));
  EXPECT_EQ(lines.backlog(), 0u);

  // A client that asks one thing at a time takes every other turn from the busy one.
  for (int i = 0; i < 3; ++i) lines.enqueue(1, exchange(1, kReadFreq));
  std::vector<ClientId> order;
  for (int i = 0; i < 3; ++i) {
    order.push_back(*lines.nextInTurn());
    lines.takeTurn(order.back());
    lines.enqueue(2, exchange(2, kReadTx));
  }
  order.push_back(*lines.nextInTurn());
  EXPECT_EQ(order, (std::vector<ClientId>{1, 2, 1, 2}));
}

TEST(LineSchedulerTest, ATurnGivenUpIsATurnHad) {
  for (const bool gaveUp : {false, true}) {
    SCOPED_TRACE(gaveUp);
    LineScheduler lines;
    lines.enqueue(1, exchange(1, kReadFreq));
    lines.enqueue(1, exchange(1, kReadFreq));
    lines.takeTurn(1);
    // Client 2 waited for another's read and gave up; then it and client 3 queue one each.
    if (gaveUp) lines.turnGivenUp(2);
    lines.enqueue(3, exchange(3, kReadTx));
    lines.enqueue(2, exchange(2, kReadTx));
    EXPECT_EQ(turns(lines),
              gaveUp ? (std::vector<ClientId>{3, 1, 2}) : (std::vector<ClientId>{2, 3, 1}));
  }
}

TEST(LineSchedulerTest, TheFirstLaneGoesBeforeEveryTurnPttOffsAtItsHead) {
  LineScheduler lines;
  lines.enqueue(1, exchange(1, command_frame(kOpPttOn)));
  lines.enqueue(1, exchange(1, kReadFreq));
  const ExchangePtr toggle = exchange(0, command_frame(kOpToggleVfo));
  lines.putFirst(toggle);
  const ExchangePtr off2 = exchange(2, command_frame(kOpPttOff));
  lines.putPttOff(2, off2);
  const ExchangePtr off1 = exchange(1, command_frame(kOpPttOff));
  lines.putPttOff(1, off1);
  const ExchangePtr offHub = exchange(0, command_frame(kOpPttOff));
  lines.putAhead(offHub);

  // Client 1's PTT on left its queue for the first lane, just before its PTT off; both are still
  // its own, and count as what it has waiting.
  EXPECT_EQ(lines.framesToGo(1), 3u);
  EXPECT_EQ(lines.framesToGo(2), 1u);
  EXPECT_TRUE(lines.pttOffFirst());
  EXPECT_TRUE(lines.setsAhead(3));  // any client's read comes after the first lane's sets
  std::vector<ExchangePtr> first;
  while (!lines.firstEmpty()) first.push_back(lines.takeFirst());
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(first[0], offHub);
  EXPECT_EQ(first[1], off2);
  EXPECT_EQ(first[2]->frame.opcode(), kOpPttOn);
  EXPECT_EQ(first[2]->origin, 1);
  EXPECT_FALSE(first[2]->queued);
  EXPECT_EQ(first[3], off1);
  EXPECT_EQ(first[4], toggle);
  EXPECT_EQ(lines.framesToGo(1), 1u);
  EXPECT_EQ(lines.framesToGo(2), 0u);
  EXPECT_FALSE(lines.setsAhead(1));  // what is left of client 1's queue is a read
  EXPECT_EQ(turns(lines), (std::vector<ClientId>{1}));
}

TEST(LineSchedulerTest, AClientHoldingTheLineKeepsItEvenWithNothingQueued) {
  LineScheduler lines;
  lines.enqueue(1, exchange(1, command_frame(kOpToggleVfo), true));
  lines.enqueue(2, exchange(2, kReadFreq));
  EXPECT_EQ(lines.nextInTurn(), 1);
  lines.takeTurn(1);
  EXPECT_EQ(lines.holder(), 1);
  EXPECT_EQ(lines.nextInTurn(), std::nullopt);  // client 2 waits for the sequence's end
  lines.enqueue(1, exchange(1, kReadFreq, true));
  EXPECT_EQ(lines.nextInTurn(), 1);
  lines.takeTurn(1);
  lines.endHold(2);  // not the holder: nothing changes
  EXPECT_EQ(lines.nextInTurn(), std::nullopt);
  lines.endHold(1);
  EXPECT_EQ(turns(lines), (std::vector<ClientId>{2}));
}

TEST(LineSchedulerTest, DroppedFramesNeverComeUpAndTheCountsFollow) {
  LineScheduler lines;
  const ExchangePtr r1 = exchange(1, kReadFreq);
  const ExchangePtr r2 = exchange(1, kReadTx);
  const ExchangePtr set = exchange(1, command_frame(kOpSplitOn));
  const ExchangePtr r3 = exchange(1, kReadFreq);
  const ExchangePtr other = exchange(2, kReadTx);
  for (const ExchangePtr& ex : {r1, r2, set, r3}) lines.enqueue(1, ex);
  lines.enqueue(2, other);
  EXPECT_EQ(lines.nextWith(kReadFreq), r1);

  lines.drop(*r1);
  lines.drop(*r3);  // the last one
  EXPECT_TRUE(r1->dead);
  EXPECT_EQ(lines.front(1), r2);
  EXPECT_EQ(lines.nextWith(kReadFreq), nullptr);
  EXPECT_EQ(lines.nextWith(kReadTx), r2);
  EXPECT_EQ(lines.framesToGo(1), 2u);
  EXPECT_EQ(lines.queued(1), (std::vector<ExchangePtr>{r2, set}));
  EXPECT_TRUE(lines.setsAhead(1));
  EXPECT_FALSE(lines.setsAhead(2));

  lines.drop(*set);
  lines.drop(*r2);
  EXPECT_EQ(lines.framesToGo(1), 0u);
  EXPECT_FALSE(lines.setsAhead(1));
  EXPECT_EQ(lines.backlog(), 1u);
  EXPECT_EQ(lines.clear(2), (std::vector<ExchangePtr>{other}));
  EXPECT_FALSE(other->queued);
  EXPECT_EQ(lines.backlog(), 0u);
  EXPECT_EQ(lines.nextInTurn(), std::nullopt);
}

TEST(ReadCacheTest, AnAnswerServesTheSameReadForItsAge) {
  struct Case {
    Millis ageMs, contendedAgeMs;
    bool contended;
    Millis old;  // how long ago the answer came
    bool served;
  };
  const Case cases[] = {
      {400, 1000, false, 400, true}, {400, 1000, false, 401, false},
      {400, 1000, true, 1000, true}, {400, 1000, true, 1001, false},
      {400, 100, true, 400, true},   {400, 100, true, 401, false},  // never shorter
      {0, 1000, true, 0, false},                                    // off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ageMs << "/" << c.contendedAgeMs << " contended "
                                    << c.contended << " after " << c.old);
    ReadCache cache(RadioModel::Ft857, c.ageMs, c.contendedAgeMs);
    cache.store(kReadFreq, {1, 2, 3, 4, 5}, 1000);
    const auto answer = cache.find(kReadFreq, 1000 + c.old, c.contended);
    EXPECT_EQ(answer, c.served ? std::optional<Bytes>(Bytes{1, 2, 3, 4, 5}) : std::nullopt);
    EXPECT_EQ(cache.find(kReadTx, 1000, c.contended), std::nullopt);
  }
}

// Reads of every EEPROM address, one a radio's round trip: only the answers young enough to
// serve are kept.
TEST(ReadCacheTest, KeepsOnlyWhatCanStillServe) {
  ReadCache cache(RadioModel::Ft857, 400, 1000);
  for (std::uint16_t address = 0; address < 2000; ++address)
    cache.store(eeprom_read_frame(address), {0, 0}, Millis{address} * 76);
  EXPECT_LE(cache.kept(), 1000u / 76 + 1);
  EXPECT_EQ(cache.find(eeprom_read_frame(1999), 1999 * 76, true), (Bytes{0, 0}));
}

TEST(ReadCacheTest, ASetMakesOldOnlyWhatItMayChange) {
  const CatFrame vfoByte =
      eeprom_read_frame(eeprom_read_address(eeprom_vfo(RadioModel::Ft817).address));
  ReadCache cache(RadioModel::Ft817, 400, 1000);
  cache.store(kReadFreq, {1, 2, 3, 4, 5}, 0);
  cache.store(kReadTx, {0xFF}, 0);
  cache.store(vfoByte, {0, 0}, 0);
  CatFrame qsy;
  qsy.bytes = {0x00, 0x70, 0x74, 0x00, kOpSetFrequency};
  cache.sent(qsy, ReadCache::Tuning::Unknown, 0);
  EXPECT_EQ(cache.find(kReadFreq, 0, false, AnswerPart::Frequency), std::nullopt);
  EXPECT_EQ(cache.find(kReadTx, 0, false), Bytes{0xFF});
  EXPECT_EQ(cache.find(vfoByte, 0, false), (Bytes{0, 0}));
  cache.sent(command_frame(kOpToggleVfo), ReadCache::Tuning::Taken, 0);
  EXPECT_EQ(cache.find(kReadTx, 0, false), std::nullopt);
  EXPECT_EQ(cache.find(vfoByte, 0, false), std::nullopt);
}

// A frequency set the radio takes is known as if the radio had said it then; the answer's mode
// stays as old as the radio's answer, and a request that uses only the frequency is served for
// as long as the frequency is young enough.
TEST(ReadCacheTest, AFrequencySetTheRadioTakesIsKnownFromThen) {
  ReadCache cache(RadioModel::Ft857, 400, 1000);
  EXPECT_FALSE(cache.receiving(0));
  cache.store(kReadTx, {0x05}, 0);  // transmitting
  EXPECT_FALSE(cache.receiving(0));
  cache.store(kReadTx, {0xFF}, 0);
  EXPECT_TRUE(cache.receiving(1000));
  EXPECT_FALSE(cache.receiving(1001));

  cache.store(kReadFreq, {0x01, 0x40, 0x74, 0x00, 0x01}, 0);
  CatFrame qsy;
  qsy.bytes = {0x00, 0x70, 0x74, 0x00, kOpSetFrequency};
  cache.sent(qsy, ReadCache::Tuning::Taken, 900);
  const Bytes tuned = {0x00, 0x70, 0x74, 0x00, 0x01};
  EXPECT_EQ(cache.find(kReadFreq, 900, true), tuned);
  EXPECT_EQ(cache.find(kReadFreq, 1001, true), std::nullopt);  // the mode is too old
  EXPECT_EQ(cache.find(kReadFreq, 1900, true, AnswerPart::Frequency), tuned);
  EXPECT_EQ(cache.find(kReadFreq, 1901, true, AnswerPart::Frequency), std::nullopt);
  EXPECT_EQ(cache.find(kReadFreq, 1300, false, AnswerPart::Frequency), tuned);
  EXPECT_EQ(cache.find(kReadFreq, 1301, false, AnswerPart::Frequency), std::nullopt);
  cache.sent(command_frame(kOpSetMode, 0x02), ReadCache::Tuning::Taken, 1000);  // old altogether
  EXPECT_EQ(cache.find(kReadFreq, 1000, true, AnswerPart::Frequency), std::nullopt);
}

// While the radio transmits it does not tune: the frequency it said stays what it is.
TEST(ReadCacheTest, AFrequencySetTheRadioRefusesChangesNothing) {
  ReadCache cache(RadioModel::Ft857, 400, 1000);
  cache.store(kReadTx, {0x05}, 0);  // transmitting
  EXPECT_TRUE(cache.transmitting(0));
  EXPECT_FALSE(cache.receiving(0));
  const Bytes said = {0x01, 0x40, 0x74, 0x00, 0x01};
  cache.store(kReadFreq, said, 0);
  CatFrame qsy;
  qsy.bytes = {0x00, 0x70, 0x74, 0x00, kOpSetFrequency};
  cache.sent(qsy, ReadCache::Tuning::Refused, 100);
  EXPECT_EQ(cache.find(kReadFreq, 100, true), said);
  // Not a frequency: the set may change what it always may.
  cache.sent(command_frame(kOpToggleVfo), ReadCache::Tuning::Refused, 100);
  EXPECT_EQ(cache.find(kReadFreq, 100, true), std::nullopt);
}

class VfoKnowledgeTest : public ::testing::Test {
 protected:
  // The radio's answer to the VFO byte's read: on VFO B or on A.
  void onVfo(bool b) {
    const EepromBit bit = eeprom_vfo(RadioModel::Ft857);
    Bytes answer(2, 0);
    if (b) answer[bit.address & 1u] = bit.mask;
    switched = vfos.answered(eeprom_read_frame(eeprom_read_address(bit.address)), answer, now);
  }
  void frequency(const FrequencyAnswer& answer) {
    vfos.answered(kReadFreq, Bytes(answer.begin(), answer.end()), now);
  }

  VfoKnowledge vfos{RadioModel::Ft857};
  Millis now = 10'000;
  bool switched = false;
  const FrequencyAnswer kA{0x00, 0x70, 0x74, 0x00, kModeUsb};
  const FrequencyAnswer kB{0x14, 0x57, 0x25, 0x00, kModeFm};
};

TEST_F(VfoKnowledgeTest, ARequestAwayOnTheOtherVfoIsSeenAsBackAlready) {
  onVfo(false);
  EXPECT_FALSE(switched);
  frequency(kA);
  vfos.sent(command_frame(kOpToggleVfo), 1, true, false, now);
  frequency(kB);
  vfos.sent(frequency_frame(707'600), 1, true, false, now);
  EXPECT_EQ(vfos.radio().current, Vfo::B);
  EXPECT_EQ(vfos.seen().current, Vfo::A);
  const FrequencyAnswer b{0x00, 0x70, 0x76, 0x00, kModeFm};
  EXPECT_EQ(vfos.seen().of(Vfo::B), b);
  EXPECT_EQ(vfos.seen().of(Vfo::A), kA);

  // Its toggle back; another client's toggle is seen as it happens.
  vfos.sent(command_frame(kOpToggleVfo), 1, true, false, now);
  EXPECT_EQ(vfos.radio().current, Vfo::A);
  EXPECT_EQ(vfos.seen().current, Vfo::A);
  vfos.sent(command_frame(kOpToggleVfo), 2, false, false, now);
  EXPECT_EQ(vfos.seen().current, Vfo::B);

  // A request that is over, or gone, while away leaves the radio where it is.
  vfos.sent(command_frame(kOpToggleVfo), 3, true, false, now);
  EXPECT_EQ(vfos.seen().current, Vfo::B);
  vfos.settled(3);
  EXPECT_EQ(vfos.seen().current, Vfo::A);
}

TEST_F(VfoKnowledgeTest, WhatTheHubCannotFollowIsForgotten) {
  onVfo(false);
  frequency(kA);
  // A frequency set while transmitting may have been refused.
  vfos.sent(frequency_frame(707'600), 0, false, true, now);
  EXPECT_EQ(vfos.radio().of(Vfo::A), std::nullopt);
  frequency(kA);
  onVfo(false);
  EXPECT_FALSE(switched);
  EXPECT_EQ(vfos.radio().of(Vfo::A), kA);
  // Switched at the panel: either VFO may have been tuned.
  onVfo(true);
  EXPECT_TRUE(switched);
  EXPECT_EQ(vfos.radio().current, Vfo::B);
  EXPECT_EQ(vfos.radio().of(Vfo::A), std::nullopt);
  frequency(kB);
  vfos.sent(command_frame(kOpPowerOff), 0, false, false, now);
  EXPECT_EQ(vfos.radio().current, std::nullopt);
  EXPECT_EQ(vfos.radio().of(Vfo::B), std::nullopt);
}

// What the radio said or was set to within sureMs, with no other client's set since, it surely
// holds still, for the client that asks.
TEST_F(VfoKnowledgeTest, WhatIsSureIsYoungAndNobodyElseSetAnythingSince) {
  constexpr Millis kSure = 1000;
  const ClientId me = 1, you = 2;
  onVfo(false);
  frequency(kA);
  EXPECT_TRUE(vfos.seen(me, now, kSure).sure.current);
  EXPECT_EQ(vfos.seen(me, now + 999, kSure).surely(Vfo::A), kA);
  EXPECT_EQ(vfos.seen(me, now + 1000, kSure).surely(Vfo::A), std::nullopt);  // too old
  EXPECT_EQ(vfos.seen(me, now, kSure).surely(Vfo::B), std::nullopt);         // never known
  // The frequency the current VFO held, said again: the radio is on that VFO still.
  now += 900;
  frequency(kA);
  EXPECT_TRUE(vfos.seen(me, now + 500, kSure).sure.current);

  // My own sets keep what I learnt sure for me; anyone else's set makes it unsure for me, but
  // what that set itself made known is sure for both of us.
  vfos.sent(command_frame(kOpSplitOn), me, false, false, now);
  EXPECT_EQ(vfos.seen(me, now, kSure).surely(Vfo::A), kA);
  EXPECT_TRUE(vfos.seen(me, now, kSure).sure.split);
  EXPECT_EQ(vfos.seen(you, now, kSure).surely(Vfo::A), std::nullopt);
  EXPECT_TRUE(vfos.seen(you, now, kSure).sure.split);
  vfos.sent(frequency_frame(707'600), you, false, false, now);
  EXPECT_FALSE(vfos.seen(me, now, kSure).sure.split);
  const FrequencyAnswer tuned{0x00, 0x70, 0x76, 0x00, kModeUsb};
  EXPECT_EQ(vfos.seen(me, now, kSure).surely(Vfo::A), tuned);
  EXPECT_EQ(vfos.seen(you, now, kSure).surely(Vfo::A), tuned);
  // A PTT is a set too: the hub's own PTT off (client 0) after it.
  vfos.sent(command_frame(kOpPttOff), 0, false, false, now);
  EXPECT_EQ(vfos.seen(you, now, kSure).surely(Vfo::A), std::nullopt);

  // Split, as the transmit status says it while transmitting and the EEPROM while receiving.
  vfos.answered(kReadTx, {0x28}, now);  // transmitting, split on
  EXPECT_TRUE(vfos.seen(me, now, kSure).sure.split);
  EXPECT_EQ(vfos.seen(me, now, kSure).split, true);
  vfos.answered(kReadTx, {0xFF}, now + 10);  // receiving: says nothing of split
  EXPECT_EQ(vfos.seen(me, now + 10, kSure).split, true);
  vfos.answered(eeprom_read_frame(0x8C), {0x00, 0x00}, now + 20);
  EXPECT_EQ(vfos.seen(me, now + 20, kSure).split, false);
}

// The TX limit counts from the first keying, and not while a release is already owed; a client
// that keyed and went leaves the keying to nobody; a PTT off lost with the port is still owed.
TEST(PttGuard, KeepsWhoKeyedAndWhatIsOwed) {
  PttGuard guard(300'000);
  EXPECT_FALSE(guard.keyed());
  EXPECT_FALSE(guard.limitAt());
  guard.keyedOn(7, 1000);
  guard.keyedOn(8, 5000);  // another keys too: the limit still runs from the first
  EXPECT_EQ(guard.keyedBy(), 8);
  EXPECT_EQ(guard.limitAt(), 301'000);
  EXPECT_FALSE(guard.gone(7));  // not the one keying now
  EXPECT_TRUE(guard.gone(8));
  EXPECT_EQ(guard.keyedBy(), PttGuard::kNobody);
  guard.release();
  EXPECT_TRUE(guard.releaseDue());
  EXPECT_FALSE(guard.limitAt());  // owed already
  guard.receiving();              // the radio says it receives, but the release still goes
  EXPECT_TRUE(guard.keyed());
  guard.keyedOff();
  EXPECT_FALSE(guard.keyed());
  EXPECT_FALSE(guard.releaseDue());

  guard.pttOffLost();  // nothing keyed: nothing owed
  EXPECT_FALSE(guard.releaseDue());
  guard.keyedOn(3, 10'000);
  guard.pttOffLost();
  EXPECT_TRUE(guard.releaseDue());
  EXPECT_TRUE(guard.mayTransmit());

  PttGuard unlimited(0);
  unlimited.keyedOn(1, 0);
  EXPECT_FALSE(unlimited.limitAt());
  unlimited.receiving();  // unkeyed at the radio
  EXPECT_FALSE(unlimited.keyed());
}

// Frames are cut as the radio cuts them: a partial frame goes only after the port was seen empty
// longer than the frame gap; bytes read late are no gap; after two programs' bytes met, nothing
// makes a frame until a gap.
TEST(CatFramer, CutsFramesByTheGapsItSaw) {
  const std::uint8_t lock[] = {0, 0, 0, 0, 0x00, 0, 0, 0, 0, 0x80};
  CatFramer framer;
  EXPECT_EQ(framer.take(lock, 7).size(), 1u);  // one whole, two bytes of the next
  EXPECT_EQ(framer.partial(), 2u);
  EXPECT_EQ(framer.empty(1000), 0u);
  EXPECT_EQ(framer.lookAgainAt(), 1201);
  EXPECT_EQ(framer.empty(1200), 0u);  // 200 ms: not yet a gap
  const std::vector<CatFrame> rest = framer.take(lock + 7, 3);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].opcode(), 0x80);

  framer.take(lock, 2);
  framer.empty(2000);
  framer.notRead();                   // its writer held meanwhile: no gap ran
  EXPECT_EQ(framer.empty(2500), 0u);  // found empty again only now
  EXPECT_EQ(framer.empty(2701), 2u);  // and 201 ms later: dropped
  EXPECT_EQ(framer.partial(), 0u);
  EXPECT_FALSE(framer.lookAgainAt());

  framer.take(lock, 3);
  EXPECT_EQ(framer.resync(), 3u);
  EXPECT_TRUE(framer.take(lock, 10).empty());  // dropped until a gap
  framer.empty(3000);
  EXPECT_EQ(framer.lookAgainAt(), 3201);
  framer.empty(3201);
  EXPECT_FALSE(framer.resyncing());
  EXPECT_EQ(framer.take(lock, 5).size(), 1u);
  framer.take(lock, 4);
  EXPECT_EQ(framer.close(), 4u);
}

// Past the budget, the clients holding the most go first, the longest idle among equals, until
// three quarters are left; the total follows each client's count as it changes.
TEST(InputBudget, EndsThoseHoldingTheMostUntilAQuarterIsFree) {
  InputBudget budget(100);
  budget.hold(1, 30, 500);
  budget.hold(2, 40, 900);
  budget.hold(3, 30, 100);  // as much as 1, idle longer
  EXPECT_EQ(budget.total(), 100u);
  EXPECT_FALSE(budget.over());
  EXPECT_TRUE(budget.toEnd().empty());
  budget.hold(4, 5, 1000);
  EXPECT_TRUE(budget.over());
  EXPECT_EQ(budget.toEnd(), (std::vector<ClientId>{2}));  // 105 - 40 = 65, under 75
  budget.hold(2, 0, 900);                                 // ended: it holds nothing
  budget.hold(1, 50, 1100);
  EXPECT_EQ(budget.total(), 85u);
  budget.hold(5, 60, 1200);
  EXPECT_EQ(budget.toEnd(), (std::vector<ClientId>{5, 1}));  // 145 - 60 - 50 = 35
  EXPECT_EQ(budget.held(3), 30u);
  EXPECT_EQ(budget.held(2), 0u);

  InputBudget tie(10);
  tie.hold(1, 6, 500);
  tie.hold(2, 6, 100);
  EXPECT_EQ(tie.toEnd(), (std::vector<ClientId>{2}));  // idle longer
}

// The radio's line with an FT-857's times: a read answered within 300 ms of its frame leaving
// the port, the TX meter's second byte within 20 ms, 250 ms of quiet after a silence.
RadioLine line857() {
  return RadioLine({.model = RadioModel::Ft857,
                    .answerMs = 300,
                    .txMeterGapMs = 20,
                    .quietMs = 250,
                    .exchangeMs = 80});
}

// Bytes from the radio 10 ms after the frame left the port: which of them are the answer, whether
// they complete it, which are stray (counted, and told once), and until when the exchange stays
// on the line otherwise.
TEST(RadioLine, TakesAnAnswersBytesAndCountsTheRest) {
  const Millis sent = 1000;
  const Millis at = 1010;
  const std::optional<Millis> answered;  // off the line
  struct Case {
    const char* what;
    std::uint8_t opcode;
    Bytes bytes;
    std::size_t answer;  // how many of them are the answer: the rest are stray
    std::optional<Millis> deadline;
  };
  const Case cases[] = {
      {"a read's answer", kOpReadFrequency, {1, 2, 3, 4, 5}, 5, answered},
      {"a byte past a read's answer", kOpReadFrequency, {1, 2, 3, 4, 5, 6}, 5, answered},
      {"part of a read's answer", kOpReadFrequency, {1, 2}, 2, sent + 300},
      {"a set's acknowledgement", kOpSetFrequency, {0x00}, 1, answered},
      {"a byte past an acknowledgement", kOpSetFrequency, {0xF0, 0x00}, 1, answered},
      {"the TX meter's one byte", kOpReadTxMeter, {0x00}, 1, at + 20},
      {"the TX meter's two bytes", kOpReadTxMeter, {0x52, 0x30}, 2, answered},
      {"a byte past the TX meter's two", kOpReadTxMeter, {1, 2, 3}, 2, answered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RadioLine line = line857();
    const ExchangePtr ex = exchange(1, command_frame(c.opcode));
    line.start(ex, sent - 100);
    line.frameSent(sent);
    const RadioLine::Heard heard = line.heard(c.bytes.data(), c.bytes.size(), at);
    const Bytes answer(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(c.answer));
    EXPECT_EQ(heard.exchange, ex);
    EXPECT_FALSE(heard.again);
    EXPECT_EQ(heard.bytes, answer);
    EXPECT_EQ(ex->answer, answer);
    EXPECT_EQ(heard.answered, !c.deadline);
    EXPECT_EQ(line.busy(), c.deadline.has_value());
    EXPECT_EQ(line.nextDeadline(), c.deadline);
    EXPECT_EQ(line.takeStray(), c.bytes.size() - c.answer);
  }
  RadioLine idle = line857();
  const Bytes late = {1, 2, 3};
  EXPECT_EQ(idle.heard(late.data(), late.size(), 1000).exchange, nullptr);
  EXPECT_EQ(idle.takeStray(), 3u);
  EXPECT_EQ(idle.takeStray(), 0u);
}

// The radio's time counts from when the frame left the port, not from when the hub wrote it, and
// not again once the radio has begun to answer. A read unanswered then times out and the radio
// is silent, told once; part of an answer is none; a set is over after the model's time; the TX
// meter's one byte is its answer once no second came. The line is busy from the frame leaving
// the port; an exchange's time, for the average, from when it was written.
TEST(RadioLine, TheRadiosTimeCountsFromWhenTheFrameLeftThePort) {
  RadioLine line = line857();
  const ExchangePtr read = exchange(1, kReadFreq);
  line.start(read, 1000);
  EXPECT_EQ(line.nextDeadline(), 1300);
  line.frameSent(1150);  // it waited behind other bytes in the port
  EXPECT_EQ(line.nextDeadline(), 1450);
  EXPECT_FALSE(line.tick(1449));
  std::optional<RadioLine::Ended> ended = line.tick(1450);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->exchange, read);
  EXPECT_TRUE(ended->timedOut);
  EXPECT_TRUE(ended->fellSilent);
  EXPECT_TRUE(line.silent());
  EXPECT_FALSE(line.busy());
  EXPECT_EQ(line.busyMs(), 300);
  EXPECT_DOUBLE_EQ(line.exchangeMs(), 0.9 * 80 + 0.1 * 450);
  line.start(exchange(1, kReadTx), 2000);
  ended = line.tick(2300);
  EXPECT_TRUE(ended->timedOut);
  EXPECT_FALSE(ended->fellSilent);  // silent already

  RadioLine partly = line857();
  partly.start(exchange(1, kReadFreq), 1000);
  const Bytes two = {1, 2};
  partly.heard(two.data(), two.size(), 1100);
  EXPECT_EQ(partly.nextDeadline(), 1300);
  EXPECT_TRUE(partly.tick(1300)->timedOut);

  RadioLine sets = line857();
  const Millis settle = settle_ms(RadioModel::Ft857, kOpSetFrequency);
  sets.start(exchange(1, command_frame(kOpSetFrequency)), 1000);
  sets.frameSent(1010);
  EXPECT_FALSE(sets.tick(1009 + settle));
  ended = sets.tick(1010 + settle);
  ASSERT_TRUE(ended);
  EXPECT_FALSE(ended->timedOut);
  EXPECT_FALSE(sets.silent());

  RadioLine meter = line857();
  meter.start(exchange(1, command_frame(kOpReadTxMeter)), 1000);
  const Bytes one = {0x00};
  meter.heard(one.data(), one.size(), 1005);
  meter.frameSent(1010);  // told late: the radio has answered already
  EXPECT_EQ(meter.nextDeadline(), 1025);
  ended = meter.tick(1025);
  ASSERT_TRUE(ended);
  EXPECT_FALSE(ended->timedOut);
  EXPECT_EQ(ended->exchange->answer, one);
}

// After a silence, what the radio sends may be late answers to what it was asked meanwhile: none
// is taken for an answer, a read on the line goes out again, and only once the radio has been
// quiet 250 ms after its last byte is it taken to answer. A read nobody waits for any more is
// not sent again; a set on the line stays on it; the port lost drops what waits and the quiet.
TEST(RadioLine, AfterASilenceBytesAreLateAnswersUntilTheRadioIsQuiet) {
  RadioLine line = line857();
  line.start(exchange(1, kReadTx), 1000);
  ASSERT_TRUE(line.tick(1300)->fellSilent);
  EXPECT_EQ(line.quiet(1300), RadioLine::Quiet::None);  // nothing heard: nothing to wait for
  const ExchangePtr read = exchange(2, kReadFreq);
  read->cat.push_back(2);
  line.start(read, 1400);
  const Bytes answer = {1, 2, 3, 4, 5};
  RadioLine::Heard heard = line.heard(answer.data(), 3, 1450);
  EXPECT_TRUE(heard.again);
  EXPECT_EQ(heard.exchange, read);
  EXPECT_TRUE(heard.bytes.empty());
  EXPECT_TRUE(read->answer.empty());
  EXPECT_FALSE(line.busy());
  heard = line.heard(answer.data() + 3, 2, 1500);  // the quiet counts from the last byte
  EXPECT_FALSE(heard.again);
  EXPECT_EQ(line.nextDeadline(), 1750);
  EXPECT_EQ(line.quiet(1749), RadioLine::Quiet::Waiting);
  EXPECT_TRUE(line.silent());
  EXPECT_EQ(line.quiet(1750), RadioLine::Quiet::Over);
  EXPECT_FALSE(line.silent());
  EXPECT_EQ(line.quiet(1751), RadioLine::Quiet::None);  // over once
  EXPECT_EQ(line.takeStray(), 5u);
  ASSERT_TRUE(line.retryDue());
  EXPECT_EQ(line.takeRetry(), read);
  EXPECT_FALSE(line.retryDue());
  line.start(read, 1750);
  heard = line.heard(answer.data(), answer.size(), 1800);
  EXPECT_TRUE(heard.answered);
  EXPECT_EQ(heard.bytes, answer);
  EXPECT_EQ(line.busyMs(), 300 + 50 + 50);

  // Silent again: a read nobody waits for is dropped, not sent again; a PTT off on the line
  // stays there, and the bytes are not its acknowledgement.
  line.start(exchange(1, kReadTx), 2000);
  line.tick(2300);
  line.start(exchange(1, kReadTx), 2300);
  EXPECT_TRUE(line.heard(answer.data(), 1, 2310).again);
  EXPECT_FALSE(line.retryDue());
  const ExchangePtr off = exchange(0, command_frame(kOpPttOff));
  line.start(off, 2320);
  heard = line.heard(answer.data(), 1, 2330);
  EXPECT_FALSE(heard.again);
  EXPECT_EQ(heard.exchange, nullptr);
  EXPECT_EQ(line.current(), off);
  EXPECT_TRUE(off->answer.empty());

  // The port lost: the PTT off on the line and a read to go again are dropped, with the quiet;
  // the radio is silent until the port is back, and nothing before counts then.
  line.tick(3000);
  line.start(read, 3000);
  line.heard(answer.data(), 1, 3010);
  line.start(off, 3020);
  EXPECT_EQ(line.lost(3030), (std::vector<ExchangePtr>{off, read}));
  EXPECT_FALSE(line.busy());
  EXPECT_FALSE(line.retryDue());
  EXPECT_EQ(line.nextDeadline(), std::nullopt);
  EXPECT_TRUE(line.silent());
  line.back();
  EXPECT_FALSE(line.silent());
  EXPECT_EQ(line.takeStray(), 0u);
}

// The quiet after a silence holds back the next exchange only: while a PTT off that went ahead
// of it is on the line, the line's next deadline is that exchange's end, never a quiet that ran
// out meanwhile (the program would wake at once, again and again, with nothing to do).
TEST(RadioLine, AQuietThatRunsOutWhileAnExchangeIsOnTheLineIsNoDeadline) {
  RadioLine line = line857();
  line.start(exchange(1, kReadTx), 1000);
  line.tick(1300);
  const Bytes late = {0x01};
  line.heard(late.data(), late.size(), 1300);
  ASSERT_EQ(line.nextDeadline(), 1550);
  line.start(exchange(0, command_frame(kOpPttOff)), 1549);
  const Millis over = 1549 + settle_ms(RadioModel::Ft857, kOpPttOff);
  EXPECT_EQ(line.nextDeadline(), over);
  EXPECT_FALSE(line.tick(1550));  // nothing to do when the quiet runs out
  EXPECT_EQ(line.nextDeadline(), over);
  ASSERT_TRUE(line.tick(over));
  EXPECT_EQ(line.nextDeadline(), 1550);  // the quiet, over: the next exchange may go
  EXPECT_EQ(line.quiet(over), RadioLine::Quiet::Over);
  EXPECT_EQ(line.nextDeadline(), std::nullopt);
}

}  // namespace
}  // namespace catdeck::hub
