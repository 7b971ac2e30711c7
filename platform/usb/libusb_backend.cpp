/*
 * Serves USB devices through libusb. LibusbBackend lists the devices that the class map ties to an
 * interface class and opens them by path; handles on the same device share one SharedDevice. Each
 * open yields a LibusbTarget, which turns a Request into a control or bulk transfer. The
 * transfer's callback completes the Request with a translated status, and a transfer that cannot
 * start completes it at once, so callers learn the outcome from the Request alone.
 */
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/device_tree.h"
#include "platform/usb/backend.h"
#include "platform/usb/class_map.h"
#include "platform/usb/libusb_api.h"
#include "platform/usb/libusb_mapping.h"

namespace brevix::platform::usb {

namespace {

// Null stands for the system's libusb; atomic, so it can be read while another thread installs an
// API.
std::atomic<LibusbApi*> installedApi{nullptr};

// One libusb handle per device, shared by every handle opened on it; the
// device closes with the last of them.
class SharedDevice {
 public:
  explicit SharedDevice(std::unique_ptr<LibusbDevice> device)
      : device_(std::move(device)), endpoints_(device_->endpoints()) {}
  LibusbDevice& device() { return *device_; }
  const std::vector<LibusbEndpoint>& endpoints() const { return endpoints_; }

 private:
  // Must stay ahead of endpoints_: members are initialised in declaration order, and the endpoint
  // list is read from the device.
  const std::unique_ptr<LibusbDevice> device_;
  const std::vector<LibusbEndpoint> endpoints_;
};

// Called once the transfer has started, since its id is not known earlier. The hook holds the
// device weakly, so a request does not keep it open; if the device is gone, its destructor has
// already cancelled what was in flight.
void cancelOnRequest(const std::shared_ptr<Request>& request,
                     const std::shared_ptr<SharedDevice>& device, std::uint64_t id) {
  request->onCancel([weak = std::weak_ptr<SharedDevice>(device), id] {
    if (const auto live = weak.lock()) live->device().cancel(id);
  });
}

void submitControl(const std::shared_ptr<SharedDevice>& device,
                   const std::shared_ptr<Request>& request) {
  ControlPlan plan;
  // A request that cannot be planned ends here and does not reach the device.
  if (const std::uint32_t error = planControlTransfer(request->code(), request->input(), plan)) {
    request->complete(0, error);
    return;
  }
  // The packet goes out as the caller built it, so the data stage is
  // wLength long even where the caller has less room; the excess is dropped.
  auto staging = std::make_shared<std::vector<std::uint8_t>>(plan.setup.wLength);
  std::copy(plan.outData.begin(), plan.outData.end(), staging->begin());
  // The callback owns the request and the staging buffer, because the transfer's data must stay
  // valid until the callback has run.
  auto done = [request, staging, in = plan.deviceToHost](int status, int actualLength) {
    std::size_t count = actualLength > 0 ? static_cast<std::size_t>(actualLength) : 0;
    if (in) {
      // Bounded by the bytes moved, the staging size and the caller's room: with 18 bytes moved,
      // wLength 64 and room for 8, the caller gets 8 bytes and a count of 8.
      count = std::min({count, staging->size(), request->output().size()});
      if (count > 0) std::memcpy(request->output().data(), staging->data(), count);
    }
    request->complete(static_cast<std::uint32_t>(count), transferStatusError(status));
  };
  std::uint64_t id = 0;
  const int started = device->device().startControl(plan.setup, *staging, std::move(done), id);
  // The callback is promised only for a started transfer, so the request has to be completed here
  // or its waiter would sit out the whole wait.
  if (started != kLibusbSuccess) {
    request->complete(0, libusbErrorNumber(started));
    return;
  }
  cancelOnRequest(request, device, id);
}

void submitBulk(const std::shared_ptr<SharedDevice>& device, std::uint8_t endpoint,
                const std::shared_ptr<Request>& request) {
  const bool in = request->kind() == RequestKind::bulkIn;
  // Bit 7 of the address gives the direction: 0x81 is IN and takes only bulkIn, 0x02 is OUT and
  // takes only bulkOut.
  if (in != ((endpoint & 0x80) != 0)) {
    request->complete(0, ERROR_INVALID_FUNCTION);
    return;
  }
  std::shared_ptr<std::vector<std::uint8_t>> outData;
  std::span<std::uint8_t> data = request->output();
  if (!in) {
    // An OUT transfer sends from a copy that its callback keeps alive; for IN the pointer stays
    // null and libusb fills the request's output directly.
    outData = std::make_shared<std::vector<std::uint8_t>>(request->input().begin(),
                                                          request->input().end());
    data = *outData;
  }
  auto done = [request, outData](int status, int actualLength) {
    request->complete(actualLength > 0 ? static_cast<std::uint32_t>(actualLength) : 0,
                      transferStatusError(status));
  };
  std::uint64_t id = 0;
  const int started = device->device().startBulk(endpoint, data, std::move(done), id);
  if (started != kLibusbSuccess) {
    request->complete(0, libusbErrorNumber(started));
    return;
  }
  cancelOnRequest(request, device, id);
}

class LibusbTarget final : public OpenTarget {
 public:
  LibusbTarget(std::shared_ptr<SharedDevice> device, std::optional<std::uint8_t> endpoint)
      : device_(std::move(device)), endpoint_(endpoint) {}

