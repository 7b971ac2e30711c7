// The programmer as the chip commands see it: the device functions bound
// from the library, one connection to one programmer, the chip size the
// commands work against, and the connect step with the chip's
// identification. One ChipLink a programmer: each has its own handle and
// transfer buffer, so several can work at once from their own threads.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/chip/chip_types.h"
#include "app/chip/device_api.h"

namespace brevix::app {

class ChipHost;

// Link state: the result of the connect step.
enum : int { LINK_NONE = 0, LINK_DEVICE = 1, LINK_CHIP = 2 };

inline constexpr std::size_t kTransferBlockSize = 8192;

// What identification told of the chip in the socket.
struct ChipIdentity {
  // The type list entry its size stands for; nothing when it did not say.
  std::optional<int> typeIndex;
  // The chip answered but nothing tells its size (size code 0): the user
  // has to pick the type. With `sizePicked` the user's pick is the size.
  bool sizeUnknown = false;
  bool sizePicked = false;
  // From the library's chip identity, where it has that function.
  bool described = false;
  std::uint32_t jedecId = 0;  // 0: an old part that answered only its RES signature
  std::string name;           // "" when the library's chip table lacks it
  std::uint64_t size = 0;     // the library's idea of the size; 0 when unknown
};

// "W25Q128JV  EF 40 18", "unknown chip EF 40 18"; "" when the library did
// not describe the chip.
std::string ChipNameText(const ChipIdentity& identity);
// "EF4018"
std::string JedecText(std::uint32_t jedecId);

// Why the last failed device call failed, where the library says so.
struct DeviceFailure {
  int code = 0;  // OSTRAVE_ERROR_*; 0 when unknown
  std::string text;
};

class ChipLink {
 public:
  explicit ChipLink(int deviceIndex = 0) : m_deviceIndex(deviceIndex) {}
  ChipLink(const ChipLink&) = delete;
  ChipLink& operator=(const ChipLink&) = delete;

  // Binds every device function it finds; the names of the eleven it did
  // not find (empty when all are there). The optional ones are bound when
  // they are there.
  std::vector<std::string> Bind(const SymbolLookup& lookup);
  // Forgets the functions (the library is about to go).
  void Unbind();
  // The functions `other` has bound: a second link to the same library.
  void BindLike(const ChipLink& other);

  // Enumerate, open the programmer, self-test, announce the chip family and
  // identify the chip; the link state. The connection stays open for the
  // caller to close.
  int Connect(ChipHost& host);
  // Closes any non-zero handle, a failed Open's negative value included.
  void Close();

  // One transfer on the open connection: the bytes it moved, or nothing
  // when the call failed, moved no byte (a loop would not advance) or
  // claimed more than it was given.
  std::optional<std::size_t> Read(std::uint64_t address, std::uint8_t* buffer, std::size_t count);
  std::optional<std::size_t> Program(std::uint64_t address, const std::uint8_t* data, std::size_t count);
  // The whole chip erased.
  bool Erase();
  // The chip size and the write time of programming, before the first block.
  void PrepareProgramming();
  // Why the last failed Read, Program or Erase failed.
  DeviceFailure LastFailure();
  // Asks the library now why the last call on the connection failed, and
  // keeps it as the last failure.
  DeviceFailure FetchFailure();
  // The status register protects what the call touched.
  bool FailedForProtection();

  // The size the user chose (the type list, --type): it stands for a chip
  // whose size identification cannot tell, until a chip that tells its own
  // size is found.
  void PickChipSize(std::uint32_t size);
  // What the last connect found; nothing before a chip was identified.
  ChipIdentity Identity();
  bool SizeKnown() const { return m_chipSize != 0; }
  // A chip that cannot tell its size is addressed with 3 bytes: a pick past
  // 16 MiB would wrap onto its start, and a burn would overwrite it.
  bool PickBeyondReach();

  // The SPI clock each connect asks of a programmer that can change its
  // clock, in kHz; 0 leaves the programmer at its own. The programmer sets
  // the fastest it has at or below it.
  void RequestClock(std::uint32_t khz) { m_requestedClockKhz = khz; }
  std::uint32_t RequestedClock() const { return m_requestedClockKhz; }
  // The clock of the last connection, in kHz; 0 when the programmer does
  // not say (the simulated one) or nothing is connected.
  std::uint32_t ClockKhz() const { return m_clockKhz; }

  int DeviceIndex() const { return m_deviceIndex; }
  const DeviceExtras& Extras() const { return m_extras; }

  DeviceFunctions m_device;
  std::atomic<std::int32_t> m_deviceHandle{0};
  // The size the commands empty-check, read, burn and verify against; 0
  // while a chip of unknown size waits for the user to pick its type.
  std::atomic<std::uint32_t> m_chipSize{kInitialChipSize};
  std::array<std::uint8_t, kTransferBlockSize> m_transferBuffer{};

 private:
  ChipIdentity Identify();
  void Describe(ChipIdentity& identity);
  void SetClock();

  int m_deviceIndex;
  DeviceExtras m_extras;
  std::atomic<bool> m_sizePicked{false};
  std::atomic<std::uint32_t> m_requestedClockKhz{0};
  std::atomic<std::uint32_t> m_clockKhz{0};
  std::mutex m_mutex;  // the identity and the failure: read from other threads
  ChipIdentity m_identity;
  DeviceFailure m_failure;
};

}  // namespace brevix::app
