// libEasyUSB.so as libcomm links it: ReadData and WriteData on the
// endpoints of a simulated board, their failures, and the exports of both
// libraries.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/easyusb/easyusb.h"
#include "devices/sim/usb_pdiusbd12/sim_pdiusbd12_device.h"
#include "platform/usb/usb.h"
#include "tests/support/scoped_env.h"

namespace brevix::test {
namespace {

namespace usb = platform::usb;

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::Not;
using ::testing::StartsWith;
using sim::SimAnswer;
using sim::SimPdiusbd12Device;

// Interface class under which the boards are registered and libEasyUSB finds them; the same one
// UsbInterfaceClass gives for type 6.
constexpr const char* kBoardClass = "{77F49320-16EF-11D2-AD51-006097B514DD}";

class EasyUsbTest : public ::testing::Test {
 protected:
  // No real USB device may answer for a test.
  const brevix::test::ScopedEnv usbMap_{"BREVIX_USB_MAP", "/nonexistent/brevix-gusb-tests.ini"};

  template <typename Device = SimPdiusbd12Device>
  std::shared_ptr<Device> AddBoard() {
    auto board = std::make_shared<Device>();
    boards.push_back(usb::registerVirtualDevice(*usb::Guid::parse(kBoardClass), board));
    return board;
  }

  std::vector<usb::VirtualDeviceRegistration> boards;
};

TEST_F(EasyUsbTest, CallsReachTheEndpointTheyName) {
  auto board = AddBoard();
  const std::uint8_t data[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(WriteData(3, data, 5, 1000), 5);
  std::uint8_t back[8] = {};
  // The simulated board hands back on endpoint 2 what was written to endpoint 3. Eight bytes are
  // asked for, five are waiting, and the result is the five that arrived.
  EXPECT_EQ(ReadData(2, back, 8, 1000), 5);
  EXPECT_THAT(std::vector<std::uint8_t>(back, back + 5), ElementsAre(1, 2, 3, 4, 5));

  const auto requests = board->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].kind, usb::RequestKind::bulkOut);
  EXPECT_EQ(requests[0].pipe, 3);
  EXPECT_EQ(requests[1].kind, usb::RequestKind::bulkIn);
  EXPECT_EQ(requests[1].pipe, 2);
  EXPECT_EQ(requests[1].outputSize, 8u);
}

TEST_F(EasyUsbTest, FailuresAnswerMinusOne) {
  std::uint8_t buffer[8] = {};
  EXPECT_EQ(ReadData(2, buffer, 8, 1000), -1) << "no board";
  EXPECT_EQ(WriteData(3, buffer, 8, 1000), -1) << "no board";

  auto board = AddBoard();
  // One scripted failure for each of the next two requests. The read of endpoint 5 is turned down
  // before it reaches the board, so the board still counts two.
  board->Script({SimAnswer::Fail(usb::ERROR_GEN_FAILURE), SimAnswer::Fail(usb::ERROR_GEN_FAILURE)});
  EXPECT_EQ(ReadData(2, buffer, 8, 1000), -1);
  EXPECT_EQ(WriteData(3, buffer, 8, 1000), -1);
  EXPECT_EQ(ReadData(5, buffer, 8, 1000), -1) << "an endpoint the board does not have";
  EXPECT_EQ(board->Requests().size(), 2u);
}

TEST_F(EasyUsbTest, InvalidArgumentsReachNoDevice) {
  auto board = AddBoard();
  std::uint8_t buffer[8] = {};
  EXPECT_EQ(ReadData(2, nullptr, 8, 1000), -1);
  EXPECT_EQ(ReadData(2, buffer, 0, 1000), -1);
  EXPECT_EQ(WriteData(EASYUSB_MAX_PIPE + 1, buffer, 8, 1000), -1);
  // 0x80000000 is one more than the largest signed 32-bit number, so a signed 32-bit result could
  // not carry such a count beside the -1 for failure.
  EXPECT_EQ(WriteData(3, buffer, 0x80000000u, 1000), -1);
  EXPECT_TRUE(board->Requests().empty());
}

TEST_F(EasyUsbTest, AnEmptyPacketReadsZeroBytes) {
  AddBoard();
  std::uint8_t buffer[8] = {};
  // Nothing was written, so the read ends with no data. That is 0, a success, and must not be
  // taken for the -1 of a failure.
  EXPECT_EQ(ReadData(2, buffer, 8, 1000), 0);
}

// Keeps every request running until the caller gives up on it.
class SilentBoard final : public usb::VirtualDevice {
 public:
  void submit(const std::shared_ptr<usb::Request>& request) override {
    std::lock_guard guard(mutex);
    kept.push_back(request);
  }
  std::vector<std::shared_ptr<usb::Request>> Kept() {
    std::lock_guard guard(mutex);
    return kept;
  }

