// The Comm.log writer: a new log per load, appends afterwards, the 259
// character cut, and fragments lost when the file cannot be opened.
#include <string>

#include "comm/core/comm_log.h"
#include "tests/comm/core/comm_fixture.h"
#include "platform/file.h"

namespace brevix::comm::test {
namespace {

class CommLogTest : public CommTest {};

TEST_F(CommLogTest, TheFirstFragmentOfALoadEmptiesAnOldLog) {
  WriteFile(LogPath(), "left over from the last load\n");
  WriteCommLog("%s=%d ", "a", -5);
  WriteCommLog("%u %X %02X|", 7u, 0xABCu, 0x5u);
  EXPECT_EQ(LogText(), "a=-5 7 ABC 05|");
}

TEST_F(CommLogTest, TextsLongerThan259CharactersAreCut) {
  const std::string exact(259, 'x');
  WriteCommLog("%s", exact.c_str());
  EXPECT_EQ(LogText(), exact);
  WriteCommLog("%s%s", exact.c_str(), "tail");
  EXPECT_EQ(LogText(), exact + exact);
}

TEST_F(CommLogTest, ALogRemovedDuringALoadIsNotCreatedAgain) {
  WriteCommLog("one");
  std::filesystem::remove(LogPath());
  WriteCommLog("two");
  EXPECT_FALSE(LogExists());
}

TEST_F(CommLogTest, AFragmentIsLostWhileAnotherWriterHoldsTheFile) {
  WriteCommLog("one ");
  {
    platform::File holder =
        platform::File::open(LogPath(), platform::FileAccess::readWrite, platform::FileShare::none,
                             platform::FileCreation::openExisting);
    ASSERT_TRUE(holder.isOpen());
    WriteCommLog("lost ");
  }
  WriteCommLog("three");
  EXPECT_EQ(LogText(), "one three");
}

TEST_F(CommLogTest, TheLogSwitchIsTheCallersToTest) {
  EXPECT_FALSE(LogEnabled());
  WriteCommLog("written anyway");  // the writer itself does not look
  EXPECT_EQ(LogText(), "written anyway");
  EnableLog();
  EXPECT_TRUE(LogEnabled());
}

}  // namespace
}  // namespace brevix::comm::test
