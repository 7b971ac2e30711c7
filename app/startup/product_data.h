// The product data file QARMTam.ud: L-4 scrambled body bytes, then the
// scrambled 32-bit sum of the plain body, most significant byte first. A byte
// at file position p is stored as K[p mod 256] XOR S[plain].
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevix::app {

using ByteTable = std::array<std::uint8_t, 256>;

inline constexpr const char* kProductDataFileName = "QARMTam.ud";
inline constexpr std::size_t kProductDataTrailerSize = 4;
inline constexpr std::size_t kMaxSerialLength = 64;
// A genuine file is some fifty bytes; a larger one is corrupt, and is
// refused before anything is read into memory.
inline constexpr std::size_t kProductDataSizeLimit = 16 * 1024;

// S, a permutation of 0..255, and the key stream K.
const ByteTable& SubstitutionTable();
const ByteTable& KeyStream();

// S^-1, with inverse[S[i]] == i.
ByteTable BuildInverseTable(const ByteTable& substitution);

std::uint8_t ScrambleByte(std::uint8_t plain, std::size_t position);
std::uint8_t DescrambleByte(std::uint8_t stored, std::size_t position, const ByteTable& inverse);
std::vector<std::uint8_t> Descramble(std::span<const std::uint8_t> stored, const ByteTable& inverse);

// Sum of the plain body bytes, modulo 2^32.
std::uint32_t BodyChecksum(std::span<const std::uint8_t> body);

enum class ProductDataCheck { Valid, TooShort, ChecksumMismatch };
ProductDataCheck CheckProductData(std::span<const std::uint8_t> stored, const ByteTable& inverse);

// The stored form of `body`: scrambled body followed by its scrambled trailer.
std::vector<std::uint8_t> BuildProductData(std::span<const std::uint8_t> body);

// A serial number fits between two "*" markers and survives being shown as
// text: 1..64 printable ASCII characters, no blank, no "*".
bool IsValidSerialNumber(std::string_view serial);
// A plain body carrying `serial` between two "*" markers.
std::vector<std::uint8_t> MakeProductDataBody(std::string_view serial);
// The text between the first "*" and the next one; nothing without a pair.
std::optional<std::string> ExtractSerialNumber(std::span<const std::uint8_t> body);

}  // namespace brevix::app
