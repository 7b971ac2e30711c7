#include "devices/sim/usbfs/loose_answers.h"

#include <algorithm>

#include "devices/usb/ch347_protocol.h"

namespace brevix::usbfs {
namespace ch347 = usb::ch347;

namespace {

Bytes frame(std::uint8_t command, const std::uint8_t* data, std::size_t n) {
  Bytes f(ch347::kHeaderSize + n);
  f[0] = command;
  f[1] = static_cast<std::uint8_t>(n & 0xFF);
  f[2] = static_cast<std::uint8_t>(n >> 8);
  std::copy(data, data + n, f.begin() + ch347::kHeaderSize);
  return f;
}

}  // namespace

std::optional<Bytes> LooseCh347Answers::bulkIn(std::uint8_t endpoint) {
  if (pieces_.empty()) {
    std::optional<Bytes> answer = inner_->bulkIn(endpoint);
    if (!answer || answer->size() < ch347::kHeaderSize) return answer;
    const std::uint8_t command = (*answer)[0];
    const std::size_t length = static_cast<std::size_t>((*answer)[1] | (*answer)[2] << 8);
    if (length + ch347::kHeaderSize != answer->size()) return answer;  // not one whole frame
    if ((command == ch347::kSetConfig || command == ch347::kWrite) && length == 1) {
      (*answer)[ch347::kHeaderSize] = kStatus;
      return answer;
    }
    if (command != ch347::kRead || length <= kReadPiece) return answer;
    const std::uint8_t* data = answer->data() + ch347::kHeaderSize;
    for (std::size_t at = 0; at < length; at += kReadPiece) {
      pieces_.push_back(frame(command, data + at, std::min(kReadPiece, length - at)));
    }
  }
  Bytes next = std::move(pieces_.front());
  pieces_.pop_front();
  return next;
}

}  // namespace brevix::usbfs
