// When the packets of one USB exchange cross the bus and run on the
// device, in modelled time. The host queues all OUT transfers and enough
// IN transfers at once, as a real host controller runs them: the exchange
// starts one round trip after the host's last completion, then packets
// overlap. The bus carries one packet at a time; the device takes an OUT
// packet only while it has room for it, runs one at a time, and runs a
// packet that answers only while it has room for the answer, which waits
// there until an IN transfer takes it.
#pragma once

#include <cstddef>
#include <deque>

#include "devices/sim/model_clock.h"

namespace brevix::sim {

class ExchangeSchedule {
 public:
  // Starts one round trip after the host's last completion.
  explicit ExchangeSchedule(ModelClock& clock);

  // The next OUT packet (or command frame) of `outBytes`, which keeps the
  // device busy for `deviceTime` and answers with `replyBytes` (0: no
  // answer). Answers when the device starts running it; the clock's pins
  // are set there.
  Nanos run(std::size_t outBytes, Nanos deviceTime, std::size_t replyBytes);
  // More of the command run last, with no packet of its own: a device
  // that answers one command with several reply packets.
  Nanos produce(Nanos deviceTime, std::size_t replyBytes);
  // An answer that already waits in the device, read by one IN transfer.
  void readWaiting(std::size_t replyBytes);
  // A control transfer: set-up, data, status.
  void control(std::size_t dataBytes);

  // The host sees every transfer done; the clock moves there.
  void finish();
  // The host gave up after `timeout` from the start.
  void timedOut(Nanos timeout);

 private:
  struct Reply {
    Nanos ready;
    std::size_t bytes;
    Nanos read = -1;  // when its IN transfer ended; -1 not yet
  };

  Nanos onBus(Nanos earliest, std::size_t bytes);
  void readRepliesReadyBy(Nanos t);
  void readReply(Reply& reply);
  Nanos replyRoomAt();
  void forgetOldReplies();

  ModelClock& clock_;
  const ProgrammerTiming& timing_;
  Nanos submitted_;  // when the host handed the transfers over
  Nanos start_;      // when the first can cross the bus
  Nanos busFree_;
  Nanos engineFree_;
  // Start times of the packets that may still hold an OUT buffer.
  std::deque<Nanos> recentStarts_;
  std::deque<Reply> replies_;       // answers not yet read, and the last ones read
  std::size_t unreadFrom_ = 0;      // index into replies_ of the first unread
};

}  // namespace brevix::sim
