/*
 * Serves vendor control and bulk requests for the simulated devices and logs an event for each. A
 * request is completed inside submit, before it returns: firmware requests and firmware block data
 * go to the shared ISP firmware, the rest to the Own functions of the derived device. One mutex
 * covers the firmware, the settings and the event log, and the derived devices guard their state
 * with it as well. Tests read the results as copies or wait for a number of events.
 */
#include "devices/sim/usb/sim_vendor_device.h"

#include <algorithm>
#include <chrono>

#include "platform/tick.h"
#include "platform/usb/codes.h"

namespace brevix::sim {

namespace usb = platform::usb;

namespace {

// In a setup packet bit 7 is the direction, set for device to host, and bits 6 and 5 hold the
// type, here vendor; the zero low bits address the device itself.
constexpr std::uint8_t kVendorIn = 0xC0;
constexpr std::uint8_t kVendorOut = 0x40;
constexpr int kReadPipe = 0;   // \PIPE00
constexpr int kWritePipe = 1;  // \PIPE01

}  // namespace

void SimVendorDevice::submit(const std::shared_ptr<usb::Request>& request) {
  SimUsbEvent event;
  // Read before waiting for the mutex, so the tick tells when the request came in, not when its
  // turn came.
  event.tick = platform::tickCount();
  {
    // Held while the request is served, so the Own functions run one at a time and with the mutex
    // already locked.
    std::lock_guard guard(mutex_);
    switch (request->kind()) {
      case usb::RequestKind::control:
        Control(*request, event);
        break;
      case usb::RequestKind::bulkIn:
        BulkIn(*request, event);
        break;
      case usb::RequestKind::bulkOut:
        BulkOut(*request, event);
        break;
    }
    // Logged under the same lock that covered the completion: whoever sees a request complete and
    // then calls Events finds its event there.
    events_.push_back(std::move(event));
  }
  arrived_.notify_all();
}

// Tells two failures apart: a request without a setup packet or with an unknown code ends with
// ERROR_INVALID_FUNCTION, a stall by the device with ERROR_GEN_FAILURE. An unknown code is logged
// as a stalled vendorOut.
void SimVendorDevice::Control(usb::Request& request, SimUsbEvent& event) {
  const std::optional<usb::SetupPacket> setup = request.setupPacket();
  const bool in = request.code() == usb::IOCTL_VENDOR_IN;
  event.kind = in ? SimUsbEvent::Kind::vendorIn : SimUsbEvent::Kind::vendorOut;
  if (!setup || (!in && request.code() != usb::IOCTL_VENDOR_OUT)) {
    event.stalled = true;
    request.complete(0, usb::ERROR_INVALID_FUNCTION);
    return;
  }
  event.setup = *setup;
  event.requested = static_cast<std::uint32_t>(request.output().size());
  const std::uint8_t code = setup->bRequest;
  const bool ownFirmware = SimIspFirmware::Handles(code);
  // Checked before anything is dispatched, so a request stalled here changes no device or firmware
  // state. Firmware requests can be stalled this way too.
  if (stalled_.contains(code) || setup->bmRequestType != (in ? kVendorIn : kVendorOut)) {
    event.stalled = true;
    request.complete(0, usb::ERROR_GEN_FAILURE);
    return;
  }
  if (in) {
    std::optional<std::vector<std::uint8_t>> reply =
        ownFirmware ? firmware_.VendorIn(*setup) : OwnVendorIn(*setup);
    // No reply means the device does not know the request in this direction, as with the block
    // header 0x11 sent as a read.
    if (!reply) {
      event.stalled = true;
      request.complete(0, usb::ERROR_GEN_FAILURE);
      return;
    }
    // The shortest of the three wins: a 16-byte reply to a wLength of 5 with a 64-byte buffer
    // gives 5 bytes, and the log keeps those 5.
    const std::size_t n =
        std::min({reply->size(), std::size_t{setup->wLength}, request.output().size()});
    std::copy_n(reply->begin(), n, request.output().begin());
    event.data.assign(reply->begin(), reply->begin() + static_cast<std::ptrdiff_t>(n));
    request.complete(static_cast<std::uint32_t>(n));
    return;
  }
  // The input starts with the setup packet and the data stage follows it. The minimum keeps the
  // offset inside the input when that is shorter than a setup packet.
  const auto stage =
      request.input().subspan(std::min(request.input().size(), usb::SetupPacket::kSize));
  // The data stage is kept in the log even if the request then stalls; the handlers below get only
  // the setup packet.
  event.data.assign(stage.begin(), stage.end());
  const bool accepted = ownFirmware ? firmware_.VendorOut(*setup) : OwnVendorOut(*setup);
  event.stalled = !accepted;
  request.complete(0, accepted ? usb::ERROR_SUCCESS : usb::ERROR_GEN_FAILURE);
}

void SimVendorDevice::BulkIn(usb::Request& request, SimUsbEvent& event) {
  event.kind = SimUsbEvent::Kind::bulkIn;
  if (request.pipe() != kReadPipe) {
    event.stalled = true;
    request.complete(0, usb::ERROR_INVALID_FUNCTION);
    return;
  }
  const auto length = static_cast<std::uint32_t>(request.output().size());
  event.requested = length;
  std::vector<std::uint8_t> bytes = OwnBulkIn(length);
  // Cuts an answer that is longer than asked, so the copy below cannot run past the host's buffer.
  // An empty answer completes with 0 bytes and is no stall.
  bytes.resize(std::min<std::size_t>(bytes.size(), length));
  std::copy(bytes.begin(), bytes.end(), request.output().begin());
  event.data = bytes;
  request.complete(static_cast<std::uint32_t>(bytes.size()));
}

void SimVendorDevice::BulkOut(usb::Request& request, SimUsbEvent& event) {
  event.kind = SimUsbEvent::Kind::bulkOut;
  if (request.pipe() != kWritePipe) {
    event.stalled = true;
    request.complete(0, usb::ERROR_INVALID_FUNCTION);
    return;
  }
  const std::span<const std::uint8_t> data = request.input();
  event.requested = static_cast<std::uint32_t>(data.size());
  // An unfinished firmware block has first claim on the pipe. One transfer goes to one receiver:
  // if the block lacks 2 bytes and 10 arrive, 2 are taken and the other 8 are not passed to
  // OwnBulkOut.
  const std::uint32_t taken =
      firmware_.ExpectsBlock() ? firmware_.TakeBlock(data) : OwnBulkOut(data);
  // The log keeps the bytes taken, while requested holds the number sent, so a short write shows
  // as a difference between them.
  event.data.assign(data.begin(), data.begin() + taken);
  request.complete(taken);
}

std::vector<SimUsbEvent> SimVendorDevice::Events() const {
  std::lock_guard guard(mutex_);
  return events_;
}

std::vector<std::uint8_t> SimVendorDevice::RequestCodes() const {
  std::lock_guard guard(mutex_);
  std::vector<std::uint8_t> codes;
  for (const SimUsbEvent& event : events_) {
    // Bulk events carry no setup packet of their own and are left out; stalled control requests
    // are included.
    if (event.kind == SimUsbEvent::Kind::vendorIn || event.kind == SimUsbEvent::Kind::vendorOut) {
      codes.push_back(event.setup.bRequest);
    }
  }
  return codes;
}

// Restarts the count that WaitForEvents looks at; the firmware state and the settings stay.
void SimVendorDevice::ClearEvents() {
  std::lock_guard guard(mutex_);
  events_.clear();
}

// True once the log holds n events, at once if it already does, and false if the time runs out
// first. The count covers everything logged since the last clear, not just events after the call.
bool SimVendorDevice::WaitForEvents(std::size_t n, std::uint32_t realTimeoutMs) const {
  std::unique_lock guard(mutex_);
  return arrived_.wait_for(guard, std::chrono::milliseconds(realTimeoutMs),
                           [&] { return events_.size() >= n; });
}

// The stall holds for every later request with this code, in both directions, until it is lifted
// with false.
void SimVendorDevice::Stall(std::uint8_t request, bool stall) {
  std::lock_guard guard(mutex_);
  if (stall) {
    stalled_.insert(request);
  } else {
    stalled_.erase(request);
  }
}

void SimVendorDevice::SetIspReply(const std::array<std::uint8_t, 16>& reply) {
  std::lock_guard guard(mutex_);
  firmware_.ispReply = reply;
}

void SimVendorDevice::SetEraseStatus(std::uint8_t status) {
  std::lock_guard guard(mutex_);
  firmware_.eraseStatus = status;
}

void SimVendorDevice::SetLeaveStatus(std::uint8_t status) {
  std::lock_guard guard(mutex_);
  firmware_.leaveStatus = status;
}

void SimVendorDevice::SetBlankByte(std::optional<std::uint8_t> byte) {
  std::lock_guard guard(mutex_);
  firmware_.blankByte = byte;
}

void SimVendorDevice::SetWrongChecksumBlock(std::uint32_t blockNumber) {
  std::lock_guard guard(mutex_);
  firmware_.wrongChecksumBlocks.insert(blockNumber);
}

// Copies the whole memory under the lock, so the caller gets a state between two requests, not the
// middle of one.
std::vector<std::uint8_t> SimVendorDevice::FirmwareMemory() const {
  std::lock_guard guard(mutex_);
  return firmware_.memory;
}

std::vector<SimFirmwareBlock> SimVendorDevice::FirmwareBlocks() const {
  std::lock_guard guard(mutex_);
  return firmware_.blocks;
}

bool SimVendorDevice::InIsp() const {
  std::lock_guard guard(mutex_);
  return firmware_.inIsp;
}

}  // namespace brevix::sim
