// The mass-storage channel and its drive list, over virtual drives: which
// drives the scan lists, which volume a name opens, the storage property
// query on it, and the failures of open, close and device I/O control.
#include <gmock/gmock.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

#include "comm/usb/usb_channels_drive_list.h"
#include "comm/usb/usb_channels_mass_storage.h"
#include "tests/comm/usb/gusb_test_support.h"

namespace brevix::comm::test {
namespace {

namespace fs = std::filesystem;

// Registers virtual drives, lets MISCUsbEnum scan them into CMassStorDriveList, and opens channels
// by their position in that list. A drive must therefore be added before the enumeration that is
// to find it, and the enumeration must come before the open. Query then asks the open channel for
// its storage descriptor, whose product text shows which drive really answered. The remaining
// tests take drives away, close volumes or send requests that cannot succeed, and check the return
// value together with the recorded error.
constexpr std::uint32_t kBusTypeSata = 11;

// The letter is part of the product text, so Drive('E', ...) answers a query with "Drive E" and a
// test can tell the volumes apart. Fields not set here, such as openable, keep their defaults.
storage::DriveInfo Drive(char letter, std::uint32_t driveType, std::uint32_t busType) {
  storage::DriveInfo drive;
  drive.letter = letter;
  drive.driveType = driveType;
  drive.busType = busType;
  drive.vendor = "Drive";
  drive.product = std::string("Drive ") + letter;
  return drive;
}

class MassStorageTest : public GusbTest {
 protected:
  // Keeps the registration in drives, since the drive is present only as long as that object
  // lives. The ASSERT leaves just this helper, not the calling test, though the test is still
  // marked as failed.
  void Add(const storage::DriveInfo& drive) {
    drives.push_back(storage::registerVirtualDrive(drive));
    ASSERT_TRUE(drives.back().registered());
  }

  // The storage property query on an open channel: the descriptor's bus
  // type and product text, or nothing when the call failed.
  struct Answer {
    std::uint32_t busType = 0;
    std::string product;
  };
  // Sends a standard device-property query and picks two fields out of the raw descriptor bytes.
  // The result is empty when the call does not return 1, and also when the descriptor has no
  // usable product offset.
  std::optional<Answer> Query(std::int32_t handle) {
    StoragePropertyQuery query{storage::StorageDeviceProperty, storage::PropertyStandardQuery, {}};
    std::array<std::uint8_t, kStorageDescriptorBufferSize> descriptor{};
    std::uint32_t returned = 0;
    if (MISCDevIoCtrl(handle, storage::IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                      descriptor.data(), sizeof descriptor, &returned, nullptr) != 1) {
      return std::nullopt;
    }
    // The fields read below end at byte 32, so 40 returned bytes cover both of them.
    EXPECT_GE(returned, 40u);
    // The offset counts from the start of the descriptor. Zero means there is no product text, and
    // an offset at or beyond the returned size would point at bytes the call did not supply.
    const std::uint32_t productOffset = GetLe32(&descriptor[16]);
    if (productOffset == 0 || productOffset >= returned) return std::nullopt;
    return Answer{GetLe32(&descriptor[28]),
                  reinterpret_cast<const char*>(descriptor.data() + productOffset)};
  }

  // Clearing this vector removes the drives, which is how tests simulate unplugging.
  std::vector<storage::VirtualDriveRegistration> drives;
};

TEST_F(MassStorageTest, OfDrivesCToFOnlyTheUsbOneIsListedAndOpened) {
  Add(Drive('C', storage::DRIVE_FIXED, kBusTypeSata));
  Add(Drive('D', storage::DRIVE_CDROM, kBusTypeSata));
  Add(Drive('E', storage::DRIVE_REMOVABLE, storage::BusTypeUsb));
  Add(Drive('F', storage::DRIVE_FIXED, kBusTypeSata));

  ASSERT_EQ(MISCUsbEnum(kUsbTypeMassStorage), 1u);
  // The stored name has no trailing backslash, so it names the volume itself and not its root
  // directory.
  EXPECT_EQ(CMassStorDriveList::Instance().Get(0), "\\\\?\\E:");
  ASSERT_EQ(MISCOpenComm("USB0", 0, 0), kFirstUsbHandle);
  EXPECT_NE(MISCGetDevIfWinHandle(kFirstUsbHandle), -1);

  const auto answer = Query(kFirstUsbHandle);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->busType, storage::BusTypeUsb);
  EXPECT_EQ(answer->product, "Drive E");
  EXPECT_EQ(PendingError(), 0u);
}

struct ScanCase {
  const char* label;
  std::uint32_t driveType;
  std::uint32_t busType;
  // False makes the volume refuse to open, which must keep it off the list even when its type and
  // bus both match.
  bool openable;
  bool listed;
};

void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.label; }

