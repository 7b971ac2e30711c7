#include "devices/sim/usbfs/emulated_usb_bus.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <set>
#include <vector>

#include "devices/sim/sim_settings.h"
#include "devices/sim/usbfs/loose_answers.h"
#include "devices/sim/usbfs/sim_programmers.h"
#include "devices/sim/usbfs/usbfs_device.h"
#include "devices/sim/usbfs/usbfs_ioctls.h"

namespace brevix::usbfs {
namespace {

constexpr int kBus = 1;
constexpr int kUsbDeviceMajor = 189;
constexpr int kFirstDevnum = 2;  // 1 is the root hub
constexpr int kLastDevnum = 127;
constexpr std::size_t kPortsPerKind = 50;
constexpr ProgrammerKind kKinds[] = {ProgrammerKind::Ch341a, ProgrammerKind::Ch347,
                                     ProgrammerKind::Ft232h};

std::string hex(const Bytes& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 0xF];
  }
  return text;
}

std::string format(const char* pattern, int value) {
  char text[32];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// A device record in umockdev's text form: sysfs attributes (each ending in
// a newline, written "\n"), the udev properties of its uevent, its node,
// as the kernel shows a USB device.
std::string record(const DeviceDescription& d, const std::string& sysName, int devnum) {
  const std::string node = "bus/usb/" + format("%03d", kBus) + "/" + format("%03d", devnum);
  const int minor = (kBus - 1) * 128 + devnum - 1;
  const std::string vendor = format("%04x", d.vendor), product = format("%04x", d.product);
  const std::string parent = sysName.rfind("usb", 0) == 0 ? "" : "usb" + std::to_string(kBus) + "/";
  const Bytes descriptors = d.sysfsDescriptors();
  char version[16];
  std::snprintf(version, sizeof version, "%2x.%02x", d.bcdUsb >> 8, d.bcdUsb & 0xFF);
  std::string r;
  r += "P: /devices/" + parent + sysName + "\n";
  r += "N: " + node + "=" + hex(descriptors) + "\n";
  r += "E: SUBSYSTEM=usb\n";
  r += "E: DEVNAME=/dev/" + node + "\n";
  r += "E: DEVTYPE=usb_device\n";
  r += "E: DRIVER=usb\n";
  r += "E: PRODUCT=" + format("%x", d.vendor) + "/" + format("%x", d.product) + "/" +
       format("%x", d.bcdDevice) + "\n";
  r += "E: TYPE=" + std::to_string(d.deviceClass) + "/" + std::to_string(d.deviceSubclass) + "/" +
       std::to_string(d.deviceProtocol) + "\n";
  r += "E: BUSNUM=" + format("%03d", kBus) + "\n";
  r += "E: DEVNUM=" + format("%03d", devnum) + "\n";
  r += "E: MAJOR=" + std::to_string(kUsbDeviceMajor) + "\n";
  r += "E: MINOR=" + std::to_string(minor) + "\n";
  r += "E: ID_VENDOR_ID=" + vendor + "\n";
  r += "E: ID_MODEL_ID=" + product + "\n";
  r += "A: idVendor=" + vendor + "\\n\n";
  r += "A: idProduct=" + product + "\\n\n";
  r += "A: bcdDevice=" + format("%04x", d.bcdDevice) + "\\n\n";
  r += "A: busnum=" + std::to_string(kBus) + "\\n\n";
  r += "A: devnum=" + std::to_string(devnum) + "\\n\n";
  r += "A: speed=" + std::to_string(d.speedMbps()) + "\\n\n";
  r += std::string("A: version=") + version + "\\n\n";
  r += "A: bConfigurationValue=1\\n\n";
  r += "A: bNumConfigurations=1\\n\n";
  r += "A: bNumInterfaces=" + format("%2d", static_cast<int>(d.interfaces.size())) + "\\n\n";
  r += "A: bDeviceClass=" + format("%02x", d.deviceClass) + "\\n\n";
  r += "A: bDeviceSubClass=" + format("%02x", d.deviceSubclass) + "\\n\n";
  r += "A: bDeviceProtocol=" + format("%02x", d.deviceProtocol) + "\\n\n";
  r += "A: bMaxPacketSize0=" + std::to_string(d.maxPacket0) + "\\n\n";
  r += "A: dev=" + std::to_string(kUsbDeviceMajor) + ":" + std::to_string(minor) + "\\n\n";
  r += "H: descriptors=" + hex(descriptors) + "\n";
  return r;
}

}  // namespace

