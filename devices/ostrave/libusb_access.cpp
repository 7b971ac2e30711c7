#include "devices/ostrave/libusb_access.h"

#include <libusb.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace brevix::ostrave {
namespace {

using usb::UsbStatus;
using std::chrono::milliseconds;

// IN transfers kept queued at once during an exchange.
constexpr std::size_t kQueuedInTransfers = 32;
// After a cancel, libusb still owes the completions; this bounds the wait.
constexpr milliseconds kCancelGrace{2000};
constexpr milliseconds kEventSlice{100};

UsbStatus fromError(int error) {
  switch (error) {
    case LIBUSB_SUCCESS: return UsbStatus::Ok;
    case LIBUSB_ERROR_ACCESS: return UsbStatus::NoAccess;
    case LIBUSB_ERROR_NO_DEVICE: return UsbStatus::NoDevice;
    case LIBUSB_ERROR_NOT_FOUND: return UsbStatus::NotFound;
    case LIBUSB_ERROR_BUSY: return UsbStatus::Busy;
    case LIBUSB_ERROR_TIMEOUT: return UsbStatus::Timeout;
    case LIBUSB_ERROR_PIPE: return UsbStatus::Stall;
    default: return UsbStatus::Failed;
  }
}

UsbStatus fromTransferStatus(int status) {
  switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return UsbStatus::Ok;
    case LIBUSB_TRANSFER_TIMED_OUT: return UsbStatus::Timeout;
    case LIBUSB_TRANSFER_NO_DEVICE: return UsbStatus::NoDevice;
    case LIBUSB_TRANSFER_STALL: return UsbStatus::Stall;
    default: return UsbStatus::Failed;
  }
}

unsigned int timeoutMs(milliseconds timeout) {
  return static_cast<unsigned int>(std::max<milliseconds::rep>(1, timeout.count()));
}

bool matches(libusb_device* device, usb::UsbId id) {
  libusb_device_descriptor descriptor{};
  return libusb_get_device_descriptor(device, &descriptor) == 0 &&
         descriptor.idVendor == id.vendor && descriptor.idProduct == id.product;
}

// Where a device is plugged: its bus, then the ports from the root hub
// down. It stays while the device stays where it is; libusb's list order
// need not.
std::vector<std::uint8_t> placeOf(libusb_device* device) {
  std::uint8_t ports[8] = {};
  int depth = libusb_get_port_numbers(device, ports, sizeof ports);
  std::vector<std::uint8_t> place{libusb_get_bus_number(device)};
  if (depth > 0) place.insert(place.end(), ports, ports + depth);
  return place;
}

// The devices of `id` in the list, by where they are plugged, so that
// one programmer keeps its number while others come and go elsewhere.
std::vector<libusb_device*> devicesByPlace(libusb_device** list, ssize_t n, usb::UsbId id) {
  std::vector<std::pair<std::vector<std::uint8_t>, libusb_device*>> found;
  for (ssize_t i = 0; i < n; ++i) {
    if (matches(list[i], id)) found.emplace_back(placeOf(list[i]), list[i]);
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<libusb_device*> devices;
  for (const auto& entry : found) devices.push_back(entry.second);
  return devices;
}

// One exchange in flight. It owns copies of the data, so that if a
// transfer outlives its cancel the memory it points at is still there:
// such an exchange is then left allocated rather than freed under libusb,
// and it hands nothing more to the caller's answers.
class AsyncExchange {
 public:
  AsyncExchange(libusb_device_handle* handle, const usb::BulkExchange& request,
                milliseconds timeout);
  ~AsyncExchange();
  // Runs it to the end; false when libusb never gave back every transfer
  // (the result still says what ended it).
  bool run(libusb_context* context);
  UsbStatus result() const { return result_; }

 private:
  struct Slot {
    AsyncExchange* owner = nullptr;
    libusb_transfer* transfer = nullptr;
    std::vector<std::uint8_t> buffer;  // IN: what it brings
    bool isIn = false;
    bool busy = false;
  };

  static void LIBUSB_CALL completed(libusb_transfer* transfer);
  void onCompleted(Slot& slot);
  // Keeps as many IN transfers queued as the answers still due may need.
  void queueIn();
  bool submitIn(Slot& slot);
  void submitOut();
  void cancelAll();
  void fail(UsbStatus status);

  libusb_device_handle* handle_;
  std::uint8_t outEndpoint_;
  std::uint8_t inEndpoint_;
  std::vector<std::size_t> outLengths_;
  usb::InAnswers* answers_;
  unsigned int timeoutMs_;
  std::vector<std::uint8_t> out_;
  std::vector<Slot> slots_;
  std::size_t inFlight_ = 0;
  std::size_t busy_ = 0;
  UsbStatus result_ = UsbStatus::Ok;
};

AsyncExchange::AsyncExchange(libusb_device_handle* handle, const usb::BulkExchange& request,
                             milliseconds timeout)
    : handle_(handle),
      outEndpoint_(request.outEndpoint),
      inEndpoint_(request.inEndpoint),
      outLengths_(request.outLengths),
      answers_(request.answers),
      timeoutMs_(timeoutMs(timeout)),
      out_(request.out) {
  std::size_t inSlots = 0;
  if (answers_ != nullptr && request.inBuffer > 0) {
    inSlots = std::min(kQueuedInTransfers, answers_->transfersDue());
  } else {
    answers_ = nullptr;
  }
  slots_.resize(outLengths_.size() + inSlots);
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    slots_[i].owner = this;
    slots_[i].isIn = i >= outLengths_.size();
    if (slots_[i].isIn) slots_[i].buffer.assign(request.inBuffer, 0);
    slots_[i].transfer = libusb_alloc_transfer(0);
    if (slots_[i].transfer == nullptr) result_ = UsbStatus::Failed;
  }
}

