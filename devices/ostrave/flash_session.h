// A session over the flash layer: the library calls of one handle, with
// their checks (chip still the one detected, protection, cells holding
// what was written) and the reason of each failure. Back ends derive from
// it and say how a call starts (plug, link, simulated faults).
//
// Cells this handle erased need no read-back of what is programmed into
// them: every page is known to have taken (the flash layer gates each one),
// and a verify reads it anyway. Cells it did not erase are read back, so
// that a lone program still reports only the bytes that really took.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "devices/ostrave/backend.h"
#include "devices/ostrave/spi_flash.h"
#include "devices/ostrave/spi_transport.h"

namespace brevix::ostrave {

enum class Call { SelfTest, SetInfo, WriteTime, GetInfo, Erase, Program, Read, Other };

// How a call goes on, as the back end decides at its start.
struct CallPlan {
  bool proceed = true;
  std::optional<std::size_t> shortTo;  // move at most this many bytes
  std::optional<int> family;           // GetFlashInfo answers these instead
  std::optional<int> code;
};

class FlashSession : public Session {
 public:
  bool setFlashInfo(int family, int size) override;
  bool setWriteTime(int writeTime) override;
  bool getFlashInfo(int& family, int& sizeCode) override;
  bool initFlash() override;
  bool eraseRange(std::uint32_t address, std::uint32_t length) override;
  bool eraseSizes(std::vector<std::uint32_t>& sizes) override;
  bool program(std::uint32_t address, const std::uint8_t* data, int count,
               int& written) override;
  bool read(std::uint32_t address, std::uint8_t* out, int count, int& delivered) override;

  bool chipReport(ChipReport& report) override;
  bool readStatus(std::uint32_t& status, int& registers) override;
  bool writeStatus(std::uint32_t status, int count, bool volatileBits) override;
  bool clearProtection() override;
  bool protection(std::uint64_t& begin, std::uint64_t& end) override;
  bool setProtection(std::uint64_t begin, std::uint64_t end, std::uint64_t& nearBegin,
                     std::uint64_t& nearEnd) override;
  bool forceChip(const std::string& chip) override;
  bool statusBitName(int reg, int bit, std::string& name) override;
  const LastError& lastError() const override { return error_; }
  void close() override;

 protected:
  explicit FlashSession(SpiTransport& link) : link_(link), flash_(link) {}

  // Starts a call: false when it must fail at once (the reason set).
  virtual CallPlan begin(Call call) = 0;
  // Ends a call: `ok`, unless the link failed in it.
  virtual bool finish(bool ok) { return ok && !link_.failed(); }
  // Said where the back end tells its user (the CH341A: stderr).
  virtual void tell(const std::string&) {}

  CallPlan start(Call call);
  bool fail(int code, const std::string& text);
  // The chip now; null (the reason set) when none answers.
  const FlashChip* identify();
  const FlashChip* identified();
  void forgetChip() {
    chip_.reset();
    erased_.reset();
  }

  SpiTransport& link_;

 private:
  using Id = std::array<std::uint8_t, 3>;

  std::uint64_t reachableSize() const;
  bool cappedAtThreeBytes() const;
  bool clip(std::uint32_t address, int count, const CallPlan& plan, std::size_t& n);
  bool sameChip(const Id& id);
  bool failFlash(FlashFailure failure, const std::string& during);
  bool refuseProtected(const chips::ByteRange& locked, std::uint32_t status,
                       const std::string& what);
  bool checkEraseRange(std::uint32_t address, std::uint32_t length);
  chips::ChipInfo sizedInfo() const;
  bool isBlank(const chips::ChipInfo& chip);
  std::optional<std::uint32_t> status(const chips::ChipInfo& chip);
  // Whether [address, address + n) is still as this handle's erase left it.
  bool knownErased(std::uint64_t address, std::size_t n);
  void erasedRange(std::uint64_t address, std::uint64_t n);
  void programmed(std::uint64_t address, std::size_t n);
  void wroteStatus();

  SpiFlash flash_;
  std::optional<FlashChip> chip_;
  // The table's row that stands for whatever chip answers (forceChip).
  std::optional<chips::ChipInfo> forced_;
  std::uint64_t announced_ = 0;  // the size SetFlashInfo gave
  // Cells erased and unwritten since; valid while the programmer's write
  // count is the one seen.
  std::optional<chips::ByteRange> erased_;
  std::uint64_t writesSeen_ = 0;
  LastError error_;
};

}  // namespace brevix::ostrave
