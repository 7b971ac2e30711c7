#include "devices/sim/usb_schedule.h"

#include <algorithm>

namespace brevix::sim {

ExchangeSchedule::ExchangeSchedule(ModelClock& clock, HostQueue queue)
    : clock_(clock),
      timing_(clock.timing()),
      queue_(queue),
      submitted_(clock.hostNow()),
      start_(handedOver(clock.hostNow())),
      busFree_(start_),
      engineFree_(clock.engineFree()) {}

// A transfer the host hands over once it has seen `hostSees`: a round trip
// later, at the next frame where the bus has frames.
Nanos ExchangeSchedule::handedOver(Nanos hostSees) const {
  Nanos t = hostSees + timing_.bus.roundTrip;
  Nanos frame = timing_.bus.frame;
  return frame > 0 ? (t + frame - 1) / frame * frame : t;
}

// The packets of one transfer, from when the bus is free; answers when
// the last one has crossed.
Nanos ExchangeSchedule::onBus(Nanos earliest, std::size_t bytes) {
  busFree_ = std::max(earliest, busFree_) + busTime(timing_, bytes);
  return busFree_;
}

// When the next IN transfer can begin (the open one: when it began): the
// host hands it over at the start, after its OUT transfers, or once the
// one `inFlight` before it has ended.
Nanos ExchangeSchedule::nextInStart() {
  if (inOpenWants_ > 0) return inOpenStart_;
  Nanos t = start_;
  if (queue_.inAfterOut && outDone_ >= 0) t = std::max(t, handedOver(outDone_));
  if (queue_.inFlight > 0 && inEnds_.size() >= queue_.inFlight) {
    t = std::max(t, handedOver(inEnds_[inEnds_.size() - queue_.inFlight]));
  }
  return t;
}

// The first unread answer, or as much of it as the open IN transfer
// wants; a transfer ends when it has its length or the answer ends.
void ExchangeSchedule::readReply() {
  Reply& reply = replies_[unreadFrom_];
  if (inOpenWants_ == 0) {
    inOpenStart_ = nextInStart();
    inOpenWants_ = reply.bytes - reply.taken;
    if (!inPlan_.empty()) {
      inOpenWants_ = std::max<std::size_t>(1, inPlan_.front());
      inPlan_.pop_front();
    }
  }
  std::size_t take = std::min(inOpenWants_, reply.bytes - reply.taken);
  Nanos crossed = onBus(std::max(reply.ready, inOpenStart_), take);
  reply.taken += take;
  inOpenWants_ -= take;
  if (reply.taken == reply.bytes) {
    reply.read = crossed;
    ++unreadFrom_;
    inOpenWants_ = 0;
  }
  if (inOpenWants_ > 0 || queue_.inFlight == 0) return;
  inEnds_.push_back(crossed);
  if (inEnds_.size() > queue_.inFlight) inEnds_.pop_front();
}

// The host controller takes answers as soon as they wait, before an OUT
// packet that would go after them.
void ExchangeSchedule::readRepliesReadyBy(Nanos t) {
  while (unreadFrom_ < replies_.size() &&
         std::max(replies_[unreadFrom_].ready, nextInStart()) <= std::max(t, busFree_)) {
    readReply();
  }
}

// A new answer needs the one `replyBuffers` before it to have been read.
Nanos ExchangeSchedule::replyRoomAt() {
  std::size_t room = std::max<std::size_t>(1, timing_.replyBuffers);
  if (replies_.size() < room) return start_;
  std::size_t must = replies_.size() - room;
  while (replies_[must].read < 0) readReply();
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
  outDone_ = onBus(earliest, outBytes);
  Nanos begin = std::max(outDone_, engineFree_);
  if (replyBytes > 0) begin = std::max(begin, replyRoomAt());
  engineFree_ = begin + deviceTime + timing_.packetTime;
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
  engineFree_ = begin + deviceTime + timing_.packetTime;
  if (replyBytes > 0) replies_.push_back({engineFree_, replyBytes});
  forgetOldReplies();
  clock_.setPins(begin);
  return begin;
}

void ExchangeSchedule::inTransfers(std::vector<std::size_t> lengths) {
  inPlan_.assign(lengths.begin(), lengths.end());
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
  while (unreadFrom_ < replies_.size()) readReply();
  clock_.hostReached(busFree_);
  clock_.setEngineFree(engineFree_);
}

void ExchangeSchedule::timedOut(Nanos timeout) {
  clock_.hostReached(std::max(submitted_ + timeout, busFree_));
  clock_.setEngineFree(engineFree_);
}

}  // namespace brevix::sim
