// What a programmer back end gives the library. Arguments arrive checked:
// counts are 0..8192 and pointers are valid.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brevix::ostrave {

// The chip as the optional exports tell it.
struct ChipReport {
  std::uint32_t jedecId = 0;
  std::string maker;
  std::string name;  // empty when the chip table lacks it
  std::uint64_t size = 0;  // 0 when not known
  std::uint32_t pageSize = 0;
  std::uint32_t flags = 0;  // OSTRAVE_CHIP_*
  int statusRegisters = 0;
  std::uint16_t minMv = 0;  // the supply range; 0 when not known
  std::uint16_t maxMv = 0;
};

// The programmer behind a handle, as the optional export tells it.
struct ProgrammerReport {
  std::string backend;  // "sim", "ch341a", "ch347"
  std::string name;     // "simulated", "CH341A", "CH347T", "CH347F"
  std::uint32_t spiKhz = 0;  // 0: no clock of its own (the simulated one)
  std::uint32_t flags = 0;   // OSTRAVE_PROGRAMMER_*
  std::uint16_t usbVendor = 0;
  std::uint16_t usbProduct = 0;
};

// The reason of the last failed call, kept per handle.
struct LastError {
  int code = 0;  // OSTRAVE_ERROR_*
  std::string text;
};

// One open programmer, from Open to Close.
class Session {
 public:
  virtual ~Session() = default;
  virtual bool selfTest() = 0;
  virtual bool setFlashInfo(int family, int size) = 0;
  virtual bool setWriteTime(int writeTime) = 0;
  virtual bool getFlashInfo(int& family, int& sizeCode) = 0;
  virtual bool initFlash() = 0;
  // Erases [address, address + length), both multiples of the chip's
  // smallest erase, by the cheapest mix of its erase commands.
  virtual bool eraseRange(std::uint32_t address, std::uint32_t length) = 0;
  // The sizes the chip erases by address, smallest first.
  virtual bool eraseSizes(std::vector<std::uint32_t>& sizes) = 0;
  virtual bool program(std::uint32_t address, const std::uint8_t* data, int count,
                       int& written) = 0;
  virtual bool read(std::uint32_t address, std::uint8_t* out, int count, int& delivered) = 0;

  virtual bool chipReport(ChipReport& report) = 0;
  // SR1 in bits 0..7, SR2 in 8..15, SR3 in 16..23.
  virtual bool readStatus(std::uint32_t& status, int& registers) = 0;
  // The first `count` registers of `status`; the others are kept.
  virtual bool writeStatus(std::uint32_t status, int count, bool volatileBits) = 0;
  virtual bool clearProtection() = 0;
  virtual bool protection(std::uint64_t& begin, std::uint64_t& end) = 0;
  // Protects [begin, end) exactly; else false, with `near` the range the
  // chip can protect that is nearest to it.
  virtual bool setProtection(std::uint64_t begin, std::uint64_t end, std::uint64_t& nearBegin,
                             std::uint64_t& nearEnd) = 0;
  // The table's chip `chip` (a name or six hex digits) stands for the chip
  // from the next identification on; "" ends that.
  virtual bool forceChip(const std::string& chip) = 0;
  virtual bool statusBitName(int reg, int bit, std::string& name) = 0;
  virtual bool programmer(ProgrammerReport& report) = 0;
  // The fastest clock of the programmer at or below `khz` (its slowest
  // when none is); `set` the clock it runs at then.
  virtual bool setSpiClock(int khz, int& set) = 0;
  virtual const LastError& lastError() const = 0;
  // The handle goes: the chip is left as a 3-byte program expects it.
  virtual void close() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Programmers attached now.
  virtual int count() = 0;
  // Null when programmer `index` cannot be opened.
  virtual std::unique_ptr<Session> open(int index) = 0;
  // The lock of programmer `index`: calls of sessions on one programmer go
  // one at a time, sessions on different programmers at once.
  virtual std::shared_ptr<std::mutex> deviceLock(int index) = 0;
};

}  // namespace brevix::ostrave
