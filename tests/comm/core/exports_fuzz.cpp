// Random calls of the exports: random names (and names that open one of
// the simulated parallel ports or USB devices), handles (opened ones and
// others), lengths within the caller's buffers, request records, meter
// values and file ranges inside a scratch folder. Every input is cheap:
// nothing waits long, and the port probe runs only when the input asks.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "comm/misc_comm_api.h"
#include "comm/usb/usb_types.h"
#include "devices/sim/parallel/sim_parallel_rig.h"
#include "devices/sim/usb/sim_usb_ice_device.h"
#include "platform/message_queue.h"
#include "platform/pixel_surface.h"
#include "platform/ui/scripted_prompter.h"
#include "tests/support/scoped_env.h"

namespace {

namespace fs = std::filesystem;

struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "comm-fuzz-XXXXXX").string();
    folder = mkdtemp(pattern.data());
    source = (folder / "source.bin").string();
    destination = (folder / "destination.bin").string();
    std::ofstream(source, std::ios::binary) << std::string(3000, 'x') << "\nline\n";
    KeepOffRealPorts();
    usbMap.emplace("BREVIX_USB_MAP", (folder / "no-usb-map.ini").string());  // no real USB device
    ice = brevix::platform::usb::registerVirtualDevice(
        *brevix::comm::UsbInterfaceClass(brevix::comm::kUsbTypeIce),
        std::make_shared<brevix::sim::SimUsbIceDevice>());
    window = brevix::platform::createWindow(
        [](brevix::platform::WindowHandle, std::uint32_t, brevix::platform::WPARAM,
           brevix::platform::LPARAM) { return brevix::platform::LRESULT{0}; });
    brevix::platform::attachPixelSurface(window, 120, 16);
    brevix::ui::setPrompter(&prompter);
    MISCSetErrorMode(0);
  }
  ~Scratch() {
    brevix::ui::setPrompter(nullptr);
    fs::remove_all(folder);
  }

  // Random bytes must never reach a real serial line of the machine: every
  // COM name maps to a device that does not exist.
  void KeepOffRealPorts() {
    const fs::path map = folder / "devices.ini";
    std::ofstream out(map);
    out << "[ports]\n";
    for (int port = 1; port <= 256; ++port) out << "COM" << port << "=" << (folder / "no-such-tty").string() << "\n";
    deviceMap.emplace("BREVIX_DEVICE_MAP", map.string());
  }

  fs::path folder;
  std::optional<brevix::test::ScopedEnv> deviceMap, usbMap;
  std::string source, destination;
  brevix::sim::SimParallelRig parallelPorts;  // LPT1..LPT3 and their drivers
  brevix::platform::usb::VirtualDeviceRegistration ice;
  brevix::platform::WindowHandle window = nullptr;
  brevix::ui::ScriptedPrompter prompter;  // boxes stay silent
};

Scratch& scratch() {
  static Scratch instance;
  return instance;
}

class Session {
 public:
  explicit Session(FuzzedDataProvider& in) : in_(in) {}

  void Run() {
    while (in_.remaining_bytes() > 0) Step(in_.ConsumeIntegralInRange<int>(0, 15));
    MISCUsbEnum(0);  // closes whatever this input opened
  }

 private:
  int32_t Handle() {
    if (!handles_.empty() && in_.ConsumeBool()) {
      return handles_[in_.ConsumeIntegralInRange<std::size_t>(0, handles_.size() - 1)];
    }
    return in_.ConsumeIntegral<int32_t>();
  }

  uint32_t Length() { return in_.ConsumeIntegralInRange<uint32_t>(0, kBuffer); }