AsyncExchange::~AsyncExchange() {
  for (Slot& slot : slots_) {
    if (slot.transfer != nullptr) libusb_free_transfer(slot.transfer);
  }
}

void LIBUSB_CALL AsyncExchange::completed(libusb_transfer* transfer) {
  Slot& slot = *static_cast<Slot*>(transfer->user_data);
  slot.owner->onCompleted(slot);
}

void AsyncExchange::onCompleted(Slot& slot) {
  slot.busy = false;
  --busy_;
  if (slot.isIn) --inFlight_;
  libusb_transfer* t = slot.transfer;
  if (t->status == LIBUSB_TRANSFER_CANCELLED) return;
  if (t->status != LIBUSB_TRANSFER_COMPLETED) {
    fail(fromTransferStatus(t->status));
    return;
  }
  if (!slot.isIn) {
    if (t->actual_length != t->length) fail(UsbStatus::Failed);
    return;
  }
  // IN transfers on one endpoint complete in the order they were queued.
  if (result_ != UsbStatus::Ok || answers_ == nullptr) return;
  fail(answers_->take(slot.buffer.data(), static_cast<std::size_t>(t->actual_length)));
  queueIn();
}

void AsyncExchange::queueIn() {
  if (answers_ == nullptr) return;
  std::size_t wanted = std::min(kQueuedInTransfers, answers_->transfersDue());
  for (Slot& slot : slots_) {
    if (result_ != UsbStatus::Ok || inFlight_ >= wanted) return;
    if (slot.isIn && !slot.busy) submitIn(slot);
  }
}

bool AsyncExchange::submitIn(Slot& slot) {
  libusb_fill_bulk_transfer(slot.transfer, handle_, inEndpoint_, slot.buffer.data(),
                            static_cast<int>(slot.buffer.size()), completed, &slot, timeoutMs_);
  int error = libusb_submit_transfer(slot.transfer);
  if (error != 0) {
    fail(fromError(error));
    return false;
  }
  slot.busy = true;
  ++busy_;
  ++inFlight_;
  return true;
}

void AsyncExchange::submitOut() {
  std::size_t offset = 0;
  for (std::size_t i = 0; i < outLengths_.size() && result_ == UsbStatus::Ok; ++i) {
    Slot& slot = slots_[i];
    std::size_t length = outLengths_[i];
    libusb_fill_bulk_transfer(slot.transfer, handle_, outEndpoint_, out_.data() + offset,
                              static_cast<int>(length), completed, &slot, timeoutMs_);
    offset += length;
    int error = libusb_submit_transfer(slot.transfer);
    if (error != 0) {
      fail(fromError(error));
      break;
    }
    slot.busy = true;
    ++busy_;
  }
}

