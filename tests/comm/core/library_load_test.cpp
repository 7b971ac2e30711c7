// What loading the library sets up: the log switch from Comm.ini, the
// string table, the OS version and the configuration-manager binding.
#include "comm/core/cfgmgr_lib.h"
#include "comm/core/library_load.h"
#include "comm/core/string_table.h"
#include "tests/comm/core/comm_fixture.h"
#include "platform/device_tree.h"

namespace brevix::comm::test {
namespace {

class LogSwitchTest : public CommTest {};

// Section and key match in any case, blanks around the equals sign and CRLF line ends are allowed,
// and the number comes back as written: 7 stays 7. A missing section, a missing key or a value
// that is not a number gives 0.
TEST_F(LogSwitchTest, ReadsDriverOfLogFieldBesideTheLibrary) {
  struct Case {
    const char* ini;
    int expected;
  };
  for (const Case& c : {Case{"[LOG Field]\nDriver=1\n", 1}, Case{"[LOG Field]\nDriver=0\n", 0},
                        Case{"[log field]\r\ndriver = 7\r\n", 7},
                        Case{"[LOG Field]\nOther=1\n", 0}, Case{"[Other]\nDriver=1\n", 0},
                        Case{"[LOG Field]\nDriver=x\n", 0}}) {
    SCOPED_TRACE(c.ini);
    WriteFile(folder.file("Comm.ini"), c.ini);
    EXPECT_EQ(ReadLogSwitch(folder.path()), c.expected);
  }
  // A missing file counts as switched off, not as an error.
  std::filesystem::remove(folder.file("Comm.ini"));
  EXPECT_EQ(ReadLogSwitch(folder.path()), 0);
}

// The slash is kept so that a file name can be appended directly. A name without a slash gives an
// empty folder.
TEST(FolderOf, KeepsEverythingUpToTheLastSlash) {
  EXPECT_EQ(FolderOf("/usr/lib/libcomm.so"), "/usr/lib/");
  EXPECT_EQ(FolderOf("/libcomm.so"), "/");
  EXPECT_EQ(FolderOf("libcomm.so"), "");
}

TEST(LoadedState, HoldsTheNtFamilyVersionRecord) {
  const platform::OsVersionInfo& version = LibraryState().osVersion;
  // The size of the ANSI version record on Windows: five 4-byte fields and 128 bytes of text, 20 +
  // 128 = 148. Platform 2 marks the NT family.
  EXPECT_EQ(version.dwOSVersionInfoSize, 148u);
  EXPECT_EQ(version.dwPlatformId, 2u);
  EXPECT_TRUE(IsNtFamily());
}

TEST(LoadedState, RegistersTheOwnStringTable) {
  char text[TOVREL_STRING_BUFFER];
  void* module = const_cast<void*>(LibraryState().moduleHandle);
  // Stops here on a null handle, since the lookups below depend on it.
  ASSERT_NE(module, nullptr);
  EXPECT_STREQ(TOVRELLoadString(module, 1, text), "CommNotifyWndClass");
  EXPECT_STREQ(TOVRELLoadString(module, 2, text), "CommNotifyWindow");
  EXPECT_STREQ(TOVRELLoadString(module, 404, text), "Set up COM notify window fail!");
  EXPECT_STREQ(TOVRELLoadString(module, 411, text), "Device Io Control fail!");
}

TEST(LoadedState, HoldsTheModulesFolder) {
  const std::string& folder = LibraryState().moduleFolder;
  // Has to end the test on failure, because back() on an empty string is undefined.
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
}

class ConfigManagerTest : public ::testing::Test {
 protected:
  // The tree and the binding are shared by the whole process. Loading again matters after the
  // unload test, which would otherwise leave later tests without an entry point.
  void TearDown() override {
    platform::virtualDeviceTree().clear();
    CCfgMgrLib::Instance().Load();
  }
};

// Builds a chain of hub, port and device and walks it upwards one step per call.
TEST_F(ConfigManagerTest, LoadingBindsGetParentOverTheDeviceTree) {
  platform::VirtualDeviceTree& tree = platform::virtualDeviceTree();
  const platform::DevInst hub = tree.add("1");
  const platform::DevInst port = tree.add("1-1", hub);
  const platform::DevInst device = tree.add("1-1.4", port);

  const auto getParent = CCfgMgrLib::Instance().GetParent();
  ASSERT_NE(getParent, nullptr);
  platform::DevInst parent = 0;
  EXPECT_EQ(getParent(&parent, device, 0), platform::CR_SUCCESS);
  EXPECT_EQ(parent, port);
  EXPECT_EQ(getParent(&parent, port, 0), platform::CR_SUCCESS);
  EXPECT_EQ(parent, hub);
  // A marker value: the four failing calls must leave it as it is, which the last line checks.
  // They cover a root, an unknown node, a nonzero flag and a null output pointer.
  parent = 77;
  EXPECT_NE(getParent(&parent, hub, 0), platform::CR_SUCCESS);  // a root has no parent
  EXPECT_NE(getParent(&parent, 999, 0), platform::CR_SUCCESS);
  EXPECT_NE(getParent(&parent, device, 1), platform::CR_SUCCESS);
  EXPECT_NE(getParent(nullptr, device, 0), platform::CR_SUCCESS);
  EXPECT_EQ(parent, 77u);
}

TEST_F(ConfigManagerTest, UnloadingLeavesNoEntryPoint) {
  CCfgMgrLib::Instance().Unload();
  EXPECT_EQ(CCfgMgrLib::Instance().GetParent(), nullptr);
}

TEST_F(ConfigManagerTest, AnInstalledTreeReplacesTheVirtualOne) {
  // Needs no stored nodes: the parent is always one less than the child, so 10 gives 9, and nodes
  // 0 and 1 are roots.
  struct Chain final : platform::DeviceTree {
    bool parentOf(platform::DevInst child, platform::DevInst* parent) override {
      if (child <= 1) return false;
      *parent = child - 1;
      return true;
    }
  } chain;
  platform::setDeviceTree(&chain);
  platform::DevInst parent = 0;
  EXPECT_EQ(platform::cmGetParent(&parent, 10, 0), platform::CR_SUCCESS);
  EXPECT_EQ(parent, 9u);
  // The chain is a local object and must be uninstalled before the test returns. Null brings the
  // virtual tree back, where node 10 does not exist.
  platform::setDeviceTree(nullptr);
  EXPECT_EQ(platform::cmGetParent(&parent, 10, 0), platform::CR_NO_SUCH_DEVNODE);
}

}  // namespace
}  // namespace brevix::comm::test
