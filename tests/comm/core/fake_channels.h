// Channel classes for tests, registered through the channel registry the
// way the real serial, parallel and USB classes register. Their behaviour
// comes from one script that a test fills before it opens a channel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "comm/core/channel_ops.h"
#include "comm/core/channel_registry.h"
#include "comm/core/misc_comm.h"

namespace brevix::comm::test {

struct FakeScript {
  bool failOpen = false;          // Open answers -1 (and reports openError when set)
  std::uint32_t openError = 0;    // a message of our own table, reported by a failing Open
  std::int32_t forcedNumber = -1; // >= 0: Open answers this instead of the name's number
  std::vector<std::uint8_t> readData;  // what Read and DevIoCtrl deliver
  std::uint32_t failWithError = 0;     // an operation that reports this (own table) and fails
  std::int32_t closeResult = 1;
  std::int32_t terminateResult = 1;
  std::int32_t recRangeResult = 1;
  std::int32_t firmwareResult = 7;  // what the firmware operations answer
  std::uint16_t parallelStatus = 0; // status word a failing SetCommTimeOut leaves in its reply
  std::int32_t parallelResult = 1;
  std::uint32_t serialErrorFlags = 0;
};

// What the fakes saw.
struct FakeLog {
  std::vector<std::string> calls;  // "Open COM1", "Close 0", "Destroy 0", ...
  int live = 0;                    // fake objects alive
};

FakeScript& Script();
FakeLog& Calls();
void ResetFakes();

class FakeChannel : public CMiscComm {
 public:
  explicit FakeChannel(std::string kind);
  ~FakeChannel() override;
  std::int32_t Open(const char* name, std::uint32_t inQueueSize,
                    std::uint32_t outQueueSize) override;
  std::int32_t Close() override;
  std::int32_t IsOpen() override { return open_ ? 1 : 0; }
  std::int32_t Terminate() override;
  std::uint32_t Read(void* buffer, std::uint32_t length) override;
  std::uint32_t Write(const void* buffer, std::uint32_t length, std::uint32_t option) override;
  std::int32_t DevIoCtrl(std::uint32_t ioControlCode, void* inBuffer, std::uint32_t inSize,
                         void* outBuffer, std::uint32_t outSize, std::uint32_t* bytesReturned,
                         void* overlapped) override;
  std::int32_t SetRecRange(std::uint32_t range) override;
  std::intptr_t GetDevIfWinHandle() override { return 0x1234; }

  // Leaves the channel registered but closed (a port that went away).
  void ForceClosed() { open_ = false; }

 protected:
  std::string kind_;
  bool open_ = false;
};

// A channel that supports the firmware operations.
class FakeFirmwareChannel final : public FakeChannel {
 public:
  FakeFirmwareChannel() : FakeChannel("USB") {}
  std::int32_t EnterIspMode(void*, std::uint32_t, std::uint32_t*) override;
  std::int32_t EraseFw() override;
  std::int32_t BlankCheckFw(std::uint32_t* result) override;
};

class FakeSerialChannel final : public FakeChannel, public SerialChannelOps {
 public:
  FakeSerialChannel() : FakeChannel("COM") {}
  std::int32_t BuildCommDCB(const char* definition, MISCDcb* dcb) override;
  std::int32_t ClearCommBreak() override { return 11; }
  std::int32_t SetCommBreak() override { return 12; }
  std::int32_t EnableCommNotification(std::uint32_t, std::uint32_t, std::uint32_t) override {
    return 13;
  }
  std::int32_t EscapeCommFunction(std::uint32_t) override { return 14; }
  std::int32_t FlushComm(std::uint32_t) override { return 15; }
  void GetCommError(MISCComStat* status) override;
  std::int32_t GetCommEventMask(std::uint32_t*) override { return 16; }
  std::int32_t SetCommEventMask(std::uint32_t) override { return 17; }
  std::int32_t GetCommState(MISCDcb* dcb) override;
  std::int32_t SetCommState(MISCDcb*) override { return 19; }
  std::int32_t TransmitCommChar(char) override { return 20; }
  std::int32_t WaitComm(std::uint32_t, std::uint32_t, std::uint32_t) override { return 21; }
};

class FakeParallelChannel final : public FakeChannel, public ParallelChannelOps {
 public:
  FakeParallelChannel() : FakeChannel("LPT") {}
  std::int32_t NextRead(std::uint32_t, void*, std::uint32_t, MISCCallback, std::uint32_t,
                        std::uint32_t, std::uint32_t) override;
  std::int32_t NextWrite(std::uint32_t, void*, std::uint32_t, MISCCallback, std::uint32_t,
                         std::uint32_t, std::uint32_t) override;
  std::int32_t SetCommTimeOut(std::uint32_t first, std::uint32_t second, void* reply) override;
  std::int32_t SetCallback(MISCCallback routine) override;
  std::uint32_t ReadHardwareId(void* buffer, std::uint32_t length) override;
};

// Registers plain fakes for every kind (USB types 1..9) and a device counter
// that finds `usbDevices` devices of each type; restores the previous
// registrations when it goes.
class FakeRegistrations {
 public:
  explicit FakeRegistrations(bool serialOps = false, bool parallelOps = false);
  ~FakeRegistrations();
  FakeRegistrations(const FakeRegistrations&) = delete;
  FakeRegistrations& operator=(const FakeRegistrations&) = delete;

  static inline std::uint32_t usbDevices = 2;

 private:
  ChannelFactory serial_, parallel_;
  ChannelFactory usb_[kMaxUsbType + 1] = {};
  UsbDeviceCounter counter_;
};

}  // namespace brevix::comm::test