  void Step(int action) {
    uint8_t buffer[kBuffer] = {};
    uint32_t value = 0;
    switch (action) {
      case 0: {
        static const char* const kKnown[] = {"LPT1", "lpt2", "LPT3ECP", "LPT1ROM", "USB0",
                                             "usb0", "USB1", "COM1"};
        const std::string name =
            in_.ConsumeBool()
                ? kKnown[in_.ConsumeIntegralInRange<std::size_t>(0, std::size(kKnown) - 1)]
                : in_.ConsumeRandomLengthString(12);
        const int32_t handle = MISCOpenComm(name.c_str(), Length(), Length());
        if (handle != MISC_INVALID_HANDLE) handles_.push_back(handle);
        break;
      }
      case 1:
        MISCCloseComm(Handle());
        break;
      case 2:
        MISCReadComm(Handle(), buffer, Length());
        MISCWriteComm(Handle(), buffer, Length(), in_.ConsumeIntegral<uint32_t>());
        break;
      case 3:
        MISCPollReadComm(Handle(), buffer, Length(), in_.ConsumeIntegral<uint32_t>(), nullptr,
                         in_.ConsumeIntegral<uint32_t>(), 1, 1);
        MISCNextWriteComm(Handle(), Length(), buffer, 0, nullptr, 0, 1, 1);
        break;
      case 4:
        MISCDevIoCtrl(Handle(), in_.ConsumeIntegral<uint32_t>(), buffer, Length(), buffer,
                      Length(), &value, nullptr);
        break;
      case 5:
        MISCSetCommTimeOut(Handle(), in_.ConsumeIntegral<uint32_t>(),
                           in_.ConsumeIntegral<uint32_t>());
        MISCSetRecRange(Handle(), in_.ConsumeIntegral<uint32_t>());
        MISCTerminate(Handle());
        break;
      case 6: {
        MISCDcb dcb{};
        MISCComStat status{};
        const std::string definition = in_.ConsumeRandomLengthString(40);
        MISCBuildCommDCB(Handle(), definition.c_str(), &dcb);
        MISCGetCommState(Handle(), &dcb);
        MISCSetCommState(Handle(), &dcb);
        MISCGetCommError(Handle(), &status);
        MISCFlushComm(Handle(), in_.ConsumeIntegral<uint32_t>());
        MISCWaitComm(Handle(), in_.ConsumeIntegralInRange<uint32_t>(0, 2), Length(), 0);
        break;
      }
      case 7:
        MISCEnterIspMode(Handle(), buffer, Length(), &value);
        MISCDownloadFw(Handle(), in_.ConsumeIntegral<uint32_t>(), buffer, Length());
        MISCBlankCheckFw(Handle(), &value);
        MISCGetHWID(Handle(), buffer, Length());
        break;
      case 8:
        MISCUsbEnum(in_.ConsumeIntegralInRange<uint32_t>(0, 12));
        handles_.clear();
        break;
      case 9: {
        MISCIrp* record = nullptr;
        if (MISCSetupIRP(in_.ConsumeIntegral<uint32_t>(), in_.ConsumeIntegral<uint32_t>(), &record,
                         Length(), Length(), in_.ConsumeIntegral<uint32_t>()) != 0) {
          MISCCheckICEID(record, in_.ConsumeIntegral<int32_t>());
          MISCCheckIn(record, in_.ConsumeIntegral<uint32_t>());
          MISCCheckOut(record, in_.ConsumeIntegral<uint32_t>(), in_.ConsumeIntegral<uint32_t>());
          MISCNoSupportFun(record);
        }
        MISCFreeIRP(record);
        break;
      }
      case 10:
        MISCSetMeter(in_.ConsumeBool() ? scratch().window
                                       : reinterpret_cast<void*>(in_.ConsumeIntegral<uintptr_t>()),
                     in_.ConsumeIntegral<uint32_t>());
        break;
      case 11:
        MISCCopyFile(scratch().source.c_str(), scratch().destination.c_str(),
                     in_.ConsumeIntegral<int32_t>(), in_.ConsumeIntegral<int32_t>(),
                     in_.ConsumeIntegral<uint32_t>(), in_.ConsumeIntegralInRange<uint32_t>(0, 4096));
        MISCGetFileLines(scratch().destination.c_str());
        break;
      case 12:
        MISCDelay(in_.ConsumeIntegralInRange<uint32_t>(0, 1));
        MISCSetCallback(Handle(), nullptr);
        break;
      case 15:
        // The probe tries 256 ports: only an input that insists gets it.
        if (in_.ConsumeIntegral<uint8_t>() == 0xA5) MISCGetSPInfo();
        break;
      case 13:
        MISCGetDevIfWinHandle(Handle());
        MISCUsbGetParentDevInst(Handle(), in_.ConsumeIntegral<int32_t>(), &value);
        break;
      default:
        MISCSetErrorMode(0);
        MISCDestroyCommWnd();
        break;
    }
  }

  static constexpr uint32_t kBuffer = 256;
  FuzzedDataProvider& in_;
  std::vector<int32_t> handles_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  scratch().prompter.clear();
  FuzzedDataProvider in(data, size);
  Session(in).Run();
  return 0;
}
