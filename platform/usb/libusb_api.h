// The few libusb calls the USB back end makes, behind an interface, so the
// back end's mapping (classes to devices, paths, pipes, control requests)
// runs against a fake in tests. The system implementation is the only
// code that includes libusb.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace brevix::platform::usb {

// libusb's own numbers (transfer status, error codes), so both sides of
// the seam speak them.
enum LibusbTransferStatus : int {
  kTransferCompleted = 0,
  kTransferError = 1,
  kTransferTimedOut = 2,
  kTransferCancelled = 3,
  kTransferStall = 4,
  kTransferNoDevice = 5,
  kTransferOverflow = 6,
};
enum LibusbError : int {
  kLibusbSuccess = 0,
  kLibusbErrorIo = -1,
  kLibusbErrorInvalidParam = -2,
  kLibusbErrorAccess = -3,
  kLibusbErrorNoDevice = -4,
  kLibusbErrorNotFound = -5,
  kLibusbErrorBusy = -6,
  kLibusbErrorNoMem = -11,
  kLibusbErrorNotSupported = -12,
  kLibusbErrorOther = -99,
};

struct LibusbDeviceInfo {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint8_t bus = 0;
  std::vector<std::uint8_t> ports;  // from the root hub down; empty for a root hub
};

struct LibusbEndpoint {
  std::uint8_t address = 0;     // bit 7 set: IN
  std::uint8_t attributes = 0;  // bits 0-1: transfer type, 2 = bulk
};

// The five fields libusb_control_transfer takes before its data buffer.
struct LibusbControlSetup {
  std::uint8_t bmRequestType = 0;
  std::uint8_t bRequest = 0;
  std::uint16_t wValue = 0;
  std::uint16_t wIndex = 0;
  std::uint16_t wLength = 0;
  friend bool operator==(const LibusbControlSetup&, const LibusbControlSetup&) = default;
};

// Runs once per started transfer, on libusb's event thread, with a
// LibusbTransferStatus and the bytes moved.
using LibusbTransferDone = std::function<void(int status, int actualLength)>;

// An opened device with interface 0 claimed.
class LibusbDevice {
 public:
  // Cancels what is still in flight, waits (bounded) for it, releases the
  // interface and closes the device.
  virtual ~LibusbDevice() = default;
  // Endpoints of interface 0 (first alternate setting), in descriptor order.
  virtual std::vector<LibusbEndpoint> endpoints() = 0;
  // Start a transfer without time-out (the caller's bounded wait and
  // cancel end it); `data` stays valid until `done` has run. A LibusbError;
  // on kLibusbSuccess `id` names the transfer for cancel and `done` will run.
  virtual int startControl(const LibusbControlSetup& setup, std::span<std::uint8_t> data,
                           LibusbTransferDone done, std::uint64_t& id) = 0;
  virtual int startBulk(std::uint8_t endpoint, std::span<std::uint8_t> data,
                        LibusbTransferDone done, std::uint64_t& id) = 0;
  // Asks libusb to stop the transfer; its `done` still runs.
  virtual void cancel(std::uint64_t id) = 0;
};

class LibusbApi {
 public:
  virtual ~LibusbApi() = default;
  virtual std::vector<LibusbDeviceInfo> devices() = 0;
  // Null on failure, the LibusbError in `error`.
  virtual std::unique_ptr<LibusbDevice> open(std::uint8_t bus, std::span<const std::uint8_t> ports,
                                             int& error) = 0;
};

// The system's libusb.
LibusbApi& systemLibusb();
// The API the back end uses: the installed one (tests), else systemLibusb().
LibusbApi& libusbApi();
// Installs `api` (not owned); null restores the system's.
void setLibusbApi(LibusbApi* api);

}  // namespace brevix::platform::usb
