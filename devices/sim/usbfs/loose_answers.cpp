#include "devices/sim/usbfs/loose_answers.h"

#include "devices/sim/loose_replies.h"

namespace brevix::usbfs {
namespace {

std::vector<Bytes> packeted(std::vector<std::uint8_t> packet) {
  return sim::looselyPacketed(packet);
}

}  // namespace

std::unique_ptr<UsbFunction> LooseAnswers::ch347(std::unique_ptr<UsbFunction> inner) {
  return std::make_unique<LooseAnswers>(std::move(inner), sim::looselyAnswered);
}

std::unique_ptr<UsbFunction> LooseAnswers::ft232h(std::unique_ptr<UsbFunction> inner) {
  return std::make_unique<LooseAnswers>(std::move(inner), packeted);
}

std::optional<Bytes> LooseAnswers::bulkIn(std::uint8_t endpoint) {
  if (pieces_.empty()) {
    std::optional<Bytes> answer = inner_->bulkIn(endpoint);
    if (!answer) return answer;
    for (Bytes& piece : loosen_(std::move(*answer))) pieces_.push_back(std::move(piece));
    if (pieces_.empty()) return std::nullopt;
  }
  Bytes next = std::move(pieces_.front());
  pieces_.pop_front();
  return next;
}

}  // namespace brevix::usbfs