class DriveScanTest : public MassStorageTest, public ::testing::WithParamInterface<ScanCase> {};

INSTANTIATE_TEST_SUITE_P(
    Drives, DriveScanTest,
    ::testing::Values(
        ScanCase{"UsbStick", storage::DRIVE_REMOVABLE, storage::BusTypeUsb, true, true},
        ScanCase{"UsbHardDisk", storage::DRIVE_FIXED, storage::BusTypeUsb, true, true},
        ScanCase{"UsbCdRom", storage::DRIVE_CDROM, storage::BusTypeUsb, true, true},
        ScanCase{"NetworkDrive", storage::DRIVE_REMOTE, storage::BusTypeUsb, true, false},
        ScanCase{"RamDisk", storage::DRIVE_RAMDISK, storage::BusTypeUsb, true, false},
        ScanCase{"UnknownType", storage::DRIVE_UNKNOWN, storage::BusTypeUsb, true, false},
        ScanCase{"SataDisk", storage::DRIVE_FIXED, kBusTypeSata, true, false},
        ScanCase{"UsbVolumeThatDoesNotOpen", storage::DRIVE_REMOVABLE, storage::BusTypeUsb,
                 false, false}),
    [](const auto& info) { return std::string(info.param.label); });

// Each case puts a single drive in the system. The network, RAM and unknown drives also claim the
// USB bus, so only their drive type can exclude them, while SataDisk has an accepted type and
// fails on the bus alone.
TEST_P(DriveScanTest, ListsOnlyUsbVolumesOfTheExaminedTypes) {
  const ScanCase& c = GetParam();
  storage::DriveInfo drive = Drive('H', c.driveType, c.busType);
  drive.openable = c.openable;
  Add(drive);
  EXPECT_EQ(MISCUsbEnum(kUsbTypeMassStorage), c.listed ? 1u : 0u);
  EXPECT_EQ(CMassStorDriveList::Instance().Get(0),
            c.listed ? std::optional<std::string>("\\\\?\\H:") : std::nullopt);
}

// Positions count listed drives only: of C, E, F and G, the list holds E at 0 and G at 1. USB1
// therefore opens G, and its handle is 512 + 1 = 513.
TEST_F(MassStorageTest, ChannelNumberIsThePositionInTheList) {
  Add(Drive('C', storage::DRIVE_FIXED, kBusTypeSata));
  Add(Drive('E', storage::DRIVE_REMOVABLE, storage::BusTypeUsb));
  Add(Drive('F', storage::DRIVE_FIXED, kBusTypeSata));
  Add(Drive('G', storage::DRIVE_FIXED, storage::BusTypeUsb));
  ASSERT_EQ(MISCUsbEnum(kUsbTypeMassStorage), 2u);

  ASSERT_EQ(MISCOpenComm("USB1", 0, 0), kFirstUsbHandle + 1);
  const auto answer = Query(kFirstUsbHandle + 1);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->product, "Drive G");

  // USB2 is one past the end of the two-entry list, and USBX has no number at all. Both are
  // rejected as names, with 410 and not the open failure 406.
  EXPECT_EQ(MISCOpenComm("USB2", 0, 0), -1);
  EXPECT_EQ(LastErrorId(), ErrorId(410));
  EXPECT_EQ(LastErrorText(), "Illegal channel name");
  EXPECT_EQ(MISCOpenComm("USBX", 0, 0), -1);
  EXPECT_EQ(LastErrorId(), ErrorId(410));
}

