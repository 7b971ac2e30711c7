/*
 * Builds a drive's storage descriptor as a byte vector and copies it into a caller's buffer of any
 * size from the header up. deviceDescriptor lays down the zeroed fixed part and appends the texts
 * behind it; copyDescriptor cuts the result and clears the offsets of texts the cut damaged.
 */
#include "platform/storage/device_descriptor.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace brevix::platform::storage {

namespace {

constexpr std::size_t kTextOffsetFields[] = {12, 16, 20, 24};

// Writes the low byte first whatever the host's byte order; get32 is its inverse.
void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get32(const std::uint8_t* bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[at + i];
  return value;
}

// Appends a text and stores its offset; an empty text keeps offset 0.
void appendText(std::vector<std::uint8_t>& bytes, std::size_t field, const std::string& text) {
  if (text.empty()) return;
  // The current size is where the text will start, so the offset must be stored before the insert.
  // With the vendor "ACME" first, its offset is 40 and the next text starts at 45.
  put32(bytes, field, static_cast<std::uint32_t>(bytes.size()));
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.push_back(0);
}

}  // namespace

std::vector<std::uint8_t> deviceDescriptor(const DriveInfo& drive) {
  std::vector<std::uint8_t> bytes(kDescriptorFixedSize, 0);
  put32(bytes, 0, kDescriptorFixedSize);
  bytes[8] = drive.deviceType;
  bytes[10] = drive.removableMedia ? 1 : 0;
  put32(bytes, 28, drive.busType);
  appendText(bytes, 12, drive.vendor);
  appendText(bytes, 16, drive.product);
  appendText(bytes, 20, drive.revision);
  appendText(bytes, 24, drive.serial);
  // Filled in last, when the texts have been appended. A caller that fetched only the header can
  // read the full size here.
  put32(bytes, 4, static_cast<std::uint32_t>(bytes.size()));
  return bytes;
}

std::uint32_t copyDescriptor(const std::vector<std::uint8_t>& descriptor, void* output,
                             std::uint32_t outputSize, std::uint32_t* returned) {
  if (output == nullptr || outputSize < kDescriptorHeaderSize) return ERROR_INSUFFICIENT_BUFFER;
  const std::size_t count = std::min<std::size_t>(outputSize, descriptor.size());
  auto* bytes = static_cast<std::uint8_t*>(output);
  std::memcpy(bytes, descriptor.data(), count);
  for (std::size_t field : kTextOffsetFields) {
    // The offset fields ascend, so once one is not wholly inside the copy, no later one is either.
    if (field + 4 > count) break;
    const std::uint32_t offset = get32(bytes, field);
    if (offset == 0) continue;
    if (offset >= descriptor.size()) {
      std::memset(bytes + field, 0, 4);
      continue;
    }
    const auto end = std::find(descriptor.begin() + offset, descriptor.end(), 0);
    // One past the closing zero byte. "ACME" at 40 ends at 45, so a 44-byte copy loses its offset
    // and a 45-byte copy keeps it.
    const std::size_t textEnd = static_cast<std::size_t>(end - descriptor.begin()) + 1;
    if (textEnd > count) std::memset(bytes + field, 0, 4);
  }
  if (returned != nullptr) *returned = static_cast<std::uint32_t>(count);
  return ERROR_SUCCESS;
}

}  // namespace brevix::platform::storage
