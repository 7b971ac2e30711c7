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
};

class ChipLink {
 public:
  explicit ChipLink(int deviceIndex = 0) : m_deviceIndex(deviceIndex) {}
  ChipLink(const ChipLink&) = delete;
  ChipLink& operator=(const ChipLink&) = delete;

  // Binds every device function it finds; the names of the eleven it did
  // not find (empty when all are there).
  std::vector<std::string> Bind(const SymbolLookup& lookup);
  // Forgets the functions (the library is about to go).
  void Unbind();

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

  int DeviceIndex() const { return m_deviceIndex; }

  DeviceFunctions m_device;
  std::atomic<std::int32_t> m_deviceHandle{0};
  // The size the commands empty-check, read, burn and verify against.
  std::atomic<std::uint32_t> m_chipSize{kInitialChipSize};
  std::array<std::uint8_t, kTransferBlockSize> m_transferBuffer{};

 private:
  void Identify(ChipHost& host);

  int m_deviceIndex;
};

}  // namespace brevix::app
