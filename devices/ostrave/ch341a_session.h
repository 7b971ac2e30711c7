// One open CH341A programmer, from Open to Close. Sessions opened at the
// same time share one link to the device; the library's lock keeps their
// calls apart.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "devices/ostrave/backend.h"
#include "devices/ostrave/batched_spi25.h"
#include "devices/ostrave/ch341a_link.h"
#include "devices/ostrave/spi25_driver.h"

namespace brevix::ostrave {

class Ch341aSession final : public Session {
 public:
  explicit Ch341aSession(std::shared_ptr<Ch341aLink> link);

  bool selfTest() override;
  bool setFlashInfo(int family, int size) override;
  bool setWriteTime(int writeTime) override;
  bool getFlashInfo(int& family, int& sizeCode) override;
  bool initFlash() override;
  bool program(std::uint32_t address, const std::uint8_t* data, int count,
               int& written) override;
  bool read(std::uint32_t address, std::uint8_t* out, int count, int& delivered) override;

 private:
  using JedecBytes = std::array<std::uint8_t, 3>;

  bool begin() { return link_->beginCall(); }
  // `ok`, unless the link failed during the call, which is said once.
  bool finish(bool ok);
  // Asks the chip now; the answer is kept for later calls.
  std::optional<ChipIdentity> identify();
  bool clip(std::uint32_t address, int count, std::size_t& n);
  bool sameChip(const JedecBytes& jedec);
  bool eraseChecked(const ChipIdentity& chip);
  bool isBlank(const ChipIdentity& chip);
  void explainProgramFailure(std::uint32_t address, std::uint8_t held, std::uint8_t wanted);

  std::shared_ptr<Ch341aLink> link_;
  BatchedSpi25 batched_;
  std::optional<ChipIdentity> identity_;
  unsigned reportedFailures_ = 0;  // one bit per UsbStatus
};

}  // namespace brevix::ostrave
