#include "devices/sim/usb_schedule.h"

#include <algorithm>

namespace brevix::sim {

ExchangeSchedule::ExchangeSchedule(ModelClock& clock)
    : clock_(clock),
      timing_(clock.timing()),
      submitted_(clock.hostNow()),
      start_(clock.hostNow() + clock.timing().bus.roundTrip),
      busFree_(start_),
      engineFree_(clock.engineFree()) {}

// The packets of one transfer, from when the bus is free; answers when
// the last one has crossed.
Nanos ExchangeSchedule::onBus(Nanos earliest, std::size_t bytes) {
  busFree_ = std::max(earliest, busFree_) + busTime(timing_, bytes);
  return busFree_;
}

void ExchangeSchedule::readReply(Reply& reply) {
  reply.read = onBus(reply.ready, reply.bytes);
  ++unreadFrom_;
}

// The host controller takes answers as soon as they wait, before an OUT
// packet that would go after them.
void ExchangeSchedule::readRepliesReadyBy(Nanos t) {
  while (unreadFrom_ < replies_.size() &&
         replies_[unreadFrom_].ready <= std::max(t, busFree_)) {
    readReply(replies_[unreadFrom_]);
  }
}

// A new answer needs the one `replyBuffers` before it to have been read.
Nanos ExchangeSchedule::replyRoomAt() {
  std::size_t room = std::max<std::size_t>(1, timing_.replyBuffers);
  if (replies_.size() < room) return start_;
  std::size_t must = replies_.size() - room;
  while (replies_[must].read < 0) readReply(replies_[unreadFrom_]);
  return replies_[must].read;
}

Nanos ExchangeSchedule::run(std::size_t outBytes, Nanos deviceTime, std::size_t replyBytes) {
  Nanos earliest = start_;
  if (timing_.outBuffers == 0) {
    earliest = std::max(earliest, engineFree_);
  } else if (recentStarts_.size() == timing_.outBuffers) {
    earliest = std::max(earliest, recentStarts_.front());
  }
  readRepliesReadyBy(earliest);
  Nanos begin = std::max(onBus(earliest, outBytes), engineFree_);
  if (replyBytes > 0) begin = std::max(begin, replyRoomAt());
  engineFree_ = begin + deviceTime + timing_.frameTime;
  recentStarts_.push_back(begin);
  if (recentStarts_.size() > timing_.outBuffers) recentStarts_.pop_front();
  if (replyBytes > 0) replies_.push_back({engineFree_, replyBytes});
  forgetOldReplies();
  clock_.setPins(begin);
  return begin;
}

Nanos ExchangeSchedule::produce(Nanos deviceTime, std::size_t replyBytes) {
  Nanos begin = engineFree_;
  if (replyBytes > 0) begin = std::max(begin, replyRoomAt());
  engineFree_ = begin + deviceTime;
  if (replyBytes > 0) replies_.push_back({engineFree_, replyBytes});
  forgetOldReplies();
  clock_.setPins(begin);
  return begin;
}

// Only the last few answers read still matter for the room they leave.
void ExchangeSchedule::forgetOldReplies() {
  std::size_t keep = std::max<std::size_t>(1, timing_.replyBuffers);
  while (unreadFrom_ > keep) {
    replies_.pop_front();
    --unreadFrom_;
  }
}

void ExchangeSchedule::readWaiting(std::size_t replyBytes) { onBus(start_, replyBytes); }

void ExchangeSchedule::control(std::size_t dataBytes) {
  onBus(start_, 8);
  onBus(start_, dataBytes);
  onBus(start_, 0);
}

void ExchangeSchedule::finish() {
  while (unreadFrom_ < replies_.size()) readReply(replies_[unreadFrom_]);
  clock_.hostReached(busFree_);
  clock_.setEngineFree(engineFree_);
}

void ExchangeSchedule::timedOut(Nanos timeout) {
  clock_.hostReached(std::max(submitted_ + timeout, busFree_));
  clock_.setEngineFree(engineFree_);
}

}  // namespace brevix::sim
