#include "devices/sim/usbfs/usbfs_ioctls.h"

#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace brevix::usbfs {
namespace {

// What a kernel on an xHCI host offers, less what the emulation lacks
// (memory mapping, dropping privileges, suspend).
constexpr std::uint32_t kCapabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                        USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                        USBDEVFS_CAP_BULK_SCATTER_GATHER |
                                        USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

Owner ownerOf(UMockdevIoctlClient* client) { return client; }

void finish(UMockdevIoctlClient* client, int result) {
  if (result < 0) {
    umockdev_ioctl_client_complete(client, -1, -result);
  } else {
    umockdev_ioctl_client_complete(client, result, 0);
  }
}

// The program's structure that the ioctl's argument points at, copied
// here; written back at completion when changed. Null for a bad pointer.
UMockdevIoctlData* argument(UMockdevIoctlClient* client, std::size_t size) {
  GError* error = nullptr;
  UMockdevIoctlData* data =
      umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, size, &error);
  if (error != nullptr) g_error_free(error);
  return data;
}

template <typename T>
int withArgument(UMockdevIoctlClient* client, auto&& use) {
  UMockdevIoctlData* data = argument(client, sizeof(T));
  if (data == nullptr) return -EFAULT;
  int result = use(*reinterpret_cast<T*>(data->data));
  g_object_unref(data);
  return result;
}

// The argument itself, for requests that pass a value instead of a pointer.
unsigned long immediate(UMockdevIoctlClient* client) {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  unsigned long value = 0;
  std::memcpy(&value, arg->data, sizeof value);
  return value;
}

int submit(UsbfsDevice& device, UMockdevIoctlClient* client) {
  UMockdevIoctlData* urbData = argument(client, sizeof(usbdevfs_urb));
  if (urbData == nullptr) return -EFAULT;
  auto* raw = reinterpret_cast<usbdevfs_urb*>(urbData->data);
  if (raw->buffer_length < 0) {
    g_object_unref(urbData);
    return -EINVAL;
  }
  auto urb = std::make_unique<Urb>();
  urb->owner = ownerOf(client);
  urb->address = urbData->client_addr;
  urb->type = raw->type;
  urb->endpoint = raw->endpoint;
  urb->flags = raw->flags;
  urb->length = static_cast<std::size_t>(raw->buffer_length);
  if (urb->length > 0) {
    GError* error = nullptr;
    UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(
        urbData, offsetof(usbdevfs_urb, buffer), urb->length, &error);
    if (error != nullptr) g_error_free(error);
    if (buffer == nullptr) {
      g_object_unref(urbData);
      return -EFAULT;
    }
    urb->buffer = buffer->data;  // the URB's copy keeps it
    g_object_unref(buffer);
  }
  urb->hostCopy = std::shared_ptr<void>(urbData, g_object_unref);
  return device.submit(std::move(urb));
}

// Hands the program its URB back: status and length into its record, the
// record's address into the pointer the program gave.
int reap(UsbfsDevice& device, UMockdevIoctlClient* client) {
  int error = 0;
  std::unique_ptr<Urb> urb = device.reap(ownerOf(client), error);
  if (!urb) return error;
  auto* hostCopy = static_cast<UMockdevIoctlData*>(urb->hostCopy.get());
  auto* raw = reinterpret_cast<usbdevfs_urb*>(hostCopy->data);
  raw->status = urb->status;
  raw->actual_length = static_cast<int>(urb->actual);
  UMockdevIoctlData* pointer = argument(client, sizeof(void*));
  if (pointer == nullptr) return -EFAULT;
  umockdev_ioctl_data_set_ptr(pointer, 0, hostCopy);  // takes a reference of its own
  g_object_unref(pointer);
  return 0;
}

int driverOf(UsbfsDevice& device, UMockdevIoctlClient* client) {
  return withArgument<usbdevfs_getdriver>(client, [&](usbdevfs_getdriver& request) {
    std::string name;
    int result = device.driver(request.interface, name);
    if (result == 0) {
      std::memset(request.driver, 0, sizeof request.driver);
      std::strncpy(request.driver, name.c_str(), sizeof request.driver - 1);
    }
    return result;
  });
}