TEST_F(MassStorageTest, EachEnumerationRescansTheDrives) {
  Add(Drive('E', storage::DRIVE_REMOVABLE, storage::BusTypeUsb));
  ASSERT_EQ(MISCUsbEnum(kUsbTypeMassStorage), 1u);
  // The second scan must find E and K and give 2. Appending to the old list instead of rebuilding
  // it would give 3.
  Add(Drive('K', storage::DRIVE_FIXED, storage::BusTypeUsb));
  EXPECT_EQ(MISCUsbEnum(kUsbTypeMassStorage), 2u);
  drives.clear();
  EXPECT_EQ(MISCUsbEnum(kUsbTypeMassStorage), 0u);
  EXPECT_EQ(CMassStorDriveList::Instance().Count(), 0);
  EXPECT_EQ(MISCOpenComm("USB0", 0, 0), -1);  // no USB type selected
}

TEST_F(MassStorageTest, OpenOfADriveGoneSinceTheScanFails) {
  Add(Drive('E', storage::DRIVE_REMOVABLE, storage::BusTypeUsb));
  ASSERT_EQ(MISCUsbEnum(kUsbTypeMassStorage), 1u);
  // The list is not rescanned here, so USB0 still resolves to E and the failure comes from opening
  // the volume. That is why the error is 406 and not 410.
  drives.clear();
  EXPECT_EQ(MISCOpenComm("USB0", 0, 0), -1);
  EXPECT_EQ(LastErrorId(), ErrorId(406));
  EXPECT_EQ(LastErrorText(), "Open USB0 fail!");
  EXPECT_FALSE(prompter.boxes().empty());
}

TEST_F(MassStorageTest, CloseClosesTheVolume) {
  Add(Drive('E', storage::DRIVE_REMOVABLE, storage::BusTypeUsb));
  ASSERT_EQ(MISCUsbEnum(kUsbTypeMassStorage), 1u);
  ASSERT_EQ(MISCOpenComm("USB0", 0, 0), kFirstUsbHandle);
  // Saved before the close so that the volume can be addressed directly afterwards.
  const storage::Handle volume = MISCGetDevIfWinHandle(kFirstUsbHandle);
  EXPECT_EQ(MISCTerminate(kFirstUsbHandle), 1);

  EXPECT_EQ(MISCCloseComm(kFirstUsbHandle), 1);
  EXPECT_EQ(PendingError(), 0u);
  std::uint8_t out[64];
  std::uint32_t returned = 0;
  const StoragePropertyQuery query{};
  // Drive E is still registered at this point, so an invalid handle can only result from the close
  // and not from a missing drive.
  EXPECT_EQ(storage::volumeIoControl(volume, storage::IOCTL_STORAGE_QUERY_PROPERTY, &query,
                                     sizeof query, out, sizeof out, &returned),
            storage::ERROR_INVALID_HANDLE);
}

TEST_F(MassStorageTest, CloseOfADriveThatIsNotOpenSucceedsQuietly) {
  // Built directly and never opened, which bypasses the channel table and the drive list.
  C_MassStorUsbComm channel;
  EXPECT_EQ(channel.Close(), 1);
  EXPECT_EQ(PendingError(), 0u);
  EXPECT_EQ(channel.GetDevIfWinHandle(), -1);
}