 private:
  std::mutex mutex;
  std::vector<std::shared_ptr<usb::Request>> kept;
};

TEST_F(EasyUsbTest, ABlockStillRunningAtTheTimeOutIsCancelled) {
  auto board = std::make_shared<SilentBoard>();
  boards.push_back(usb::registerVirtualDevice(*usb::Guid::parse(kBoardClass), board));
  std::uint8_t buffer[8] = {};
  // The buffer is a local of the test: a request that outlived it could write into dead stack
  // memory, so ReadData has to end the request before it returns -1.
  EXPECT_EQ(ReadData(2, buffer, 8, 20), -1);
  const auto kept = board->Kept();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0]->ended());
  // Ending it late no longer reaches the caller's buffer.
  EXPECT_FALSE(kept[0]->complete(8));
}

TEST_F(EasyUsbTest, FindsTheBoardAgainAfterItWasReplaced) {
  AddBoard();
  std::uint8_t byte = 7;
  ASSERT_EQ(WriteData(3, &byte, 1, 1000), 1);
  // Destroying the registration takes the first board away. The second write can succeed only if
  // the library looks for a board again and does not stick to the one it used before.
  boards.clear();
  auto second = AddBoard();
  EXPECT_EQ(WriteData(3, &byte, 1, 1000), 1);
  EXPECT_EQ(second->Requests().size(), 1u);
}

// The names a shared library defines for the dynamic linker.
std::vector<std::string> DefinedSymbols(const std::string& library) {
  // --defined-only leaves out imported symbols; without it the names libcomm takes from libEasyUSB
  // would appear as its own.
  const std::string command = "nm -D --defined-only '" + library + "'";
  std::vector<std::string> names;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // nm puts the name last, as in "0000 T ReadData". A line without a space is kept whole: rfind
    // gives npos, and npos + 1 wraps to 0.
    if (!text.empty()) names.push_back(text.substr(text.rfind(' ') + 1));
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
  std::sort(names.begin(), names.end());
  return names;
}

std::string Command(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[512];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) out += chunk;
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

TEST(EasyUsbLibrary, ExportsExactlyReadDataAndWriteData) {
  EXPECT_THAT(DefinedSymbols(EASYUSB_LIBRARY_FILE), ElementsAre("ReadData", "WriteData"));
}

TEST(EasyUsbLibrary, CommLinksItWithoutPassingItsFunctionsOn) {
  const std::vector<std::string> names = DefinedSymbols(COMM_LIBRARY_FILE);
  EXPECT_THAT(names, Each(StartsWith("MISC")));
  // Each also holds for an empty list, so this count guards against nm having listed nothing; it
  // changes when an export is added or removed.
  EXPECT_EQ(names.size(), 48u);
  EXPECT_THAT(names, AllOf(Not(Contains("ReadData")), Not(Contains("WriteData"))));
  const std::string dynamic = Command(std::string("readelf -d '") + COMM_LIBRARY_FILE + "'");
  EXPECT_NE(dynamic.find("Shared library: [" EASYUSB_SONAME "]"), std::string::npos) << dynamic;
}

}  // namespace
}  // namespace brevix::test