// One device as it was plugged in once. Kept while the bus lives, since
// connections opened on it may still ask, and are told it is gone.
struct Node {
  EmulatedUsbBus::Impl* bus = nullptr;
  ProgrammerKind kind = ProgrammerKind::Ch341a;
  std::size_t index = 0;
  int devnum = 0;
  std::string devnode;
  std::string syspath;
  std::unique_ptr<UsbfsDevice> device;
  UMockdevIoctlBase* handler = nullptr;
  bool inTestbed = false;
  // Open connections, each with a reference: umockdev says nothing of a
  // connection closed, so they are looked at now and then.
  std::map<UMockdevIoctlClient*, std::unique_ptr<usb::CostSpan>> clients;
  std::set<Owner> used;
  std::vector<UMockdevIoctlClient*> waitingReaps;
};

class EmulatedUsbBus::Impl {
 public:
  explicit Impl(UMockdevTestbed* testbed) : testbed_(testbed) {}
  ~Impl();

  bool addRootHub(std::string& error);
  std::string root() const;
  void sync();
  int attachedCount() const;

  gboolean onIoctl(Node& node, UMockdevIoctlClient* client);
  void onConnected(Node& node, UMockdevIoctlClient* client);
  void watchConnections();
  void startWatching() { watcher_ = std::thread([this] { watchConnections(); }); }

 private:
  struct Slot {
    Node* node = nullptr;
    bool heldOut = false;  // pulled by a fault or the byte budget
  };

  Node* plugIn(ProgrammerKind kind, std::size_t index, const Attached& now);
  void unplug(Node& node);
  void afterRequest(Node& node);
  void dropClosedConnections(Node& node);
  void closed(Node& node, UMockdevIoctlClient* client, std::unique_ptr<usb::CostSpan> cost);
  bool isFirst(ProgrammerKind kind, std::size_t index) const;
  int nextDevnum();
  FaultPlan faultsFor(ProgrammerKind kind, std::size_t index, std::uint64_t& budget);

  mutable std::mutex lock_;
  UMockdevTestbed* testbed_;
  // Before the nodes, whose functions hold handles on its buses.
  SimProgrammers programmers_;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::map<ProgrammerKind, std::vector<Slot>> slots_;
  std::map<ProgrammerKind, std::size_t> counts_;
  int lastDevnum_ = kFirstDevnum - 1;
  std::string appliedFaults_;
  std::string appliedBudget_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread watcher_;
};

namespace {

gboolean onIoctlSignal(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
  Node& node = *static_cast<Node*>(data);
  return node.bus->onIoctl(node, client);
}

void onConnectedSignal(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
  Node& node = *static_cast<Node*>(data);
  node.bus->onConnected(node, client);
}

void sayOnce(const std::string& text) {
  static std::mutex lock;
  static std::set<std::string> said;
  std::lock_guard guard(lock);
  if (said.insert(text).second) std::fprintf(stderr, "usb emulation: %s\n", text.c_str());
}

}  // namespace

// Connections may still be open: their handlers hear nothing more of them.
EmulatedUsbBus::Impl::~Impl() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    for (auto& node : nodes_) {
      if (node->handler != nullptr) g_signal_handlers_disconnect_by_data(node->handler, node.get());
    }
  }
  stop_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  g_object_unref(testbed_);
  for (auto& node : nodes_) {
    for (auto& [client, opened] : node->clients) g_object_unref(client);
    if (node->handler != nullptr) g_object_unref(node->handler);
  }
}

