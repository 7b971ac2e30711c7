#include "app/chip/chip_identity.h"

#include <cstdio>

#include "devices/ostrave/ostrave.h"

namespace brevix::app {
namespace {

std::string SpacedJedec(std::uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X %02X %02X", (id >> 16) & 0xFF, (id >> 8) & 0xFF, id & 0xFF);
  return text;
}

}  // namespace

std::string ChipNameText(const ChipIdentity& identity) {
  if (!identity.described) return "";
  const std::string id = identity.jedecId != 0 ? SpacedJedec(identity.jedecId) : "";
  if (identity.name.empty()) return id.empty() ? "unknown chip" : "unknown chip " + id;
  return id.empty() ? identity.name : identity.name + "  " + id;
}

bool ChipIdentity::Forced() const { return (flags & OSTRAVE_CHIP_FORCED) != 0; }

std::string JedecText(std::uint32_t jedecId) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", jedecId & 0xFFFFFF);
  return text;
}

}  // namespace brevix::app