TEST_F(MassStorageTest, FailedOrClosedDeviceIoControlReportsTheChannel) {
  Add(Drive('E', storage::DRIVE_REMOVABLE, storage::BusTypeUsb));
  Add(Drive('F', storage::DRIVE_REMOVABLE, storage::BusTypeUsb));
  ASSERT_EQ(MISCUsbEnum(kUsbTypeMassStorage), 2u);
  ASSERT_EQ(MISCOpenComm("USB1", 0, 0), kFirstUsbHandle + 1);
  std::uint8_t out[8];
  // Non-zero beforehand, so the 0 checked below shows that a failed call resets the count.
  std::uint32_t returned = 5;
  EXPECT_EQ(MISCDevIoCtrl(kFirstUsbHandle + 1, 0x00070000, nullptr, 0, out, sizeof out, &returned,
                          nullptr),
            0);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(LastErrorId(), ErrorId(411));
  EXPECT_EQ(LastErrorText(), "Device Io Control fail!");

  C_MassStorUsbComm closed;
  // Clears the 411 left by the first failure. Without this the last check would pass even if the
  // closed channel reported nothing.
  TOVRELSetLastError(0, 0, nullptr, 0);
  EXPECT_EQ(closed.DevIoCtrl(storage::IOCTL_STORAGE_QUERY_PROPERTY, nullptr, 0, out, sizeof out,
                             &returned, nullptr),
            0);
  EXPECT_EQ(LastErrorId(), ErrorId(411));
}

// One USB disk in a sysfs tree of the test's own, whose device node is a
// plain file: opening its volume takes a real descriptor.
class NodeDrive {
 public:
  NodeDrive() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/brevix-mass-storage-XXXXXX";
    root_ = mkdtemp(pattern.data());
    const fs::path scsi = root_ / "sys/devices/pci0000:00/usb1/1-1/1-1:1.0/host0/0:0:0:0";
    Write(scsi / "type", "0");
    Write(scsi / "model", "Stick");
    Write(scsi / "block/sdz/removable", "1");
    fs::create_symlink(scsi, scsi / "block/sdz/device");
    fs::create_directories(root_ / "sys/block");
    fs::create_symlink(scsi / "block/sdz", root_ / "sys/block/sdz");
    Write(root_ / "dev/sdz", "");
    storage::setSystemRoots((root_ / "sys").string(), (root_ / "dev").string());
  }
  ~NodeDrive() {
    storage::setSystemRoots("/nonexistent/brevix-gusb-sys", "/nonexistent/brevix-gusb-dev");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  NodeDrive(const NodeDrive&) = delete;
  NodeDrive& operator=(const NodeDrive&) = delete;

 private:
  static void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
  }
  fs::path root_;
};

std::ptrdiff_t OpenDescriptors() {
  return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
}

TEST_F(MassStorageTest, AnotherSpellingOfAnOpenDriveIsRefusedWithoutKeepingAVolume) {
  NodeDrive drive;
  ASSERT_EQ(MISCUsbEnum(kUsbTypeMassStorage), 1u);
  const std::ptrdiff_t closed = OpenDescriptors();
  ASSERT_EQ(MISCOpenComm("USB0", 0, 0), kFirstUsbHandle);
  const std::ptrdiff_t open = OpenDescriptors();
  ASSERT_EQ(open, closed + 1) << "the volume takes one descriptor";

  for (int attempt = 0; attempt < 5; ++attempt) {
    for (const char* name : {"usb0", "Usb0", "USB00"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(MISCOpenComm(name, 0, 0), -1);
    }
  }
  EXPECT_EQ(OpenDescriptors(), open);
  EXPECT_EQ(CChannelTable::Instance().ChannelCount(), 1u);
  EXPECT_TRUE(Query(kFirstUsbHandle)) << "the open channel keeps its volume";

  EXPECT_EQ(MISCCloseComm(kFirstUsbHandle), 1);
  EXPECT_EQ(OpenDescriptors(), closed);

  // The channel itself refuses before it opens anything.
  {
    C_MassStorUsbComm first, second;
    ASSERT_EQ(first.Open("USB0", 0, 0), 0);
    EXPECT_EQ(second.Open("usb0", 0, 0), -1);
    EXPECT_EQ(second.IsOpen(), 0);
    EXPECT_EQ(OpenDescriptors(), closed + 1);
    EXPECT_EQ(PendingError(), 0u);
    EXPECT_EQ(first.Close(), 1);
  }
  // The drive is free again, under any spelling.
  ASSERT_EQ(MISCOpenComm("usb0", 0, 0), kFirstUsbHandle);
  EXPECT_EQ(MISCCloseComm(kFirstUsbHandle), 1);
  EXPECT_EQ(OpenDescriptors(), closed);
}

}  // namespace
}  // namespace brevix::comm::test
