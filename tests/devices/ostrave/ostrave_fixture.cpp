#include "tests/devices/ostrave/ostrave_fixture.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace brevix::test {
namespace {

// Every setting of the simulated hardware, cleared around each test.
constexpr const char* kSettings[] = {
    "OSTRAVE_BACKEND",     "OSTRAVE_SIM_PLUG",        "OSTRAVE_SIM_CHIP",
    "OSTRAVE_SIM_FAULTS",  "OSTRAVE_SIM_STATUS",      "OSTRAVE_CH341A_SIM_CHIP",
    "OSTRAVE_CH341A_SIM_MODE", "OSTRAVE_SIM_JEDEC",   "OSTRAVE_SIM_SFDP",
    "OSTRAVE_CH341A_SIM_TIMES", "OSTRAVE_CH341A_SIM_REPORT", "OSTRAVE_CH347_SIM_CHIP",
    "OSTRAVE_CH347_SIM_MODEL", "OSTRAVE_CH347_SIM_PLUG", "OSTRAVE_CH347_SIM_TIMES",
    "OSTRAVE_CH347_SIM_REPORT", "OSTRAVE_CH347_CLOCK", "OSTRAVE_CH341A_SIM_PROFILE",
    "OSTRAVE_CH347_SIM_PROFILE", "OSTRAVE_DEBUG",
    // The programmers emulated at the USB interface.
    "BREVIX_USBFS_CH341A_CHIP", "BREVIX_USBFS_CH347_CHIP", "BREVIX_USBFS_FAULTS",
    "BREVIX_USBFS_UNPLUG_AFTER_BYTES", "BREVIX_USBFS_LOOSE_REPLIES"};

template <typename Fn>
void bind(void* library, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(dlsym(library, name));
  ASSERT_NE(slot, nullptr) << name;
}

}  // namespace

void OstraveFixture::SetUpTestSuite() {
  library_ = dlopen(OSTRAVE_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library_, nullptr) << dlerror();
  bind(library_, "XB90T4Enum", api_.enumerate);
  bind(library_, "XB90T4Open", api_.open);
  bind(library_, "XB90T4UsbSelfTest", api_.selfTest);
  bind(library_, "XB90T4Close", api_.close);
  bind(library_, "XB90T4SetFlashInfo", api_.setFlashInfo);
  bind(library_, "XB90T4SetWriteTime", api_.setWriteTime);
  bind(library_, "XB90T4GetFlashInfo", api_.getFlashInfo);
  bind(library_, "XB90T4InitFlash", api_.initFlash);
  bind(library_, "XB90T4Program", api_.program);
  bind(library_, "XB90T4Read", api_.read);
  bind(library_, "XB90T4SetBP1", api_.setBP1);
  bind(library_, "XB90T4GetLastError", api_.lastError);
  bind(library_, "XB90T4GetChipInfo", api_.chipInfo);
  bind(library_, "XB90T4ReadStatus", api_.readStatus);
  bind(library_, "XB90T4WriteStatus", api_.writeStatus);
  bind(library_, "XB90T4ClearProtection", api_.clearProtection);
  bind(library_, "XB90T4GetProtection", api_.protection);
  bind(library_, "XB90T4GetStatusBitName", api_.bitName);
  bind(library_, "XB90T4GetProgrammerInfo", api_.programmerInfo);
  bind(library_, "XB90T4SetSpiClock", api_.setSpiClock);
  bind(library_, "XB90T4GetEraseSizes", api_.eraseSizes);
  bind(library_, "XB90T4EraseRange", api_.eraseRange);
  bind(library_, "XB90T4GetOpenError", api_.openError);
  bind(library_, "XB90T4ForceChip", api_.forceChip);
  bind(library_, "XB90T4SetProtection", api_.setProtection);
}

void OstraveFixture::TearDownTestSuite() {
  if (library_ != nullptr) dlclose(library_);
  library_ = nullptr;
}

void OstraveFixture::SetUp() {
  ASSERT_NE(library_, nullptr);
  for (const char* name : kSettings) unsetenv(name);
  plug_ = dir_.file("plug");
  chip_ = dir_.file("chip.bin");
  plugIn();
  writeChipFile(chip_, k128K, 0xFF);
  setenv("OSTRAVE_BACKEND", backend().name, 1);
  setenv("OSTRAVE_SIM_PLUG", plug_.c_str(), 1);
  setenv(backend().chipVariable, chip_.c_str(), 1);
  settingsChanged();
}

void OstraveFixture::TearDown() {
  for (int handle : opened_) api_.close(handle);
  for (const char* name : kSettings) unsetenv(name);
  settingsChanged();
}

void OstraveFixture::settingsChanged() {
  if (backend().settingsChanged != nullptr) backend().settingsChanged();
}

void OstraveFixture::plugIn() {
  writeChipFile(plug_, 0, 0);
  settingsChanged();
}
void OstraveFixture::unplug() {
  ::unlink(plug_.c_str());
  settingsChanged();
}
void OstraveFixture::useChip(std::uint64_t size, std::uint8_t fill) {
  writeChipFile(chip_, size, fill);
  settingsChanged();
}
void OstraveFixture::unsetChip() {
  unsetenv(backend().chipVariable);
  settingsChanged();
}

int OstraveFixture::open(int index) {
  int handle = api_.open(index);
  if (handle > 0) opened_.push_back(handle);
  return handle;
}

int OstraveFixture::connect() {
  EXPECT_EQ(api_.enumerate(), 1);
  int handle = open();
  EXPECT_GT(handle, 0);
  EXPECT_TRUE(api_.selfTest(handle));
  EXPECT_TRUE(api_.setFlashInfo(handle, OSTRAVE_FAMILY_SPI25, 0));
  EXPECT_TRUE(api_.setWriteTime(handle, 5));
  return handle;
}

int OstraveFixture::read(int handle, std::uint32_t address, Bytes& out, int count) {
  out.assign(static_cast<std::size_t>(count), 0xA5);
  int got = -1;
  int ok = api_.read(handle, out.data(), count, address, &got);
  out.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return ok;
}

int OstraveFixture::program(int handle, std::uint32_t address, const Bytes& data, int* written) {
  return api_.program(handle, data.data(), static_cast<int>(data.size()), address, written);
}

Bytes OstraveFixture::chipBytes(std::uint64_t offset, std::size_t n) {
  return readBytes(chip_, offset, n);
}

int OstraveFixture::lastError(int handle, std::string* text) {
  char buffer[OSTRAVE_ERROR_TEXT_MAX];
  int code = api_.lastError(handle, buffer, sizeof buffer);
  if (text != nullptr) *text = buffer;
  return code;
}

std::vector<std::string> OstraveFixture::useChips(const std::vector<std::uint64_t>& sizes,
                                                  std::uint8_t fill) {
  std::vector<std::string> paths;
  std::string list;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    paths.push_back(dir_.file("chip" + std::to_string(i) + ".bin"));
    writeChipFile(paths.back(), sizes[i], fill);
    list += (i == 0 ? "" : ":") + paths.back();
  }
  setenv(backend().chipVariable, list.c_str(), 1);
  settingsChanged();
  return paths;
}

std::string backendName(const ::testing::TestParamInfo<BackendUnderTest>& info) {
  return info.param.name;
}

}  // namespace brevix::test
