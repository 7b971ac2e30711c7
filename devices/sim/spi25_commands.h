// Instruction codes and status bits of 25-series SPI flash chips, shared
// by the chip model and the host-side driver.
#pragma once

#include <cstdint>

namespace brevix::sim::spi25 {

inline constexpr std::uint8_t kWriteStatus = 0x01;
inline constexpr std::uint8_t kPageProgram = 0x02;
inline constexpr std::uint8_t kRead = 0x03;
inline constexpr std::uint8_t kWriteDisable = 0x04;
inline constexpr std::uint8_t kReadStatus = 0x05;
inline constexpr std::uint8_t kWriteEnable = 0x06;
inline constexpr std::uint8_t kFastRead = 0x0B;
inline constexpr std::uint8_t kSectorErase = 0x20;     // 4 KiB
inline constexpr std::uint8_t kBlockErase32 = 0x52;    // 32 KiB
inline constexpr std::uint8_t kChipErase = 0xC7;
inline constexpr std::uint8_t kChipEraseAlt = 0x60;
inline constexpr std::uint8_t kManufacturerId = 0x90;
inline constexpr std::uint8_t kSignature = 0xAB;       // electronic signature
inline constexpr std::uint8_t kJedecId = 0x9F;
inline constexpr std::uint8_t kBlockErase64 = 0xD8;    // 64 KiB

inline constexpr std::uint8_t kStatusBusy = 0x01;          // WIP
inline constexpr std::uint8_t kStatusWriteEnabled = 0x02;  // WEL
inline constexpr std::uint8_t kStatusBp0 = 0x04;
inline constexpr std::uint8_t kStatusBp1 = 0x08;
inline constexpr std::uint8_t kStatusBp2 = 0x10;
inline constexpr std::uint8_t kStatusBottom = 0x20;        // TB: protect from 0 up
inline constexpr std::uint8_t kStatusProtectLock = 0x80;   // SRP
inline constexpr std::uint8_t kStatusProtectBits = kStatusBp0 | kStatusBp1 | kStatusBp2;
// Bits that a status write may change; WIP and WEL belong to the chip.
inline constexpr std::uint8_t kStatusWritable =
    kStatusProtectBits | kStatusBottom | kStatusProtectLock;

inline constexpr std::uint32_t kPageSize = 256;
inline constexpr std::uint32_t kSectorSize = 4 * 1024;
inline constexpr std::uint32_t kBlock32Size = 32 * 1024;
inline constexpr std::uint32_t kBlock64Size = 64 * 1024;

inline constexpr std::uint8_t kWinbondId = 0xEF;

}  // namespace brevix::sim::spi25