void AsyncExchange::cancelAll() {
  for (Slot& slot : slots_) {
    if (slot.busy) libusb_cancel_transfer(slot.transfer);
  }
}

void AsyncExchange::fail(UsbStatus status) {
  if (result_ == UsbStatus::Ok) result_ = status;
}

// The IN transfers go first, so replies are taken as soon as they come.
bool AsyncExchange::run(libusb_context* context) {
  if (result_ == UsbStatus::Ok) {
    queueIn();
    submitOut();
  }
  auto deadline = std::chrono::steady_clock::now() + milliseconds(timeoutMs_);
  bool cancelled = false;
  while (busy_ > 0) {
    auto now = std::chrono::steady_clock::now();
    if (!cancelled && (result_ != UsbStatus::Ok || now >= deadline)) {
      fail(UsbStatus::Timeout);
      cancelAll();
      cancelled = true;
      deadline = now + kCancelGrace;
    } else if (cancelled && now >= deadline) {
      answers_ = nullptr;
      return false;
    }
    auto left = std::chrono::duration_cast<milliseconds>(deadline - now);
    auto slice = std::clamp<milliseconds>(left, milliseconds(1), kEventSlice);
    timeval tv{0, static_cast<suseconds_t>(slice.count() * 1000)};
    libusb_handle_events_timeout_completed(context, &tv, nullptr);
  }
  if (result_ == UsbStatus::Ok && answers_ != nullptr && answers_->transfersDue() > 0) {
    fail(UsbStatus::Failed);
  }
  answers_ = nullptr;
  return true;
}

class LibusbHandle final : public usb::UsbHandle {
 public:
  LibusbHandle(libusb_context* context, libusb_device_handle* handle,
               const LibusbAccess::Warn& warn)
      : context_(context), handle_(handle), warn_(warn) {}

  ~LibusbHandle() override {
    if (claimed_ >= 0) libusb_release_interface(handle_, claimed_);
    if (detached_ >= 0) libusb_attach_kernel_driver(handle_, detached_);
    libusb_close(handle_);
  }

  // A driver that will not let go may still leave the interface free to
  // claim, as the public drivers find: the claim decides.
  UsbStatus claimInterface(int number) override {
    if (libusb_kernel_driver_active(handle_, number) == 1) {
      int error = libusb_detach_kernel_driver(handle_, number);
      if (error == 0) {
        detached_ = number;
      } else if (warn_) {
        warn_("cannot detach the kernel driver from interface " + std::to_string(number) +
              " (" + libusb_strerror(static_cast<libusb_error>(error)) +
              "); trying to claim it anyway");
      }
    }
    int error = libusb_claim_interface(handle_, number);
    if (error != 0) return fromError(error);
    claimed_ = number;
    return UsbStatus::Ok;
  }

  UsbStatus deviceDescriptor(usb::UsbId& id, milliseconds timeout) override {
    std::uint8_t descriptor[LIBUSB_DT_DEVICE_SIZE] = {};
    int done = libusb_control_transfer(
        handle_, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
        static_cast<std::uint16_t>(LIBUSB_DT_DEVICE << 8), 0, descriptor, sizeof descriptor,
        timeoutMs(timeout));
    if (done < 0) return fromError(done);
    if (done < LIBUSB_DT_DEVICE_SIZE || descriptor[1] != LIBUSB_DT_DEVICE) {
      return UsbStatus::ShortReply;
    }
    id.vendor = static_cast<std::uint16_t>(descriptor[8] | descriptor[9] << 8);
    id.product = static_cast<std::uint16_t>(descriptor[10] | descriptor[11] << 8);
    return UsbStatus::Ok;
  }

  UsbStatus controlIn(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                      std::uint16_t index, std::uint8_t* data, std::size_t n, std::size_t& got,
                      milliseconds timeout) override {
    got = 0;
    int done = libusb_control_transfer(handle_, requestType | LIBUSB_ENDPOINT_IN, request, value,
                                       index, data, static_cast<std::uint16_t>(n),
                                       timeoutMs(timeout));
    if (done < 0) return fromError(done);
    got = static_cast<std::size_t>(done);
    return UsbStatus::Ok;
  }

