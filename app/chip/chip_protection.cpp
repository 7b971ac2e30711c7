#include "app/chip/chip_protection.h"

#include <algorithm>
#include <cstdio>

#include "app/chip/chip_link.h"

namespace brevix::app {
namespace {

std::string Hex(std::uint64_t value, bool wide) {
  char text[24];
  std::snprintf(text, sizeof text, wide ? "%08llXh" : "%06llXh", static_cast<unsigned long long>(value));
  return text;
}

std::string Range(std::uint64_t begin, std::uint64_t end) {
  const bool wide = end > (16u << 20);
  return "(" + Hex(begin, wide) + "-" + Hex(end - 1, wide) + ")";
}

}  // namespace

bool ProtectionSupported(const ChipLink& link) {
  const DeviceExtras& extras = link.Extras();
  return extras.ReadStatus != nullptr && extras.GetProtection != nullptr && extras.ClearProtection != nullptr;
}

std::optional<ProtectionReport> ReadProtection(ChipLink& link) {
  if (!ProtectionSupported(link)) return std::nullopt;
  const DeviceExtras& extras = link.Extras();
  const int handle = link.Handle();
  ProtectionReport report;
  unsigned char values[kMaxStatusRegisters] = {};
  int count = 0;
  const int read = extras.ReadStatus(handle, values, kMaxStatusRegisters, &count);
  if (link.Logging()) {
    link.Log(DeviceCall::Of("XB90T4ReadStatus", {{"handle", handle}, {"capacity", kMaxStatusRegisters}}, read,
                            {{"count", count}, {"sr1", values[0]}, {"sr2", values[1]}, {"sr3", values[2]}}));
  }
  if (read == 0 || count <= 0) return std::nullopt;
  report.registers = std::min(count, kMaxStatusRegisters);
  for (int r = 0; r < report.registers; ++r) {
    report.values[static_cast<std::size_t>(r)] = values[r];
    for (int b = 0; b < 8 && extras.GetStatusBitName != nullptr; ++b) {
      char name[16] = {};
      if (extras.GetStatusBitName(handle, r, b, name, sizeof name) != 0) {
        name[sizeof name - 1] = '\0';
        report.names[static_cast<std::size_t>(r)][static_cast<std::size_t>(b)] = name;
      }
    }
  }
  const int told = extras.GetProtection(handle, &report.begin, &report.end);
  if (link.Logging()) {
    link.Log(DeviceCall::Of("XB90T4GetProtection", {{"handle", handle}}, told,
                            {{"begin", static_cast<std::int64_t>(report.begin)},
                             {"end", static_cast<std::int64_t>(report.end)}}));
  }
  if (told == 0) return std::nullopt;
  report.chipSize = link.ChipSize();
  return report;
}

DeviceResult ClearChipProtection(ChipLink& link) {
  if (!ProtectionSupported(link)) return {.count = 0, .failure = {.error = DeviceError::Unsupported, .text = ""}};
  const int cleared = link.Extras().ClearProtection(link.Handle());
  if (link.Logging()) link.Log(DeviceCall::Of("XB90T4ClearProtection", {{"handle", link.Handle()}}, cleared));
  if (cleared != 0) return {};
  return link.Failed();
}

DeviceResult RestoreChipStatus(ChipLink& link, const ProtectionReport& report) {
  if (link.Extras().WriteStatus == nullptr || report.registers < 1) {
    return {.count = 0, .failure = {.error = DeviceError::Unsupported, .text = ""}};
  }
  const int written = link.Extras().WriteStatus(link.Handle(), report.values.data(), report.registers, 0);
  if (link.Logging()) {
    link.Log(DeviceCall::Of("XB90T4WriteStatus",
                            {{"handle", link.Handle()}, {"sr1", report.values[0]}, {"sr2", report.values[1]},
                             {"sr3", report.values[2]}, {"count", report.registers}},
                            written));
  }
  if (written != 0) return {};
  return link.Failed();
}

bool ProtectionSettable(const ChipLink& link) { return link.Extras().SetProtection != nullptr; }

DeviceResult SetChipProtection(ChipLink& link, ProtectionRange wanted, ProtectionRange& nearest) {
  nearest = {};
  if (!ProtectionSettable(link)) return {.count = 0, .failure = {.error = DeviceError::Unsupported, .text = ""}};
  const int set = link.Extras().SetProtection(link.Handle(), wanted.begin, wanted.end, &nearest.begin, &nearest.end);
  if (link.Logging()) {
    link.Log(DeviceCall::Of("XB90T4SetProtection",
                            {{"handle", link.Handle()},
                             {"begin", static_cast<std::int64_t>(wanted.begin)},
                             {"end", static_cast<std::int64_t>(wanted.end)}},
                            set,
                            {{"near_begin", static_cast<std::int64_t>(nearest.begin)},
                             {"near_end", static_cast<std::int64_t>(nearest.end)}}));
  }
  if (set != 0) return {};
  return link.Failed();
}

std::string StatusRegisterText(const ProtectionReport& report, int reg) {
  const std::size_t r = static_cast<std::size_t>(reg);
  char head[32];
  std::snprintf(head, sizeof head, "SR%d %02XH:", reg + 1, static_cast<unsigned>(report.values[r]));
  std::string text = head;
  for (int b = 7; b >= 0; --b) {
    const std::string& name = report.names[r][static_cast<std::size_t>(b)];
    if (name.empty()) continue;
    text += " " + name + "=" + (((report.values[r] >> b) & 1) != 0 ? "1" : "0");
  }
  return text;
}

std::string ByteCountText(std::uint64_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string ProtectionWords(std::uint64_t begin, std::uint64_t end, std::uint64_t chipSize) {
  if (end <= begin) return "nothing is protected";
  const std::string range = Range(begin, end);
  const bool toTheEnd = chipSize != 0 && end >= chipSize;
  if (begin == 0 && toTheEnd) return "protected: the whole chip " + range;
  if (begin == 0) return "protected: the lower " + ByteCountText(end) + " " + range;
  if (toTheEnd) return "protected: the upper " + ByteCountText(end - begin) + " " + range;
  return "protected: " + ByteCountText(end - begin) + " at " + Hex(begin, end > (16u << 20)) + " " + range;
}

}  // namespace brevix::app
