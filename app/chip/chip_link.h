// The programmer as the chip commands see it: the device functions bound
// from the library, one connection to one programmer, the chip size the
// commands work against, and the connect step with the chip's
// identification. One ChipLink a programmer: each has its own handle, so
// several can work at once from their own threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/chip/chip_identity.h"
#include "app/chip/device_api.h"

namespace brevix::app {

class ChipHost;

// What the connect step reached.
enum class LinkState {
  None,    // no programmer answers
  Device,  // the programmer answers, the chip set-up failed
  Chip,    // programmer and chip are ready
};

// Whether the commands may work against the chip size.
enum class ChipSizeState {
  Known,
  Unknown,      // the chip cannot tell its size and the user has not picked one
  BeyondReach,  // a pick past 16 MiB for a chip that is addressed with 3 bytes
};

inline constexpr std::size_t kTransferBlockSize = 8192;

// The programmer behind a connection, as the library describes it.
struct ProgrammerIdentity {
  bool described = false;       // the library described it at all
  std::string name;             // "CH341A", "CH347T", "simulated"
  std::string backend;          // "ch341a", "ch347", "sim"
  std::uint32_t spiKhz = 0;     // its SPI clock now; 0 when it has none of its own
  bool clockSettable = false;   // the clock can be asked for
  bool simulated = false;
  std::uint16_t usbVendor = 0;
  std::uint16_t usbProduct = 0;
};

// Whether the chip needs a 1.8 V adapter on this programmer: every
// programmer the library drives (CH341A, CH347 without a level shifter)
// gives the chip 3.3 V.
bool NeedsLowVoltageAdapter(const ChipIdentity& chip, const ProgrammerIdentity& programmer);

// What one device call came to: the bytes it moved, or why it failed.
struct DeviceResult {
  std::size_t count = 0;
  DeviceFailure failure;
  bool ok() const { return failure.error == DeviceError::None; }
};

class ChipLink {
 public:
  // `startSize`: the size the commands work against until a chip tells
  // its own or the user picks one (the window's default type); 0 for
  // none, where no type list stands in for a size that the chip does
  // not tell (qarm_flash).
  ChipLink(int deviceIndex, std::uint32_t startSize);
  ChipLink(const ChipLink&) = delete;
  ChipLink& operator=(const ChipLink&) = delete;

  // Binds every device function it finds; the names of the eleven
  // required ones it did not find (empty when all are there). The optional ones are bound when
  // they are there.
  std::vector<std::string> Bind(const SymbolLookup& lookup);
  // Forgets the functions (the library is about to go).
  void Unbind();
  // The functions `other` has bound: a second link to the same library.
  void BindLike(const ChipLink& other);

  // Enumerate, open the programmer, self-test, announce the chip family and
  // identify the chip. The connection stays open for the caller to close.
  LinkState Connect(ChipHost& host);
  // Closes any non-zero handle, a failed Open's negative value included.
  void Close();

  // One transfer on the open connection: it fails when the call failed,
  // moved no byte (a loop would not advance) or claimed more than it was
  // given, with the library's reason.
  DeviceResult Read(std::uint64_t address, std::uint8_t* buffer, std::size_t count);
  DeviceResult Program(std::uint64_t address, const std::uint8_t* data, std::size_t count);
  // The whole chip erased.
  DeviceResult Erase();
  // Whether the library erases parts of the chip (XB90T4EraseRange).
  bool ErasesRanges() const { return m_extras.EraseRange != nullptr && m_extras.GetEraseSizes != nullptr; }
  // The sizes the chip erases by address, smallest first; empty when the
  // library cannot say, or the chip erases only as a whole.
  std::vector<std::uint32_t> EraseSizes();
  // [address, address + length) erased, both on the chip's erase sizes.
  DeviceResult EraseRange(std::uint64_t address, std::uint64_t length);
  // The chip size and the write time of programming, before the first block.
  void PrepareProgramming();
  // With the reason of a call that failed, for a call made outside the
  // transfers above (the protection's).
  DeviceResult Failed();

  // The size the commands empty-check, read, burn and verify against; 0
  // while a chip of unknown size waits for the user to pick its type.
  std::uint32_t ChipSize() const { return m_chipSize; }
  // The user's choice (the type list, --type): it stands for a chip whose
  // size identification cannot tell, until a chip that tells its own size
  // is found.
  void PickChipSize(std::uint32_t size);
  // The one place that says whether the commands may use the size.
  ChipSizeState SizeState() const;
  // What the last connect found; empty before a chip was identified.
  ChipIdentity Identity();
  // The programmer of the last connect; empty when none answered.
  ProgrammerIdentity Programmer();
  // Why the last connect found no programmer to open, as the library says
  // it (no permission, in use, the wrong mode...); None when it opened one.
  DeviceFailure OpenFailure();

  // The chip of the library's table (a name or six hex digits) that each
  // connect takes for the chip in the socket, for one that does not
  // identify itself; "" for the chip's own identification. Needs the
  // library's XB90T4ForceChip.
  void ForceChip(std::string chip) { m_forcedChip = std::move(chip); }
  // Every device call of this link, as it went, from now on; the engine's
  // other parts tell theirs through Log.
  void LogCalls(DeviceCallLog log) { m_log = std::move(log); }
  bool Logging() const { return static_cast<bool>(m_log); }
  void Log(DeviceCall call) const;

  // The SPI clock each connect asks of a programmer that can change its
  // clock, in kHz; 0 leaves the programmer at its own. The programmer sets
  // the fastest it has at or below it.
  void RequestClock(std::uint32_t khz) { m_requestedClockKhz = khz; }
  std::uint32_t RequestedClock() const { return m_requestedClockKhz; }
  // The clock of the last connection, in kHz; 0 when the programmer does
  // not say (the simulated one) or nothing is connected.
  std::uint32_t ClockKhz() const { return m_clockKhz; }

  const DeviceFunctions& Functions() const { return m_device; }
  const DeviceExtras& Extras() const { return m_extras; }
  // The open connection's handle; 0 when none is open.
  std::int32_t Handle() const { return m_deviceHandle; }
  // The handle and the size as fields, for the window that is known by
  // them; only the link writes them.
  const std::atomic<std::int32_t>& HandleField() const { return m_deviceHandle; }
  const std::atomic<std::uint32_t>& ChipSizeField() const { return m_chipSize; }

 private:
  ChipIdentity Identify();
  // Enumerates and opens; records why not when no programmer could be opened.
  bool Open();
  void NoteOpenFailure();
  void Describe(ChipIdentity& identity);
  void SetClock();
  bool Force();
  bool Announce(std::uint32_t size);
  bool SetWriteTime(int writeTime);
  void LogTransfer(const char* function, std::uint64_t address, std::size_t count, int result, const char* moved,
                   int bytes) const;

  int m_deviceIndex;
  DeviceFunctions m_device;
  DeviceExtras m_extras;
  std::atomic<std::int32_t> m_deviceHandle{0};
  std::atomic<std::uint32_t> m_chipSize;
  std::atomic<bool> m_sizePicked{false};
  // The last chip identified said that it cannot tell its size.
  std::atomic<bool> m_sizeUntold{false};
  std::atomic<std::uint32_t> m_requestedClockKhz{0};
  std::atomic<std::uint32_t> m_clockKhz{0};
  std::mutex m_mutex;  // the identities: read from other threads
  ChipIdentity m_identity;
  ProgrammerIdentity m_programmer;
  DeviceFailure m_openFailure;
  std::string m_forcedChip;
  DeviceCallLog m_log;
};

}  // namespace brevix::app
