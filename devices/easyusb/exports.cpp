// The two exports. Nothing thrown inside may leave the library: a failure
// is the -1 of a failed block.
#include "devices/easyusb/block_transfer.h"
#include "devices/easyusb/easyusb.h"

namespace {

template <typename Body>
int32_t Guarded(Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return -1;
  }
}

}  // namespace

extern "C" EASYUSB_API int32_t ReadData(uint32_t pipe, void* buffer, uint32_t count,
                                        uint32_t timeoutMs) {
  return Guarded([&] {
    return brevix::easyusb::TransferBlock(brevix::easyusb::Direction::in, pipe, buffer, count,
                                          timeoutMs);
  });
}

extern "C" EASYUSB_API int32_t WriteData(uint32_t pipe, const void* buffer, uint32_t count,
                                         uint32_t timeoutMs) {
  // A write only reads the buffer; the block transfer serves both directions.
  return Guarded([&] {
    return brevix::easyusb::TransferBlock(brevix::easyusb::Direction::out, pipe,
                                          const_cast<void*>(buffer), count, timeoutMs);
  });
}
