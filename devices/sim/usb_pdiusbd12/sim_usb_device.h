// The common ground of the simulated USB devices here: a virtual device
// that records every request, answers the next ones as a test scripts them,
// and loops the bytes written on its bulk OUT pipe back out of its bulk IN
// pipe. Control requests are the concrete device's. Thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/usb/request.h"
#include "platform/usb/virtual_device.h"

namespace brevix::sim {

// One request as the device saw it.
struct SimUsbRequest {
  platform::usb::RequestKind kind = platform::usb::RequestKind::control;
  int pipe = -1;               // -1: the interface itself
  std::uint32_t code = 0;      // control requests only
  std::uint32_t outputSize = 0;  // room for the answer (control, bulk IN)
  std::vector<std::uint8_t> input;  // control input, or the data of a bulk OUT
};

// How one request is answered: at most `limit` bytes, or failed with `error`.
struct SimAnswer {
  std::uint32_t limit = UINT32_MAX;
  std::uint32_t error = 0;

  static SimAnswer Limit(std::uint32_t count) { return {count, 0}; }
  static SimAnswer Fail(std::uint32_t error) { return {0, error}; }
};

class SimUsbDevice : public platform::usb::VirtualDevice {
 public:
  // The bulk pipes that open (PIPEnn), besides the interface itself.
  SimUsbDevice(int inPipe, int outPipe);

  bool acceptOpen(int pipe) override;
  void submit(const std::shared_ptr<platform::usb::Request>& request) final;

  // Answers for the next requests, in order of arrival; past them every
  // request is answered in full.
  void Script(std::vector<SimAnswer> answers);
  std::vector<SimUsbRequest> Requests() const;
  // Bytes that the IN pipe sends next, after those already waiting.
  void Feed(std::span<const std::uint8_t> bytes);
  // Taken at the OUT pipe and not yet sent back.
  std::vector<std::uint8_t> Waiting() const;

 protected:
  // Answers a control request, called under the device's lock: the byte
  // count (at most `limit`), with `error` set when it fails.
  virtual std::uint32_t ServeControl(platform::usb::Request& request, std::uint32_t limit,
                                     std::uint32_t& error) = 0;

  mutable std::mutex mutex;

 private:
  std::uint32_t Serve(platform::usb::Request& request, std::uint32_t limit,
                      std::uint32_t& error);
  std::uint32_t ServeBulkIn(platform::usb::Request& request, std::uint32_t limit);
  std::uint32_t ServeBulkOut(const platform::usb::Request& request, std::uint32_t limit);

  const int inPipe;
  const int outPipe;
  std::deque<SimAnswer> answers;
  std::vector<SimUsbRequest> requests;
  std::deque<std::uint8_t> loop;
};

}  // namespace brevix::sim
