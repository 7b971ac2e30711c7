/*
 * Stands in for real devices when the communication library is tested: channels of all three kinds
 * answer from one shared script and write what they are asked to do into one shared log. A
 * FakeRegistrations object puts the factories and the device counter into the registry and puts
 * the old ones back when it is destroyed. Opening a port then builds a fake through a factory, and
 * its operations read the script at the moment they are called, so a test may change the script
 * between two calls. Both script and log are process-wide and keep their contents until ResetFakes
 * or the test changes them.
 */
#include "tests/comm/core/fake_channels.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "comm/core/library_state.h"
#include "comm/core/report.h"

namespace brevix::comm::test {

FakeScript& Script() {
  static FakeScript script;
  return script;
}

FakeLog& Calls() {
  static FakeLog log;
  return log;
}

// The live count is left alone, because fakes that still exist will decrement it in their
// destructors; zeroing it here would make it go negative.
void ResetFakes() {
  Script() = FakeScript{};
  Calls().calls.clear();
}

namespace {

// COMn and LPTn are numbered from 0, USBn from n.
std::int32_t NumberOfName(const std::string& kind, const char* name) {
  // The digits start after the three-letter prefix: "COM1" gives 0, "LPT2" gives 1 and "USB1"
  // gives 1. Without digits atoi yields 0, so a bare "COM" becomes -1, the same answer as a failed
  // Open.
  const std::int32_t n = std::atoi(name + 3);
  return kind == "USB" ? n : n - 1;
}

void Note(std::string call) { Calls().calls.push_back(std::move(call)); }

// The script is not cleared after a failure, so every later operation that asks here fails too
// until the test sets failWithError back to 0.
bool FailAsScripted() {
  if (Script().failWithError == 0) return false;
  ReportOwnMessage(Script().failWithError);
  return true;
}

}  // namespace

FakeChannel::FakeChannel(std::string kind) : kind_(std::move(kind)) { ++Calls().live; }

// The number is the one the last successful Open stored; a failed Open does not touch it.
FakeChannel::~FakeChannel() {
  Note("Destroy " + std::to_string(channelNumber));
  --Calls().live;
}

std::int32_t FakeChannel::Open(const char* name, std::uint32_t, std::uint32_t) {
  // Logged before the failure check, so refused opens appear in the log as well.
  Note(std::string("Open ") + name);
  if (Script().failOpen) {
    // With openError left at 0 the open fails silently, without any report.
    if (Script().openError != 0) ReportOwnMessage(Script().openError, 1);
    return -1;
  }
  // 0 counts as a forced number, which is why the script's default is -1.
  channelNumber = Script().forcedNumber >= 0 ? Script().forcedNumber : NumberOfName(kind_, name);
  open_ = true;
  return channelNumber;
}

std::int32_t FakeChannel::Close() {
  Note("Close " + std::to_string(channelNumber));
  // The channel counts as closed even when closeResult is scripted as a failure.
  open_ = false;
  return Script().closeResult;
}

std::int32_t FakeChannel::Terminate() {
  if (FailAsScripted()) return Script().terminateResult;
  return Script().terminateResult;
}

// Delivers at most the scripted bytes: with three bytes in readData and a length of 8 it returns
// 3. Nothing is consumed, so the next call starts from the first byte again.
std::uint32_t FakeChannel::Read(void* buffer, std::uint32_t length) {
  if (FailAsScripted()) return 0;
  const auto n = static_cast<std::uint32_t>(
      std::min<std::size_t>(length, Script().readData.size()));
  // An empty vector may hand out a null pointer, which memcpy must not get even for zero bytes.
  if (n != 0) std::memcpy(buffer, Script().readData.data(), n);
  return n;
}

std::uint32_t FakeChannel::Write(const void*, std::uint32_t length, std::uint32_t) {
  if (FailAsScripted()) return 0;
  return length;
}

// The control code and the input are ignored. bytesReturned is written on both paths and must not
// be null.
std::int32_t FakeChannel::DevIoCtrl(std::uint32_t, void*, std::uint32_t, void* outBuffer,
                                    std::uint32_t outSize, std::uint32_t* bytesReturned, void*) {
  if (FailAsScripted()) {
    *bytesReturned = 0;
    return 0;
  }
  const auto n = static_cast<std::uint32_t>(
      std::min<std::size_t>(outSize, Script().readData.size()));
  if (n != 0) std::memcpy(outBuffer, Script().readData.data(), n);
  *bytesReturned = n;
  // Success does not depend on the amount: an empty readData gives 1 with zero bytes returned.
  return 1;
}

std::int32_t FakeChannel::SetRecRange(std::uint32_t) { return Script().recRangeResult; }

std::int32_t FakeFirmwareChannel::EnterIspMode(void*, std::uint32_t, std::uint32_t*) {
  return Script().firmwareResult;
}

std::int32_t FakeFirmwareChannel::EraseFw() {
  if (FailAsScripted()) return 0;
  return Script().firmwareResult;
}

// Writes 1 where the base class behaviour gives 2, so a test can tell which of the two ran. The
// pointer must not be null.
std::int32_t FakeFirmwareChannel::BlankCheckFw(std::uint32_t* result) {
  *result = 1;
  return Script().firmwareResult;
}

std::int32_t FakeSerialChannel::BuildCommDCB(const char*, MISCDcb* dcb) {
  dcb->BaudRate = 9600;
  // The serial operations with a result answer 10 to 21, a different number each, so a wrongly
  // routed export shows up by its value.
  return 10;
}

void FakeSerialChannel::GetCommError(MISCComStat* status) {
  if (status != nullptr) *status = MISCComStat{0, 3, 4};
  // The operation returns nothing, so the flags travel through the library's pending error. It is
  // overwritten even when the flags are 0.
  LibraryState().pendingError = Script().serialErrorFlags;
}

std::int32_t FakeSerialChannel::GetCommState(MISCDcb* dcb) {
  dcb->BaudRate = 115200;
  return 18;
}

std::int32_t FakeParallelChannel::NextRead(std::uint32_t length, void*, std::uint32_t,
                                           MISCCallback, std::uint32_t, std::uint32_t,
                                           std::uint32_t) {
  Note("NextRead " + std::to_string(length));
  if (FailAsScripted()) return 0;
  return 1;
}

std::int32_t FakeParallelChannel::NextWrite(std::uint32_t length, void*, std::uint32_t,
                                            MISCCallback, std::uint32_t, std::uint32_t,
                                            std::uint32_t) {
  Note("NextWrite " + std::to_string(length));
  return 1;
}

std::int32_t FakeParallelChannel::SetCommTimeOut(std::uint32_t first, std::uint32_t second,
                                                 void* reply) {
  Note("SetCommTimeOut " + std::to_string(first) + " " + std::to_string(second));
  if (Script().parallelResult == 0) {
    // The status word goes in low byte first: 0xC00D puts 0x0D at offset 12 and 0xC0 at 13. The
    // reply buffer needs at least 15 bytes.
    auto* bytes = static_cast<std::uint8_t*>(reply);
    bytes[12] = static_cast<std::uint8_t>(Script().parallelStatus);
    bytes[13] = static_cast<std::uint8_t>(Script().parallelStatus >> 8);
    bytes[14] = 0xAB;  // above the status word: must not show in the log
  }
  return Script().parallelResult;
}

std::int32_t FakeParallelChannel::SetCallback(MISCCallback routine) {
  Note(routine != nullptr ? "SetCallback routine" : "SetCallback none");
  return 5;
}

std::uint32_t FakeParallelChannel::ReadHardwareId(void* buffer, std::uint32_t length) {
  if (FailAsScripted()) return 0;
  const auto n = static_cast<std::uint32_t>(
      std::min<std::size_t>(length, Script().readData.size()));
  if (n != 0) std::memcpy(buffer, Script().readData.data(), n);
  return n;
}

namespace {

CMiscComm* NewSerial() { return new FakeChannel("COM"); }
CMiscComm* NewParallel() { return new FakeChannel("LPT"); }
CMiscComm* NewSerialWithOps() { return new FakeSerialChannel; }
CMiscComm* NewParallelWithOps() { return new FakeParallelChannel; }

// A factory takes no arguments, so the USB type has to be part of the function itself; each type
// gets its own instance.
template <std::uint16_t Type>
CMiscComm* NewUsb() {
  Note("Create USB type " + std::to_string(Type));
  if constexpr (Type == 1) {
    return new FakeFirmwareChannel;
  } else {
    return new FakeChannel("USB");
  }
}

// Indexed directly by USB type. Slot 0 is null because types start at 1.
constexpr ChannelFactory kUsbFactories[kMaxUsbType + 1] = {
    nullptr,    &NewUsb<1>, &NewUsb<2>, &NewUsb<3>, &NewUsb<4>,
    &NewUsb<5>, &NewUsb<6>, &NewUsb<7>, &NewUsb<8>, &NewUsb<9>};

std::uint32_t CountFakeDevices(std::uint16_t usbType) {
  Note("Count USB type " + std::to_string(usbType));
  if (usbType < kMinUsbType || usbType > kMaxUsbType) return 0;
  // The counter is a plain function pointer without an object behind it, hence the static device
  // count.
  return FakeRegistrations::usbDevices;
}

}  // namespace

FakeRegistrations::FakeRegistrations(bool serialOps, bool parallelOps) {
  // Each setter hands back the registration it replaces, which the destructor needs later.
  serial_ = SetChannelFactory(ChannelKind::serial, serialOps ? &NewSerialWithOps : &NewSerial);
  parallel_ =
      SetChannelFactory(ChannelKind::parallel, parallelOps ? &NewParallelWithOps : &NewParallel);
  for (std::uint16_t type = kMinUsbType; type <= kMaxUsbType; ++type) {
    usb_[type] = SetUsbChannelFactory(type, kUsbFactories[type]);
  }
  counter_ = SetUsbDeviceCounter(&CountFakeDevices);
  // The count is static, so a value set by an earlier test would otherwise carry over.
  usbDevices = 2;
}

// Nested registrations must end in reverse order of creation, or an older set would be put back
// over a newer one. The device count is not restored.
FakeRegistrations::~FakeRegistrations() {
  SetChannelFactory(ChannelKind::serial, serial_);
  SetChannelFactory(ChannelKind::parallel, parallel_);
  for (std::uint16_t type = kMinUsbType; type <= kMaxUsbType; ++type) {
    SetUsbChannelFactory(type, usb_[type]);
  }
  SetUsbDeviceCounter(counter_);
}

}  // namespace brevix::comm::test
