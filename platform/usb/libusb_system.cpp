// The seam's system side: libusb's asynchronous transfers, one event thread.
#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/usb/libusb_api.h"
#include "platform/usb/libusb_context.h"

namespace brevix::platform::usb {

namespace {

// The assertions below tie our numbers to libusb's at compile time. Statuses and errors can then
// cross the seam as plain ints, untranslated; a mismatch stops the build.
constexpr bool sameNumber(int libusb, int ours) { return libusb == ours; }
static_assert(sameNumber(LIBUSB_TRANSFER_COMPLETED, kTransferCompleted) &&
              sameNumber(LIBUSB_TRANSFER_ERROR, kTransferError) &&
              sameNumber(LIBUSB_TRANSFER_TIMED_OUT, kTransferTimedOut) &&
              sameNumber(LIBUSB_TRANSFER_CANCELLED, kTransferCancelled) &&
              sameNumber(LIBUSB_TRANSFER_STALL, kTransferStall) &&
              sameNumber(LIBUSB_TRANSFER_NO_DEVICE, kTransferNoDevice) &&
              sameNumber(LIBUSB_TRANSFER_OVERFLOW, kTransferOverflow));
static_assert(sameNumber(LIBUSB_ERROR_IO, kLibusbErrorIo) &&
              sameNumber(LIBUSB_ERROR_INVALID_PARAM, kLibusbErrorInvalidParam) &&
              sameNumber(LIBUSB_ERROR_ACCESS, kLibusbErrorAccess) &&
              sameNumber(LIBUSB_ERROR_NO_DEVICE, kLibusbErrorNoDevice) &&
              sameNumber(LIBUSB_ERROR_NOT_FOUND, kLibusbErrorNotFound) &&
              sameNumber(LIBUSB_ERROR_BUSY, kLibusbErrorBusy) &&
              sameNumber(LIBUSB_ERROR_NO_MEM, kLibusbErrorNoMem) &&
              sameNumber(LIBUSB_ERROR_NOT_SUPPORTED, kLibusbErrorNotSupported) &&
              sameNumber(LIBUSB_ERROR_OTHER, kLibusbErrorOther));

// How long closing a device waits for its cancelled transfers to come back.
constexpr auto kCancelGrace = std::chrono::milliseconds(2000);

libusb_context* native(void* context) { return static_cast<libusb_context*>(context); }

const LibusbContextCalls kSystemCalls{
    [](void** context) {
      // A typed local is needed because a void** cannot be handed to libusb_init as a
      // libusb_context**.
      libusb_context* made = nullptr;
      const int result = libusb_init(&made);
      *context = made;
      return result;
    },
    [](void* context) { libusb_exit(native(context)); },
    [](void* context) {
      // 0 s and 200000 µs, so an idle wait ends after about 200 ms and the event loop looks at its
      // stop flag again.
      timeval wait{0, 200000};
      libusb_handle_events_timeout_completed(native(context), &wait, nullptr);
    },
    [](void* context) { libusb_interrupt_event_handler(native(context)); },
};

// The transfers of one device still in flight; outlives the device object
// when a transfer does not come back in time.
struct Flight {
  std::mutex mutex;
  std::condition_variable drained;
  // A transfer is listed from just before its submission until its completion has run, and is
  // freed only after it leaves the map. Whoever finds one here under the mutex can therefore still
  // cancel it.
  std::map<std::uint64_t, libusb_transfer*> transfers;
  // Counts up and is not reused within a device, so the id of an ended transfer cannot hit a later
  // one.
  std::uint64_t next = 1;
};

// One per transfer, reached through the transfer's user_data. It is deleted by onTransferDone, or
// by the start path when the transfer never got under way.
struct TransferContext {
  std::shared_ptr<Flight> flight;
  std::uint64_t id = 0;
  LibusbTransferDone done;
  // Stays empty for control OUT and for bulk; bulk data moves straight to or from the caller's
  // buffer.
  std::span<std::uint8_t> inData;          // control IN: where the data stage goes
  std::vector<std::uint8_t> controlBuffer;  // setup packet + data stage
};

// Called by libusb from event handling once a submitted transfer ends, cancelled ones included.
// The order matters: data is copied before done reports it, done runs without the flight mutex so
// that it may call cancel(), and the transfer leaves the map before it is freed.
void LIBUSB_CALL onTransferDone(libusb_transfer* transfer) {
  auto* state = static_cast<TransferContext*>(transfer->user_data);
  const int length = transfer->actual_length;
  if (!state->inData.empty() && length > 0) {
    // For a control transfer actual_length leaves out the setup packet. If 64 bytes arrive and the
    // caller has room for 16, 16 are copied, while done is still told 64.
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(length),
                                                    state->inData.size());
    std::memcpy(state->inData.data(), libusb_control_transfer_get_data(transfer), count);
  }
  state->done(transfer->status, length);
  {
    std::lock_guard guard(state->flight->mutex);
    state->flight->transfers.erase(state->id);
  }
  state->flight->drained.notify_all();
  libusb_free_transfer(transfer);
  // Last, because state holds a share of the flight, which may be the final one if the device
  // object is already gone.
  delete state;
}

// An open handle with interface 0 claimed, both given back on destruction. Starting a transfer
// hands its memory to the completion callback; the flight records what the destructor still has to
// wait for.
class SystemDevice final : public LibusbDevice {
 public:
  SystemDevice(std::shared_ptr<LibusbContext> context, libusb_device_handle* handle,
               std::vector<LibusbEndpoint> endpoints)
      : context_(std::move(context)), handle_(handle), endpoints_(std::move(endpoints)) {}

