#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/storage/storage.h"
#include "platform/storage/sysfs_scan.h"
#include "tests/platform/usb/usb_test_support.h"

namespace brevix::platform::storage {
namespace {

namespace fs = std::filesystem;

// A sysfs tree with three USB disks (two on bus 1, a CD drive on bus 2),
// a SATA disk and a loop device, plus a /dev with nodes for some of them.
class FakeSystem {
 public:
  FakeSystem() {
    disk("usb1/1-2/1-2:1.0/host7/target7:0:0/7:0:0:0", "sdb", "0", "1",
         {"Kingston", "DataTraveler 3.0", "PMAP"});
    dir.write("sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/idVendor", "0951\n");
    dir.write("sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/serial", "SER2\n");
    disk("usb1/1-1/1-1:1.0/host9/target9:0:0/9:0:0:0", "sdc", "0", "0", {"WD", "Elements", "1042"});
    dir.write("sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/idVendor", "1058\n");
    disk("usb2/2-1/2-1:1.0/host3/target3:0:0/3:0:0:0", "sr1", "5", "1", {"ASUS", "SDRW", "1.00"});
    block("sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0", "sda", "0", "0",
          {"ATA", "Samsung SSD", "1B6Q"});
    dir.write("sys/devices/virtual/block/loop0/removable", "0\n");
    fs::create_symlink("../devices/virtual/block/loop0", dir.path() / "sys/block/loop0");
    dir.write("dev/sdb", "");
    dir.write("dev/sdc", "");
  }
  std::string sys() const { return (dir.path() / "sys").string(); }
  std::string dev() const { return (dir.path() / "dev").string(); }

  usb::test::TempDir dir;

 private:
  struct Identity {
    const char* vendor;
    const char* model;
    const char* revision;
  };
  void disk(const std::string& below, const char* name, const char* type, const char* removable,
            Identity identity) {
    block("sys/devices/pci0000:00/0000:00:14.0/" + below, name, type, removable, identity);
  }
  void block(const std::string& scsi, const char* name, const char* type, const char* removable,
             Identity identity) {
    dir.write(scsi + "/type", std::string(type) + "\n");
    dir.write(scsi + "/vendor", std::string(identity.vendor) + "  \n");
    dir.write(scsi + "/model", std::string(identity.model) + "\n");
    dir.write(scsi + "/rev", std::string(identity.revision) + "\n");
    const std::string blockDir = scsi + "/block/" + name;
    dir.write(blockDir + "/removable", std::string(removable) + "\n");
    fs::create_symlink("../../../" + fs::path(scsi).filename().string(),
                       dir.path() / blockDir / "device");
    fs::create_directories(dir.path() / "sys/block");
    fs::create_symlink(fs::path("..") / fs::path(blockDir).lexically_relative("sys"),
                       dir.path() / "sys/block" / name);
  }
};

TEST(StorageSysfsScan, FindsUsbDisksInPortOrder) {
  FakeSystem system;
  const std::vector<DriveInfo> found = scanUsbBlockDevices(system.sys(), system.dev());
  ASSERT_EQ(found.size(), 3u);

  EXPECT_EQ(found[0].node, system.dev() + "/sdc");  // port 1-1 before 1-2
  EXPECT_EQ(found[0].driveType, DRIVE_FIXED);
  EXPECT_FALSE(found[0].removableMedia);
  EXPECT_EQ(found[0].serial, "");

  EXPECT_EQ(found[1].node, system.dev() + "/sdb");
  EXPECT_EQ(found[1].driveType, DRIVE_REMOVABLE);
  EXPECT_TRUE(found[1].removableMedia);
  EXPECT_EQ(found[1].vendor, "Kingston");
  EXPECT_EQ(found[1].product, "DataTraveler 3.0");
  EXPECT_EQ(found[1].revision, "PMAP");
  EXPECT_EQ(found[1].serial, "SER2");

  EXPECT_EQ(found[2].node, system.dev() + "/sr1");
  EXPECT_EQ(found[2].driveType, DRIVE_CDROM);
  EXPECT_EQ(found[2].deviceType, 5);
  for (const DriveInfo& drive : found) EXPECT_EQ(drive.busType, BusTypeUsb);
}

TEST(StorageSysfsScan, MissingTreeFindsNothing) {
  EXPECT_TRUE(scanUsbBlockDevices("/nonexistent/sys", "/dev").empty());
}

// Drives of the tests only: the service looks at a tree of its own.
class StorageDrives : public ::testing::Test {
 protected:
  StorageDrives() { setSystemRoots(system.sys(), system.dev()); }
  ~StorageDrives() override { setSystemRoots("/sys", "/dev"); }