// A closed connection's report is written within a fraction of a second.
void EmulatedUsbBus::Impl::watchConnections() {
  std::unique_lock guard(lock_);
  while (!stopping_) {
    stop_.wait_for(guard, std::chrono::milliseconds(50));
    for (auto& node : nodes_) dropClosedConnections(*node);
  }
}

bool EmulatedUsbBus::Impl::addRootHub(std::string& error) {
  GError* failure = nullptr;
  std::string text = record(rootHubDescription(), "usb" + std::to_string(kBus), 1);
  if (!umockdev_testbed_add_from_string(testbed_, text.c_str(), &failure)) {
    error = failure != nullptr ? failure->message : "cannot add the root hub";
    if (failure != nullptr) g_error_free(failure);
    return false;
  }
  return true;
}

std::string EmulatedUsbBus::Impl::root() const {
  gchar* dir = umockdev_testbed_get_root_dir(testbed_);
  std::string root = dir;
  g_free(dir);
  return root;
}

int EmulatedUsbBus::Impl::attachedCount() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(std::count_if(nodes_.begin(), nodes_.end(),
                                        [](const auto& n) { return n->inTestbed; }));
}

void EmulatedUsbBus::Impl::sync() {
  std::lock_guard guard(lock_);
  for (ProgrammerKind kind : kKinds) {
    Attached now = programmers_.attached(kind);
    counts_[kind] = now.count;
    std::vector<Slot>& slots = slots_[kind];
    if (slots.size() < now.count) slots.resize(now.count);
    // The last first: libusb lists the newest device first, so even its
    // list order is the chip files' (the library goes by the ports).
    for (std::size_t i = slots.size(); i-- > 0;) {
      Slot& slot = slots[i];
      bool wanted = i < now.count;
      if (!wanted) slot.heldOut = false;  // the plug is out: the next plug-in brings it back
      if (slot.node != nullptr && slot.node->inTestbed &&
          (!wanted || slot.node->device->description().product != now.description.product)) {
        unplug(*slot.node);
      }
      if (slot.node != nullptr && !slot.node->inTestbed) slot.node = nullptr;
      if (wanted && slot.node == nullptr && !slot.heldOut) slot.node = plugIn(kind, i, now);
    }
  }
}

bool EmulatedUsbBus::Impl::isFirst(ProgrammerKind kind, std::size_t index) const {
  if (index != 0) return false;
  std::string first = sim::environmentText("BREVIX_USBFS_FIRST");
  auto has = [this](ProgrammerKind k) {
    auto it = counts_.find(k);
    return it != counts_.end() && it->second > 0;
  };
  for (ProgrammerKind k : kKinds) {
    if (first == kindName(k) && has(k)) return kind == k;
  }
  for (ProgrammerKind k : kKinds) {
    if (has(k)) return kind == k;
  }
  return false;
}

FaultPlan EmulatedUsbBus::Impl::faultsFor(ProgrammerKind kind, std::size_t index, std::uint64_t& budget) {
  budget = 0;
  if (!isFirst(kind, index)) return {};
  std::string faults = sim::environmentText("BREVIX_USBFS_FAULTS");
  std::string bytes = sim::environmentText("BREVIX_USBFS_UNPLUG_AFTER_BYTES");
  FaultPlan plan;
  if (faults != appliedFaults_) {
    appliedFaults_ = faults;
    std::string error;
    std::optional<FaultPlan> parsed = parseFaultPlan(faults, error);
    if (parsed) {
      plan = *parsed;
    } else {
      sayOnce("BREVIX_USBFS_FAULTS: " + error);
    }
  }
  if (bytes != appliedBudget_) {
    appliedBudget_ = bytes;
    char* end = nullptr;
    unsigned long long n = std::strtoull(bytes.c_str(), &end, 10);
    if (!bytes.empty() && (*end != '\0' || n == 0)) {
      sayOnce("BREVIX_USBFS_UNPLUG_AFTER_BYTES: \"" + bytes + "\" is not a count of bytes");
    } else {
      budget = n;
    }
  }
  return plan;
}

