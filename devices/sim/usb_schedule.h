// When the packets of one USB exchange cross the bus and run on the
// device, in modelled time. The host hands its OUT transfers and its IN
// transfers over (all at once, or as its queue allows): the exchange
// starts one round trip after the host's last completion, at the next
// frame where the bus has frames, then packets overlap as the device
// allows. The bus carries one packet at a time; the device takes an OUT
// packet only while it has room for it, runs one at a time, and runs a
// packet that answers only while it has room for the answer, which waits
// there until an IN transfer takes it.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "devices/sim/model_clock.h"

namespace brevix::sim {

// How the host hands the IN transfers of an exchange over.
struct HostQueue {
  // IN transfers kept handed over at once; each further one follows one
  // round trip after the oldest one ends. 0: all at once.
  std::size_t inFlight = 0;
  // The first IN transfer follows only once the OUT transfers are done
  // (a synchronous write, then a read).
  bool inAfterOut = false;
};

class ExchangeSchedule {
 public:
  // Starts one round trip after the host's last completion.
  explicit ExchangeSchedule(ModelClock& clock, HostQueue queue = {});

  // The next OUT packet (or command frame) of `outBytes`, which keeps the
  // device busy for `deviceTime` and answers with `replyBytes` (0: no
  // answer). Answers when the device starts running it; the clock's pins
  // are set there.
  Nanos run(std::size_t outBytes, Nanos deviceTime, std::size_t replyBytes);
  // More of the command run last, with no packet of its own: a device
  // that answers one command with several reply packets, each of which it
  // handles as it does a packet.
  Nanos produce(Nanos deviceTime, std::size_t replyBytes);
  // The lengths of the host's IN transfers, in order; an answer longer
  // than a transfer is taken by the next ones. Without it each answer has
  // a transfer of its own.
  void inTransfers(std::vector<std::size_t> lengths);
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
    std::size_t taken = 0;  // by IN transfers so far
    Nanos read = -1;        // when its last byte crossed; -1 not yet
  };

  Nanos onBus(Nanos earliest, std::size_t bytes);
  Nanos handedOver(Nanos hostSees) const;
  Nanos nextInStart();
  void readRepliesReadyBy(Nanos t);
  void readReply();
  Nanos replyRoomAt();
  void forgetOldReplies();

  ModelClock& clock_;
  const ProgrammerTiming& timing_;
  HostQueue queue_;
  Nanos submitted_;  // when the host handed the transfers over
  Nanos start_;      // when the first can cross the bus
  Nanos busFree_;
  Nanos engineFree_;
  Nanos outDone_ = -1;  // when the last OUT packet so far crossed; -1: none yet
  // Start times of the packets that may still hold an OUT buffer.
  std::deque<Nanos> recentStarts_;
  std::deque<Reply> replies_;   // answers not yet read, and the last ones read
  std::size_t unreadFrom_ = 0;  // index into replies_ of the first unread
  // The host's IN transfers: the lengths still to come (empty: one an
  // answer), what the open one still wants, and the ends of those done.
  std::deque<std::size_t> inPlan_;
  std::size_t inOpenWants_ = 0;
  Nanos inOpenStart_ = 0;
  std::deque<Nanos> inEnds_;
};

}  // namespace brevix::sim