int driverControl(UsbfsDevice& device, UMockdevIoctlClient* client) {
  return withArgument<usbdevfs_ioctl>(client, [&](usbdevfs_ioctl& request) {
    if (request.ifno < 0) return -EINVAL;
    auto interface = static_cast<unsigned>(request.ifno);
    if (request.ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT)) return device.disconnectDriver(interface);
    if (request.ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) return device.connectDriver(interface);
    return -ENOTTY;
  });
}

int disconnectAndClaim(UsbfsDevice& device, UMockdevIoctlClient* client) {
  return withArgument<usbdevfs_disconnect_claim>(client, [&](usbdevfs_disconnect_claim& request) {
    std::string bound;
    bool hasDriver = device.driver(request.interface, bound) == 0 && bound != "usbfs";
    std::string named(request.driver, strnlen(request.driver, sizeof request.driver));
    bool leave = ((request.flags & USBDEVFS_DISCONNECT_CLAIM_IF_DRIVER) != 0 && bound != named) ||
                 ((request.flags & USBDEVFS_DISCONNECT_CLAIM_EXCEPT_DRIVER) != 0 && bound == named);
    if (hasDriver && !leave) device.disconnectDriver(request.interface);
    return device.claim(ownerOf(client), request.interface);
  });
}

int answer(UsbfsDevice& device, const NodeInfo& node, UMockdevIoctlClient* client, bool& waits) {
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  Owner owner = ownerOf(client);
  switch (request) {
    case USBDEVFS_SUBMITURB: return submit(device, client);
    case USBDEVFS_REAPURBNDELAY: return reap(device, client);
    case USBDEVFS_REAPURB:
      if (!device.hasCompleted(owner) && device.connected()) {
        waits = true;
        return 0;
      }
      return reap(device, client);
    case USBDEVFS_DISCARDURB: return device.discard(owner, immediate(client));
    case USBDEVFS_CLAIMINTERFACE:
      return withArgument<unsigned>(client, [&](unsigned& i) { return device.claim(owner, i); });
    case USBDEVFS_RELEASEINTERFACE:
      return withArgument<unsigned>(client, [&](unsigned& i) { return device.release(owner, i); });
    case USBDEVFS_SETINTERFACE:
      return withArgument<usbdevfs_setinterface>(client, [&](usbdevfs_setinterface& s) {
        return device.setInterface(owner, s.interface, s.altsetting);
      });
    case USBDEVFS_SETCONFIGURATION:
      return withArgument<unsigned>(client, [&](unsigned& v) { return device.setConfiguration(v); });
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
      return withArgument<unsigned>(client, [&](unsigned& e) {
        return device.clearHalt(static_cast<std::uint8_t>(e));
      });
    case USBDEVFS_RESET: return device.reset();
    case USBDEVFS_GETDRIVER: return driverOf(device, client);
    case USBDEVFS_IOCTL: return driverControl(device, client);
    case USBDEVFS_DISCONNECT_CLAIM: return disconnectAndClaim(device, client);
    case USBDEVFS_CONNECTINFO:
      if (!device.connected()) return -ENODEV;
      return withArgument<usbdevfs_connectinfo>(client, [&](usbdevfs_connectinfo& info) {
        info.devnum = static_cast<unsigned>(node.devnum);
        info.slow = 0;
        return 0;
      });
    case USBDEVFS_GET_CAPABILITIES:
      return withArgument<std::uint32_t>(client, [](std::uint32_t& caps) {
        caps = kCapabilities;
        return 0;
      });
    case USBDEVFS_GET_SPEED:
      if (!device.connected()) return -ENODEV;
      return device.description().speed == Speed::High ? USB_SPEED_HIGH : USB_SPEED_FULL;
    case USBDEVFS_DROP_PRIVILEGES: return 0;
    default: return -ENOTTY;
  }
}

}  // namespace

bool answerIoctl(UsbfsDevice& device, const NodeInfo& node, UMockdevIoctlClient* client) {
  bool waits = false;
  int result = answer(device, node, client, waits);
  if (waits) return false;
  finish(client, result);
  return true;
}

bool answerWaitingReap(UsbfsDevice& device, UMockdevIoctlClient* client) {
  if (!device.hasCompleted(ownerOf(client)) && device.connected()) return false;
  finish(client, reap(device, client));
  return true;
}

}  // namespace brevix::usbfs