int EmulatedUsbBus::Impl::nextDevnum() {
  for (int tries = 0; tries < kLastDevnum; ++tries) {
    lastDevnum_ = lastDevnum_ >= kLastDevnum ? kFirstDevnum : lastDevnum_ + 1;
    bool taken = std::any_of(nodes_.begin(), nodes_.end(), [this](const auto& n) {
      return n->inTestbed && n->devnum == lastDevnum_;
    });
    if (!taken) return lastDevnum_;
  }
  return 0;
}

// The handler listens before the node appears, so that a program that
// opens the node at the add event finds it answering.
Node* EmulatedUsbBus::Impl::plugIn(ProgrammerKind kind, std::size_t index, const Attached& now) {
  int devnum = nextDevnum();
  if (devnum == 0) {
    sayOnce("no free device number on the bus");
    return nullptr;
  }
  auto node = std::make_unique<Node>();
  node->bus = this;
  node->kind = kind;
  node->index = index;
  node->devnum = devnum;
  node->devnode = "/dev/bus/usb/" + format("%03d", kBus) + "/" + format("%03d", devnum);
  std::uint64_t budget = 0;
  FaultPlan plan = faultsFor(kind, index, budget);
  bool noAccess = plan.noAccess;
  std::unique_ptr<UsbFunction> function = programmers_.function(kind, index);
  if (function && !sim::environmentText("BREVIX_USBFS_LOOSE_REPLIES").empty()) {
    if (kind == ProgrammerKind::Ch347) function = LooseAnswers::ch347(std::move(function));
    if (kind == ProgrammerKind::Ft232h) function = LooseAnswers::ft232h(std::move(function));
  }
  node->device = std::make_unique<UsbfsDevice>(now.description, std::move(function), std::move(plan), budget);
  node->handler = umockdev_ioctl_base_new();
  g_signal_connect(node->handler, "handle-ioctl", G_CALLBACK(onIoctlSignal), node.get());
  g_signal_connect(node->handler, "client-connected", G_CALLBACK(onConnectedSignal), node.get());
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(testbed_, node->devnode.c_str(), node->handler, &error)) {
    sayOnce(std::string("cannot answer on ") + node->devnode + ": " +
            (error != nullptr ? error->message : "?"));
    if (error != nullptr) g_error_free(error);
    g_object_unref(node->handler);
    node->handler = nullptr;
    return nullptr;
  }
  // Ports count up from the first programmer: the library numbers a
  // kind's devices by where they are plugged, so the i-th chip file is the
  // i-th programmer whatever order libusb lists them in.
  std::size_t port = static_cast<std::size_t>(kind) * kPortsPerKind + index % kPortsPerKind + 1;
  std::string sysName = std::to_string(kBus) + "-" + std::to_string(port);
  std::string text = record(now.description, sysName, devnum);
  if (!umockdev_testbed_add_from_string(testbed_, text.c_str(), &error)) {
    sayOnce(std::string("cannot add ") + now.description.name + ": " +
            (error != nullptr ? error->message : "?"));
    if (error != nullptr) g_error_free(error);
    umockdev_testbed_detach_ioctl(testbed_, node->devnode.c_str(), nullptr);
    return nullptr;
  }
  node->syspath = "/sys/devices/usb" + std::to_string(kBus) + "/" + sysName;
  if (noAccess) ::chmod((root() + node->devnode).c_str(), 0);
  // Under the preload umockdev sends the event itself; here it does not.
  if (!umockdev_in_mock_environment()) {
    umockdev_testbed_uevent(testbed_, node->syspath.c_str(), "add");
  }
  node->inTestbed = true;
  nodes_.push_back(std::move(node));
  return nodes_.back().get();
}