  static DriveInfo drive(char letter, std::uint32_t type, std::uint32_t bus) {
    DriveInfo info;
    info.letter = letter;
    info.driveType = type;
    info.busType = bus;
    info.vendor = "Brevix";
    info.product = "Virtual Disk";
    info.revision = "1.0";
    info.serial = "0001";
    return info;
  }

  // The query a channel sends: StorageDeviceProperty, PropertyStandardQuery.
  static std::uint32_t query(Handle volume, std::vector<std::uint8_t>& reply,
                             std::uint32_t* returned, std::uint32_t property = 0,
                             std::uint32_t inputSize = 12) {
    std::uint8_t input[12] = {};
    std::memcpy(input, &property, 4);
    return volumeIoControl(volume, IOCTL_STORAGE_QUERY_PROPERTY, input, inputSize, reply.data(),
                           static_cast<std::uint32_t>(reply.size()), returned);
  }
  static std::uint32_t field(const std::vector<std::uint8_t>& reply, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, reply.data() + at, 4);
    return value;
  }

  FakeSystem system;
};

TEST_F(StorageDrives, ScannedDrivesTakeTheLettersVirtualOnesLeaveFree) {
  auto virtualD = registerVirtualDrive(drive('D', DRIVE_FIXED, 11));
  ASSERT_TRUE(virtualD.registered());

  // sdc at C, D taken, sdb at E, sr1 at F.
  EXPECT_EQ(getLogicalDrives(), 0b111100u);
  EXPECT_EQ(getDriveType("C:\\"), DRIVE_FIXED);
  EXPECT_EQ(getDriveType("d:\\"), DRIVE_FIXED);
  EXPECT_EQ(getDriveType("E:\\"), DRIVE_REMOVABLE);
  EXPECT_EQ(getDriveType("F:"), DRIVE_CDROM);
  EXPECT_EQ(getDriveType("G:\\"), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(getDriveType("E:\\x"), DRIVE_NO_ROOT_DIR);

  std::uint32_t error = 0;
  const Handle e = openVolume("\\\\?\\E:", GENERIC_READ | GENERIC_WRITE, &error);
  ASSERT_NE(e, INVALID_HANDLE_VALUE) << error;
  std::vector<std::uint8_t> reply(551, 0xCC);
  std::uint32_t returned = 0;
  ASSERT_EQ(query(e, reply, &returned), ERROR_SUCCESS);
  EXPECT_EQ(field(reply, 28), BusTypeUsb);
  EXPECT_EQ(reply[10], 1);  // removable media
  EXPECT_STREQ(reinterpret_cast<const char*>(reply.data() + field(reply, 12)), "Kingston");
  EXPECT_TRUE(closeVolume(e));
  EXPECT_FALSE(closeVolume(e));

  // The CD drive has no device node in the fake /dev.
  EXPECT_EQ(openVolume("\\\\?\\F:", GENERIC_READ | GENERIC_WRITE, &error), INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

TEST_F(StorageDrives, DescriptorLayout) {
  auto g = registerVirtualDrive(drive('G', DRIVE_REMOVABLE, BusTypeUsb));
  const Handle volume = openVolume("\\\\?\\g:", GENERIC_READ | GENERIC_WRITE);
  ASSERT_NE(volume, INVALID_HANDLE_VALUE);
  std::vector<std::uint8_t> reply(551, 0xCC);
  std::uint32_t returned = 0;
  ASSERT_EQ(query(volume, reply, &returned), ERROR_SUCCESS);

  EXPECT_EQ(field(reply, 0), 40u);        // Version
  EXPECT_EQ(field(reply, 4), returned);   // Size: everything fits
  EXPECT_EQ(returned, 40u + 7 + 13 + 4 + 5);
  EXPECT_EQ(field(reply, 12), 40u);
  const char* texts[] = {"Brevix", "Virtual Disk", "1.0", "0001"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_STREQ(reinterpret_cast<const char*>(reply.data() + field(reply, 12 + 4 * i)), texts[i]);
  }
  EXPECT_EQ(field(reply, 28), BusTypeUsb);
  EXPECT_EQ(field(reply, 32), 0u);  // no raw properties
  EXPECT_EQ(reply[returned], 0xCC);  // nothing written past the reply

  // A short buffer gets what fits; texts cut off lose their offsets.
  std::vector<std::uint8_t> shortReply(50, 0);
  ASSERT_EQ(query(volume, shortReply, &returned), ERROR_SUCCESS);
  EXPECT_EQ(returned, 50u);
  EXPECT_EQ(field(shortReply, 4), field(reply, 4));
  EXPECT_EQ(field(shortReply, 12), 40u);  // "Brevix\0" ends at 47
  EXPECT_EQ(field(shortReply, 16), 0u);   // "Virtual Disk" would run past 50
  EXPECT_EQ(field(shortReply, 28), BusTypeUsb);
  closeVolume(volume);
}

TEST_F(StorageDrives, QueryRefusals) {
  auto g = registerVirtualDrive(drive('G', DRIVE_FIXED, BusTypeUsb));
  const Handle volume = openVolume("\\\\?\\G:", GENERIC_READ);
  ASSERT_NE(volume, INVALID_HANDLE_VALUE);
  struct Case {
    std::size_t outputSize;
    std::uint32_t property;
    std::uint32_t inputSize;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {551, 0, 7, ERROR_INVALID_PARAMETER},
      {551, 1, 12, ERROR_NOT_SUPPORTED},
      {7, 0, 12, ERROR_INSUFFICIENT_BUFFER},
      {8, 0, 12, ERROR_SUCCESS},  // the header alone
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> reply(c.outputSize);
    std::uint32_t returned = 99;
    EXPECT_EQ(query(volume, reply, &returned, c.property, c.inputSize), c.expected)
        << c.outputSize << " " << c.property << " " << c.inputSize;
  }
  std::uint32_t returned = 0;
  EXPECT_EQ(volumeIoControl(volume, 0x00070000, nullptr, 0, nullptr, 0, &returned),
            ERROR_INVALID_FUNCTION);
  std::vector<std::uint8_t> reply(551);
  EXPECT_EQ(query(INVALID_HANDLE_VALUE, reply, &returned), ERROR_INVALID_HANDLE);
  closeVolume(volume);
}

TEST_F(StorageDrives, VirtualDriveRules) {
  auto first = registerVirtualDrive(drive('h', DRIVE_REMOVABLE, BusTypeUsb));
  auto again = registerVirtualDrive(drive('H', DRIVE_FIXED, BusTypeUsb));
  auto driveB = registerVirtualDrive(drive('B', DRIVE_FIXED, BusTypeUsb));
  DriveInfo locked = drive('K', DRIVE_FIXED, BusTypeUsb);
  locked.openable = false;
  auto k = registerVirtualDrive(locked);
  EXPECT_TRUE(first.registered());
  EXPECT_FALSE(again.registered());
  EXPECT_FALSE(driveB.registered());
  EXPECT_EQ(getDriveType("H:\\"), DRIVE_REMOVABLE);

  std::uint32_t error = 0;
  EXPECT_EQ(openVolume("\\\\?\\K:", GENERIC_READ, &error), INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  for (const char* path : {"H:", "\\\\?\\H:\\", "\\\\?\\J:", "\\\\?\\1:", "//?/H:"}) {
    EXPECT_EQ(openVolume(path, GENERIC_READ, &error), INVALID_HANDLE_VALUE) << path;
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND) << path;
  }
  first.remove();
  EXPECT_EQ(getDriveType("H:\\"), DRIVE_NO_ROOT_DIR);
}

}  // namespace
}  // namespace brevix::platform::storage