  UsbStatus controlOut(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                       std::uint16_t index, const std::uint8_t* data, std::size_t n,
                       milliseconds timeout) override {
    std::vector<std::uint8_t> copy(data, data + n);  // libusb takes a non-const buffer
    int done = libusb_control_transfer(
        handle_, static_cast<std::uint8_t>(requestType & ~LIBUSB_ENDPOINT_IN), request, value,
        index, copy.data(), static_cast<std::uint16_t>(n), timeoutMs(timeout));
    if (done < 0) return fromError(done);
    return static_cast<std::size_t>(done) == n ? UsbStatus::Ok : UsbStatus::Failed;
  }

  UsbStatus bulkWrite(std::uint8_t endpoint, const std::uint8_t* data, std::size_t n,
                      milliseconds timeout) override {
    std::vector<std::uint8_t> copy(data, data + n);  // libusb takes a non-const buffer
    int done = 0;
    int error = libusb_bulk_transfer(handle_, endpoint, copy.data(), static_cast<int>(n), &done,
                                     timeoutMs(timeout));
    if (error != 0) return fromError(error);
    return static_cast<std::size_t>(done) == n ? UsbStatus::Ok : UsbStatus::Failed;
  }

  UsbStatus bulkRead(std::uint8_t endpoint, std::uint8_t* data, std::size_t n, std::size_t& got,
                     milliseconds timeout) override {
    int done = 0;
    int error = libusb_bulk_transfer(handle_, endpoint, data, static_cast<int>(n), &done,
                                     timeoutMs(timeout));
    got = done > 0 ? static_cast<std::size_t>(done) : 0;
    return fromError(error);
  }

  // The kernel answers for a device unplugged without a word on the bus:
  // its file's requests all fail with ENODEV.
  bool stillAttached() override {
    return libusb_kernel_driver_active(handle_, std::max(claimed_, 0)) != LIBUSB_ERROR_NO_DEVICE;
  }

  UsbStatus exchange(usb::BulkExchange& request, milliseconds timeout) override {
    auto flight = std::make_unique<AsyncExchange>(handle_, request, timeout);
    if (!flight->run(context_)) {
      // libusb still holds its transfers: never free them. What ended the
      // exchange (its time-out, or the failure that cancelled it) is the
      // answer all the same.
      return flight.release()->result();
    }
    return flight->result();
  }

 private:
  libusb_context* context_;
  libusb_device_handle* handle_;
  LibusbAccess::Warn warn_;
  int claimed_ = -1;
  int detached_ = -1;
};

}  // namespace

std::unique_ptr<LibusbAccess> LibusbAccess::create(std::string& error, Warn warn) {
  libusb_context* context = nullptr;
  int result = libusb_init(&context);
  if (result != 0) {
    error = libusb_strerror(static_cast<libusb_error>(result));
    return nullptr;
  }
  return std::unique_ptr<LibusbAccess>(new LibusbAccess(context, std::move(warn)));
}

LibusbAccess::~LibusbAccess() { libusb_exit(context_); }

int LibusbAccess::count(usb::UsbId id) {
  libusb_device** list = nullptr;
  ssize_t n = libusb_get_device_list(context_, &list);
  if (n < 0) return 0;
  int found = 0;
  for (ssize_t i = 0; i < n; ++i) found += matches(list[i], id) ? 1 : 0;
  libusb_free_device_list(list, 1);
  return found;
}

std::unique_ptr<usb::UsbHandle> LibusbAccess::open(usb::UsbId id, int index,
                                                   usb::UsbStatus& status) {
  libusb_device** list = nullptr;
  ssize_t n = libusb_get_device_list(context_, &list);
  if (n < 0) {
    status = fromError(static_cast<int>(n));
    return nullptr;
  }
  status = UsbStatus::NotFound;
  libusb_device_handle* handle = nullptr;
  std::vector<libusb_device*> devices = devicesByPlace(list, n, id);
  if (index >= 0 && static_cast<std::size_t>(index) < devices.size()) {
    status = fromError(libusb_open(devices[static_cast<std::size_t>(index)], &handle));
  }
  libusb_free_device_list(list, 1);
  if (handle == nullptr) return nullptr;
  return std::make_unique<LibusbHandle>(context_, handle, warn_);
}

}  // namespace brevix::ostrave
