// libostrave.so as the program uses it: loaded with dlopen, the eleven
// functions bound by name, the simulated hardware of the chosen back end
// steered through its settings between calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "devices/ostrave/ostrave.h"
#include "tests/devices/chip_files.h"
#include "tests/support/sim_settings.h"

namespace brevix::test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint64_t k128K = 128 * 1024;
inline constexpr int kBlock = OSTRAVE_MAX_TRANSFER;

struct OstraveApi {
  XB90T4EnumFn enumerate = nullptr;
  XB90T4OpenFn open = nullptr;
  XB90T4UsbSelfTestFn selfTest = nullptr;
  XB90T4CloseFn close = nullptr;
  XB90T4SetFlashInfoFn setFlashInfo = nullptr;
  XB90T4SetWriteTimeFn setWriteTime = nullptr;
  XB90T4GetFlashInfoFn getFlashInfo = nullptr;
  XB90T4InitFlashFn initFlash = nullptr;
  XB90T4ProgramFn program = nullptr;
  XB90T4ReadFn read = nullptr;
  XB90T4SetBP1Fn setBP1 = nullptr;
  // The optional ones.
  XB90T4GetLastErrorFn lastError = nullptr;
  XB90T4GetChipInfoFn chipInfo = nullptr;
  XB90T4ReadStatusFn readStatus = nullptr;
  XB90T4WriteStatusFn writeStatus = nullptr;
  XB90T4ClearProtectionFn clearProtection = nullptr;
  XB90T4GetProtectionFn protection = nullptr;
  XB90T4GetStatusBitNameFn bitName = nullptr;
  XB90T4GetProgrammerInfoFn programmerInfo = nullptr;
  XB90T4SetSpiClockFn setSpiClock = nullptr;
  XB90T4GetEraseSizesFn eraseSizes = nullptr;
  XB90T4EraseRangeFn eraseRange = nullptr;
  XB90T4GetOpenErrorFn openError = nullptr;
  XB90T4ForceChipFn forceChip = nullptr;
  XB90T4SetProtectionFn setProtection = nullptr;
};

// A back end and the setting that names its simulated chip.
struct BackendUnderTest {
  const char* name;  // SimSetting::backend
  SimSetting chipSetting;
  // Called after the fixture changed the plug or the chips, for hardware
  // that must be told (the programmers emulated at the USB interface).
  void (*settingsChanged)() = nullptr;
};

inline void PrintTo(const BackendUnderTest& backend, std::ostream* os) { *os << backend.name; }

inline constexpr BackendUnderTest kSimBackend{"sim", SimSetting::chip};
inline constexpr BackendUnderTest kCh341aBackend{"ch341a", SimSetting::ch341aChip};
inline constexpr BackendUnderTest kCh347Backend{"ch347", SimSetting::ch347Chip};
inline constexpr BackendUnderTest kFt232hBackend{"ft232h", SimSetting::ft232hChip};

class OstraveFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  virtual BackendUnderTest backend() const { return kSimBackend; }

  void plugIn();
  void unplug();
  // Tells the hardware of a changed setting, where it must be told.
  void settingsChanged();
  void useChip(std::uint64_t size, std::uint8_t fill);
  // The chip setting unset: an empty socket.
  void unsetChip();

  int open(int index = 0);
  // The connect sequence of the program, up to a chip ready for use.
  int connect();
  int read(int handle, std::uint32_t address, Bytes& out, int count);
  int program(int handle, std::uint32_t address, const Bytes& data, int* written);
  Bytes chipBytes(std::uint64_t offset, std::size_t n);
  // The reason code of the last failure on `handle`, and its text.
  int lastError(int handle, std::string* text = nullptr);
  // Several chip files, one programmer each.
  std::vector<std::string> useChips(const std::vector<std::uint64_t>& sizes, std::uint8_t fill);

  static inline void* library_ = nullptr;
  static inline OstraveApi api_;
  TempDir dir_;
  // Every setting of the simulated hardware, put back after each test.
  SimSettings sim_;
  std::string plug_;
  std::string chip_;
  std::vector<int> opened_;
};

// Chip commands that every back end must answer alike.
class OstraveBackends : public OstraveFixture,
                        public ::testing::WithParamInterface<BackendUnderTest> {
 protected:
  BackendUnderTest backend() const override { return GetParam(); }
};

std::string backendName(const ::testing::TestParamInfo<BackendUnderTest>& info);

}  // namespace brevix::test