  ~SystemDevice() override {
    std::unique_lock lock(flight_->mutex);
    // Cancelling only asks; each transfer still comes back through onTransferDone on the event
    // thread. That needs this mutex, which wait_for releases while it waits.
    for (const auto& [id, transfer] : flight_->transfers) libusb_cancel_transfer(transfer);
    const bool drained = flight_->drained.wait_for(
        lock, kCancelGrace, [this] { return flight_->transfers.empty(); });
    lock.unlock();
    // A transfer still out refers to the handle: leave it open rather
    // than free it under libusb.
    if (!drained) return;
    libusb_release_interface(handle_, 0);
    libusb_close(handle_);
  }

  std::vector<LibusbEndpoint> endpoints() override { return endpoints_; }

  int startControl(const LibusbControlSetup& setup, std::span<std::uint8_t> data,
                   LibusbTransferDone done, std::uint64_t& id) override {
    auto* state = new TransferContext{flight_, 0, std::move(done), {}, {}};
    // libusb wants the setup packet and the data stage in one block that lives as long as the
    // transfer: for wLength 64, 8 + 64 = 72 bytes.
    state->controlBuffer.resize(LIBUSB_CONTROL_SETUP_SIZE + setup.wLength);
    libusb_fill_control_setup(state->controlBuffer.data(), setup.bmRequestType, setup.bRequest,
                              setup.wValue, setup.wIndex, setup.wLength);
    // Bounds the copy by both sizes. With wLength 64 and 16 bytes of data, an IN transfer delivers
    // at most 16; an OUT transfer sends those 16 followed by the zeros from resize.
    const std::size_t stage = std::min<std::size_t>(data.size(), setup.wLength);
    if ((setup.bmRequestType & LIBUSB_ENDPOINT_IN) != 0) {
      state->inData = data.first(stage);
    } else if (stage > 0) {
      std::memcpy(state->controlBuffer.data() + LIBUSB_CONTROL_SETUP_SIZE, data.data(), stage);
    }
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    // A failed start is reported by the return value alone; done is not called.
    if (transfer == nullptr) {
      delete state;
      return LIBUSB_ERROR_NO_MEM;
    }
    // The setup packet must already be in the buffer, since libusb takes the transfer length from
    // its wLength. The final 0 means no timeout: the transfer runs until it ends or is cancelled.
    libusb_fill_control_transfer(transfer, handle_, state->controlBuffer.data(), onTransferDone,
                                 state, 0);
    return submit(transfer, state, id);
  }

  int startBulk(std::uint8_t endpoint, std::span<std::uint8_t> data, LibusbTransferDone done,
                std::uint64_t& id) override {
    auto* state = new TransferContext{flight_, 0, std::move(done), {}, {}};
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (transfer == nullptr) {
      delete state;
      return LIBUSB_ERROR_NO_MEM;
    }
    // libusb uses data directly, so the caller must keep it alive until done is called. The top
    // bit of endpoint gives the direction.
    libusb_fill_bulk_transfer(transfer, handle_, endpoint, data.data(),
                              static_cast<int>(data.size()), onTransferDone, state, 0);
    return submit(transfer, state, id);
  }

  void cancel(std::uint64_t id) override {
    // Held across the cancel so that the completion cannot remove and free the transfer in
    // between. An id no longer listed is ignored.
    std::lock_guard guard(flight_->mutex);
    const auto found = flight_->transfers.find(id);
    if (found != flight_->transfers.end()) libusb_cancel_transfer(found->second);
  }

 private:
  int submit(libusb_transfer* transfer, TransferContext* state, std::uint64_t& id) {
    {
      // Registered before submission because the completion may run on the event thread before
      // libusb_submit_transfer returns; its erase would otherwise come before the insert and leave
      // a dead entry.
      std::lock_guard guard(flight_->mutex);
      state->id = flight_->next++;
      flight_->transfers.emplace(state->id, transfer);
    }
    const int submitted = libusb_submit_transfer(transfer);
    // libusb makes no callback for a transfer it refused, so the entry, the transfer and its state
    // are cleaned up here.
    if (submitted != LIBUSB_SUCCESS) {
      {
        std::lock_guard guard(flight_->mutex);
        flight_->transfers.erase(state->id);
      }
      libusb_free_transfer(transfer);
      delete state;
      return submitted;
    }
    id = state->id;
    return LIBUSB_SUCCESS;
  }

