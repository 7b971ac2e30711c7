#include "devices/sim/usbfs/loose_answers.h"

#include "devices/sim/loose_replies.h"

namespace brevix::usbfs {

std::optional<Bytes> LooseCh347Answers::bulkIn(std::uint8_t endpoint) {
  if (pieces_.empty()) {
    std::optional<Bytes> answer = inner_->bulkIn(endpoint);
    if (!answer) return answer;
    for (Bytes& piece : sim::looselyAnswered(std::move(*answer)))
      pieces_.push_back(std::move(piece));
  }
  Bytes next = std::move(pieces_.front());
  pieces_.pop_front();
  return next;
}

}  // namespace brevix::usbfs
