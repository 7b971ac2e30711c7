// The USB mass-storage drives, as the drive letters of the system show
// them: every drive from C to Z that opens as a volume and answers the
// storage property query with the USB bus. A drive's position in the list
// is the number in its channel name (USB0, USB1, ...). One list per
// process, rebuilt by each enumeration of USB type 7.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevix::comm {

// The storage property query: what is asked, of which property.
struct StoragePropertyQuery {
  std::uint32_t propertyId;
  std::uint32_t queryType;
  std::uint8_t additionalParameters[4];
};
static_assert(sizeof(StoragePropertyQuery) == 12);

// Room given for the storage device descriptor on every query.
inline constexpr std::uint32_t kStorageDescriptorBufferSize = 551;
// Where the descriptor keeps its bus type (32-bit).
inline constexpr std::uint32_t kStorageDescriptorBusTypeOffset = 28;

class CMassStorDriveList {
 public:
  static CMassStorDriveList& Instance();

  // Rescans the drives; the number of USB drives found.
  std::uint32_t Enumerate();
  std::int32_t Count() const;
  // "\\?\E:" for drive E; nothing for an index outside the list.
  std::optional<std::string> Get(std::int32_t index) const;

 private:
  std::vector<std::string> paths;
};

// The volume path of a drive letter: "\\?\E:".
std::string VolumePath(char letter);

}  // namespace brevix::comm