// udev hears of the removal while sysfs still shows the device, as from
// the kernel; then the device, its node and its ioctl socket go.
void EmulatedUsbBus::Impl::unplug(Node& node) {
  node.device->unplug();
  if (!node.inTestbed) return;
  node.inTestbed = false;
  umockdev_testbed_uevent(testbed_, node.syspath.c_str(), "remove");
  umockdev_testbed_remove_device(testbed_, node.syspath.c_str());
  umockdev_testbed_detach_ioctl(testbed_, node.devnode.c_str(), nullptr);
  for (UMockdevIoctlClient* client : node.waitingReaps) answerWaitingReap(*node.device, client);
  node.waitingReaps.clear();
}

gboolean EmulatedUsbBus::Impl::onIoctl(Node& node, UMockdevIoctlClient* client) {
  std::lock_guard guard(lock_);
  dropClosedConnections(node);  // their claims go before this one asks
  if (umockdev_ioctl_client_get_request(client) == USBDEVFS_SUBMITURB) node.used.insert(client);
  if (!answerIoctl(*node.device, NodeInfo{node.devnum}, client)) node.waitingReaps.push_back(client);
  afterRequest(node);
  return TRUE;
}

void EmulatedUsbBus::Impl::afterRequest(Node& node) {
  auto& waiting = node.waitingReaps;
  waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                               [&](UMockdevIoctlClient* c) { return answerWaitingReap(*node.device, c); }),
                waiting.end());
  if (!node.device->pulled() || !node.inTestbed) return;
  for (auto& [kind, slots] : slots_) {
    for (Slot& slot : slots) {
      if (slot.node == &node) slot.heldOut = true;
    }
  }
  unplug(node);
}

void EmulatedUsbBus::Impl::onConnected(Node& node, UMockdevIoctlClient* client) {
  std::lock_guard guard(lock_);
  UsbFunction* function = node.device->function();
  g_object_ref(client);
  node.clients[client] = function != nullptr ? function->startCostSpan() : nullptr;
}

void EmulatedUsbBus::Impl::dropClosedConnections(Node& node) {
  for (auto it = node.clients.begin(); it != node.clients.end();) {
    if (umockdev_ioctl_client_get_connected(it->first)) {
      ++it;
      continue;
    }
    closed(node, it->first, std::move(it->second));
    g_object_unref(it->first);
    it = node.clients.erase(it);
  }
}

// The connection's claims and URBs go, and its modelled cost goes to the
// report, as a simulated back end writes it at Close.
void EmulatedUsbBus::Impl::closed(Node& node, UMockdevIoctlClient* client, std::unique_ptr<usb::CostSpan> cost) {
  node.device->dropOwner(client);
  std::erase(node.waitingReaps, client);
  bool used = node.used.erase(client) != 0;
  if (used && cost) cost->end();
}

std::unique_ptr<EmulatedUsbBus> EmulatedUsbBus::create(std::string& error) {
  UMockdevTestbed* testbed = umockdev_testbed_new();
  if (testbed == nullptr) {
    error = "umockdev cannot make its testbed";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>(testbed);
  if (!impl->addRootHub(error)) return nullptr;
  impl->startWatching();
  return std::unique_ptr<EmulatedUsbBus>(new EmulatedUsbBus(std::move(impl)));
}

EmulatedUsbBus::EmulatedUsbBus(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
EmulatedUsbBus::~EmulatedUsbBus() = default;
std::string EmulatedUsbBus::root() const { return impl_->root(); }
void EmulatedUsbBus::sync() { impl_->sync(); }
int EmulatedUsbBus::attachedCount() const { return impl_->attachedCount(); }

}  // namespace brevix::usbfs