  // Control requests work on any handle of the device; bulk ones need the endpoint that was
  // settled at open.
  void submit(const std::shared_ptr<Request>& request) override {
    if (request->kind() == RequestKind::control) {
      submitControl(device_, request);
    } else if (endpoint_) {
      submitBulk(device_, *endpoint_, request);
    } else {
      request->complete(0, ERROR_INVALID_FUNCTION);
    }
  }

 private:
  const std::shared_ptr<SharedDevice> device_;
  const std::optional<std::uint8_t> endpoint_;
};

bool carries(const std::vector<UsbId>& ids, const LibusbDeviceInfo& info) {
  return std::find(ids.begin(), ids.end(), UsbId{info.vendorId, info.productId}) != ids.end();
}

// Registers the chain's node and its ancestors', so the parent walk climbs
// hub by hub to the root hub.
DevInst chainNode(const std::string& chain) {
  // The parent is registered first because add needs its node. The recursion ends at a chain
  // without a parent, which hangs under node 0.
  const std::string parent = parentChainName(chain);
  const DevInst parentNode = parent.empty() ? 0 : chainNode(parent);
  return platform::virtualDeviceTree().add(chain, parentNode);
}

class LibusbBackend final : public Backend {
 public:
  void interfaces(const Guid& interfaceClass, std::vector<DeviceInterface>& out) override {
    // The file is read again at each call, so an edited map counts from the next enumeration.
    const std::vector<UsbId> ids = ClassMap::load(classMapPath()).idsFor(interfaceClass);
    if (ids.empty()) return;  // no libusb at all for unmapped classes
    std::vector<LibusbDeviceInfo> found = libusbApi().devices();
    std::erase_if(found, [&](const LibusbDeviceInfo& info) { return !carries(ids, info); });
    // Orders by bus, then port by port, so the indexes do not depend on the order libusb reports:
    // ports {1}, then {1,2}, then {2}.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
      return std::tie(a.bus, a.ports) < std::tie(b.bus, b.ports);
    });
    for (const LibusbDeviceInfo& info : found) {
      const std::string chain = portChainName(info.bus, info.ports);
      out.push_back({interfaceClass, usbDevicePath(chain, interfaceClass), chainNode(chain)});
    }
  }

  std::uint32_t open(std::string_view devicePath, int pipe,
                     std::shared_ptr<OpenTarget>& target) override {
    const auto path = parseUsbDevicePath(devicePath);
    if (!path) return ERROR_FILE_NOT_FOUND;
    // The device is looked up afresh, since it may have been unplugged or unmapped since the path
    // was listed.
    const auto info = present(*path);
    if (!info) return ERROR_FILE_NOT_FOUND;
    int error = kLibusbSuccess;
    const auto device = shared(*info, path->chain, error);
    if (!device) return libusbErrorNumber(error);
    std::optional<std::uint8_t> endpoint;
    // A negative pipe means the interface itself: the endpoint stays empty and the target refuses
    // bulk requests.
    if (pipe >= 0) {
      endpoint = pipeEndpoint(pipe, device->endpoints());
      if (!endpoint) return ERROR_FILE_NOT_FOUND;
    }
    target = std::make_shared<LibusbTarget>(device, endpoint);
    return ERROR_SUCCESS;
  }

 private:
  // The device now in the path's port, if the class map ties it to the class.
  static std::optional<LibusbDeviceInfo> present(const UsbDevicePath& path) {
    const std::vector<UsbId> ids = ClassMap::load(classMapPath()).idsFor(path.interfaceClass);
    if (ids.empty()) return std::nullopt;
    for (const LibusbDeviceInfo& info : libusbApi().devices()) {
      // The port alone is not enough: another device plugged in there since must also have ids
      // mapped to the class.
      if (portChainName(info.bus, info.ports) == path.chain && carries(ids, info)) return info;
    }
    return std::nullopt;
  }

  std::shared_ptr<SharedDevice> shared(const LibusbDeviceInfo& info, const std::string& chain,
                                       int& error) {
    // Held across the open as well, so two callers cannot both find no live device and open the
    // same one twice.
    std::lock_guard guard(mutex_);
    // A new chain gets an empty entry and a closed device leaves an expired one; both lock to null
    // and lead to a fresh open.
    if (auto live = open_[chain].lock()) return live;
    auto opened = libusbApi().open(info.bus, info.ports, error);
    if (!opened) return nullptr;
    auto device = std::make_shared<SharedDevice>(std::move(opened));
    // Stored weakly, so the table does not keep the device open after its last target is gone.
    open_[chain] = device;
    return device;
  }

  std::mutex mutex_;
  std::map<std::string, std::weak_ptr<SharedDevice>> open_;
};

}  // namespace

Backend& libusbBackend() {
  static LibusbBackend instance;
  return instance;
}

LibusbApi& libusbApi() {
  LibusbApi* api = installedApi.load();
  return api != nullptr ? *api : systemLibusb();
}

void setLibusbApi(LibusbApi* api) { installedApi.store(api); }

}  // namespace brevix::platform::usb