  // Keeps the context (and the event thread that completes the cancelled
  // transfers) until this handle is closed.
  const std::shared_ptr<LibusbContext> context_;
  libusb_device_handle* const handle_;
  const std::vector<LibusbEndpoint> endpoints_;
  // Shared with each TransferContext, so a completion that arrives after the destructor gave up
  // still finds the mutex and the map.
  const std::shared_ptr<Flight> flight_ = std::make_shared<Flight>();
};

LibusbDeviceInfo describe(libusb_device* device) {
  LibusbDeviceInfo info;
  libusb_device_descriptor descriptor{};
  if (libusb_get_device_descriptor(device, &descriptor) == LIBUSB_SUCCESS) {
    info.vendorId = descriptor.idVendor;
    info.productId = descriptor.idProduct;
  }
  info.bus = libusb_get_bus_number(device);
  std::uint8_t ports[8];
  // A root hub yields 0 and an error a negative number; both leave ports empty, the case
  // portChainName writes as "usb" and the bus number.
  const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
  if (depth > 0) info.ports.assign(ports, ports + depth);
  return info;
}

// Reads the first alternate setting of the first interface, in descriptor order, which is the
// order pipeEndpoint counts in. Without an active configuration the list is empty, and then no
// pipe maps to an endpoint.
std::vector<LibusbEndpoint> interfaceEndpoints(libusb_device* device) {
  std::vector<LibusbEndpoint> endpoints;
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS) return endpoints;
  if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
    const libusb_interface_descriptor& setting = config->interface[0].altsetting[0];
    for (int i = 0; i < setting.bNumEndpoints; ++i) {
      endpoints.push_back({setting.endpoint[i].bEndpointAddress, setting.endpoint[i].bmAttributes});
    }
  }
  libusb_free_config_descriptor(config);
  return endpoints;
}

class SystemLibusb final : public LibusbApi {
 public:
  std::vector<LibusbDeviceInfo> devices() override {
    std::vector<LibusbDeviceInfo> found;
    const std::shared_ptr<LibusbContext> context = systemLibusbContext();
    libusb_context* usb = context ? native(context->get()) : nullptr;
    libusb_device** list = nullptr;
    if (usb == nullptr) return found;
    const ssize_t count = libusb_get_device_list(usb, &list);
    for (ssize_t i = 0; i < count; ++i) found.push_back(describe(list[i]));
    // The 1 also drops the list's reference on each device. A negative count means that no list
    // was made.
    if (count >= 0) libusb_free_device_list(list, 1);
    return found;
  }

  std::unique_ptr<LibusbDevice> open(std::uint8_t bus, std::span<const std::uint8_t> ports,
                                     int& error) override {
    // Stays the answer when there is no context or no device matches; openDevice overwrites it for
    // a match.
    error = LIBUSB_ERROR_NOT_FOUND;
    const std::shared_ptr<LibusbContext> context = systemLibusbContext();
    libusb_context* usb = context ? native(context->get()) : nullptr;
    libusb_device** list = nullptr;
    if (usb == nullptr) return nullptr;
    const ssize_t count = libusb_get_device_list(usb, &list);
    std::unique_ptr<LibusbDevice> opened;
    for (ssize_t i = 0; i < count && !opened; ++i) {
      const LibusbDeviceInfo info = describe(list[i]);
      if (info.bus != bus || !std::equal(info.ports.begin(), info.ports.end(), ports.begin(),
                                         ports.end())) {
        continue;
      }
      opened = openDevice(context, list[i], error);
      break;
    }
    // Only after openDevice, which still reads the device from the list. An open handle keeps its
    // own reference.
    if (count >= 0) libusb_free_device_list(list, 1);
    // Listing devices needs no event thread; transfers do, so it is running before the caller gets
    // the device.
    if (opened) context->runEvents();
    return opened;
  }

 private:
  static std::unique_ptr<LibusbDevice> openDevice(const std::shared_ptr<LibusbContext>& context,
                                                  libusb_device* device, int& error) {
    libusb_device_handle* handle = nullptr;
    error = libusb_open(device, &handle);
    if (error != LIBUSB_SUCCESS) return nullptr;
    // Has to precede the claim: libusb then detaches a kernel driver when claiming and reattaches
    // it on release. The result is ignored because some platforms do not support this.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    error = libusb_claim_interface(handle, 0);
    if (error != LIBUSB_SUCCESS) {
      // No SystemDevice owns the handle yet, so it is closed by hand.
      libusb_close(handle);
      return nullptr;
    }
    return std::make_unique<SystemDevice>(context, handle, interfaceEndpoints(device));
  }
};

}  // namespace

std::shared_ptr<LibusbContext> systemLibusbContext() {
  // The process's share, let go at the static teardown; open devices keep
  // their own.
  static const std::shared_ptr<LibusbContext> process = std::make_shared<LibusbContext>(kSystemCalls);
  return process;
}

LibusbApi& systemLibusb() {
  static SystemLibusb instance;
  return instance;
}

}  // namespace brevix::platform::usb
