#include "tests/devices/ostrave/ostrave_fixture.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace brevix::test {
namespace {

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
  plug_ = dir_.file("plug");
  chip_ = dir_.file("chip.bin");
  plugIn();
  writeChipFile(chip_, k128K, 0xFF);
  sim_.set(SimSetting::backend, backend().name).set(SimSetting::plug, plug_).set(backend().chipSetting, chip_);
  settingsChanged();
}

void OstraveFixture::TearDown() {
  for (int handle : opened_) api_.close(handle);
  sim_.clear();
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
  sim_.unset(backend().chipSetting);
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
  sim_.set(backend().chipSetting, list);
  settingsChanged();
  return paths;
}

std::string backendName(const ::testing::TestParamInfo<BackendUnderTest>& info) {
  return info.param.name;
}

}  // namespace brevix::test
