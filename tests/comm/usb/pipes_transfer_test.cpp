// Bulk transfers in 8192-byte chunks: the chunk sizes asked for, when a
// transfer ends early, what it reports, and what a request left running
// or failing does.
#include <gmock/gmock.h>

#include <numeric>
#include <ostream>
#include <thread>
#include <vector>

#include "platform/tick.h"
#include "tests/comm/usb/usb_test_support.h"

namespace brevix::comm::test {
namespace {

using ::testing::ElementsAreArray;
using Answer = TestDevice::Answer;

class BulkPipeTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    device = AddDevices(1).front();
  }

  // A bulk pipe of the device, opened.
  std::unique_ptr<C_UsbBulkPipe> OpenPipe(std::uint32_t pipeId) {
    auto pipe = std::make_unique<C_UsbBulkPipe>();
    EXPECT_EQ(pipe->Bind(registrations[0].devicePath(), pipeId), 1);
    EXPECT_EQ(pipe->Open(), 1);
    return pipe;
  }

  // The sizes the device was asked for, in order.
  std::vector<std::uint32_t> AskedSizes() {
    std::vector<std::uint32_t> sizes;
    for (const auto& request : device->Seen()) {
      const bool in = request->kind() == usb::RequestKind::bulkIn;
      sizes.push_back(static_cast<std::uint32_t>(in ? request->output().size()
                                                    : request->input().size()));
    }
    return sizes;
  }

  std::shared_ptr<TestDevice> device;
};

struct TransferCase {
  const char* label;
  bool write;
  std::uint32_t length;
  std::vector<Answer> answers;
  std::vector<std::uint32_t> asked;  // chunk sizes the device sees
  std::int32_t result;
  std::uint32_t count;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TransferCase& c, std::ostream* out) { *out << c.label; }

class TransferCaseTest : public BulkPipeTest,
                         public ::testing::WithParamInterface<TransferCase> {};

INSTANTIATE_TEST_SUITE_P(
    Chunks, TransferCaseTest,
    ::testing::Values(
        TransferCase{"ReadInThreeChunks", false, 20000, {}, {8192, 8192, 3616}, 1, 20000},
        TransferCase{"ShortSecondChunkEndsTheRead", false, 20000,
                     {Answer{8192}, Answer{100}}, {8192, 8192}, 1, 8292},
        TransferCase{"ShortRemainderIsAccepted", false, 20000,
                     {Answer{8192}, Answer{8192}, Answer{1000}}, {8192, 8192, 3616}, 1, 17384},
        TransferCase{"EmptyFirstChunkEndsTheRead", false, 9000, {Answer{0}}, {8192}, 1, 0},
        TransferCase{"ReadOfOneChunk", false, 8192, {}, {8192}, 1, 8192},
        TransferCase{"ReadOfZeroBytes", false, 0, {}, {}, 1, 0},
        TransferCase{"FailedChunkFailsTheRead", false, 20000,
                     {Answer{8192}, TestDevice::Fail(usb::ERROR_GEN_FAILURE)}, {8192, 8192}, 0,
                     8192},
        TransferCase{"ShortWriteFails", true, 8192, {Answer{8000}}, {8192}, 0, 8000},
        TransferCase{"ShortFirstChunkEndsTheWrite", true, 20000, {Answer{4096}}, {8192}, 0,
                     4096},
        TransferCase{"WriteInThreeChunks", true, 20000, {}, {8192, 8192, 3616}, 1, 20000},
        TransferCase{"ShortRemainderFailsTheWrite", true, 20000,
                     {Answer{8192}, Answer{8192}, Answer{3000}}, {8192, 8192, 3616}, 0, 19384},
        TransferCase{"WriteOfZeroBytes", true, 0, {}, {}, 1, 0},
        TransferCase{"FailedChunkFailsTheWrite", true, 100,
                     {TestDevice::Fail(usb::ERROR_GEN_FAILURE)}, {100}, 0, 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_P(TransferCaseTest, ChunksAndCounts) {
  const TransferCase& c = GetParam();
  device->Script(c.answers);
  const auto pipe = OpenPipe(c.write ? kBulkWritePipeId : kBulkReadPipeId);
  std::vector<std::uint8_t> buffer(c.length + 1);
  std::uint32_t count = 0xDEADBEEF;
  const std::int32_t result = c.write ? pipe->Write(buffer.data(), c.length, &count)
                                      : pipe->Read(buffer.data(), c.length, &count);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(count, c.count);
  EXPECT_THAT(AskedSizes(), ElementsAreArray(c.asked));
}

TEST_F(BulkPipeTest, ReadPlacesEachChunkAfterThePreviousOne) {
  const auto pipe = OpenPipe(kBulkReadPipeId);
  std::vector<std::uint8_t> buffer(20001, 0xEE);
  std::uint32_t count = 0;
  ASSERT_EQ(pipe->Read(buffer.data(), 20000, &count), 1);
  // The device fills request k with k + 1.
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[8191], 1);
  EXPECT_EQ(buffer[8192], 2);
  EXPECT_EQ(buffer[16383], 2);
  EXPECT_EQ(buffer[16384], 3);
  EXPECT_EQ(buffer[19999], 3);
  EXPECT_EQ(buffer[20000], 0xEE);  // nothing past the length
}

TEST_F(BulkPipeTest, WriteSendsEachChunkFromItsPosition) {
  const auto pipe = OpenPipe(kBulkWritePipeId);
  std::vector<std::uint8_t> data(20000);
  std::iota(data.begin(), data.end(), 0);
  std::uint32_t count = 0;
  ASSERT_EQ(pipe->Write(data.data(), 20000, &count), 1);
  std::vector<std::uint8_t> sent;
  for (const auto& request : device->Seen()) {
    sent.insert(sent.end(), request->input().begin(), request->input().end());
  }
  EXPECT_EQ(sent, data);
}

struct WrongDirectionCase {
  const char* label;
  std::uint32_t pipeId;
  bool write;
};

void PrintTo(const WrongDirectionCase& c, std::ostream* out) { *out << c.label; }

class WrongDirectionTest : public BulkPipeTest,
                           public ::testing::WithParamInterface<WrongDirectionCase> {};

INSTANTIATE_TEST_SUITE_P(
    Pipes, WrongDirectionTest,
    ::testing::Values(WrongDirectionCase{"ReadOnPipe33", kBulkWritePipeId, false},
                      WrongDirectionCase{"ReadOnPipe35", kPdiusbd12WritePipeId, false},
                      WrongDirectionCase{"WriteOnPipe32", kBulkReadPipeId, true},
                      WrongDirectionCase{"WriteOnPipe34", kPdiusbd12ReadPipeId, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_P(WrongDirectionTest, TransfersNothing) {
  const auto pipe = OpenPipe(GetParam().pipeId);
  std::uint8_t buffer[16] = {};
  std::uint32_t count = 77;
  const std::int32_t result = GetParam().write ? pipe->Write(buffer, 16, &count)
                                               : pipe->Read(buffer, 16, &count);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(count, 77u);  // untouched
  EXPECT_TRUE(device->Seen().empty());
}

TEST_F(BulkPipeTest, RefusesAReservedArgumentAndAClosedPipe) {
  const auto pipe = OpenPipe(kBulkReadPipeId);
  std::uint8_t buffer[16] = {};
  std::uint32_t count = 77;
  int reserved = 0;
  EXPECT_EQ(pipe->Read(buffer, 16, &count, &reserved), 0);
  pipe->Close();
  EXPECT_EQ(pipe->Read(buffer, 16, &count), 0);
  EXPECT_EQ(count, 77u);
  // Transfer itself reports 0 bytes on a closed pipe.
  EXPECT_EQ(pipe->Transfer(buffer, 16, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(device->Seen().empty());
}

TEST_F(BulkPipeTest, ChunkLeftRunningFailsAfterItsTimeOutAndIsCancelled) {
  platform::VirtualClock clock;
  platform::ScopedProcessClock scope(clock);
  device->Script({Answer{8192}, TestDevice::Pending()});
  const auto pipe = OpenPipe(kBulkReadPipeId);
  std::vector<std::uint8_t> buffer(20000);
  std::uint32_t count = 0;
  std::int32_t result = -1;
  std::thread reader([&] { result = pipe->Read(buffer.data(), 20000, &count); });

  ASSERT_TRUE(device->WaitForRequests(2));
  ASSERT_TRUE(clock.waitForParked(1));
  clock.advance(C_UsbPipe::kTimeoutMs - 1);
  ASSERT_TRUE(clock.waitForParked(1));  // still waiting one tick short
  EXPECT_FALSE(device->Seen()[1]->ended());
  clock.advance(1);
  reader.join();

  EXPECT_EQ(result, 0);
  EXPECT_EQ(count, 8192u);  // the chunk that completed
  ASSERT_EQ(device->Seen().size(), 2u);
  EXPECT_EQ(ErrorOf(*device->Seen()[1]), usb::ERROR_OPERATION_ABORTED);
}

// A chunk that stays pending and then ends with an error (a stall) is a
// failure, not a short read of 0 bytes.
TEST_F(BulkPipeTest, ChunkThatFailsLaterFailsTheRead) {
  platform::VirtualClock clock;  // shows when the reader waits
  platform::ScopedProcessClock scope(clock);
  device->Script({Answer{8192}, TestDevice::Pending()});
  const auto pipe = OpenPipe(kBulkReadPipeId);
  std::vector<std::uint8_t> buffer(20000);
  std::uint32_t count = 0;
  std::int32_t result = -1;
  std::thread reader([&] { result = pipe->Read(buffer.data(), 20000, &count); });
  ASSERT_TRUE(device->WaitForRequests(2));
  ASSERT_TRUE(clock.waitForParked(1));
  device->Seen()[1]->complete(0, usb::ERROR_GEN_FAILURE);
  reader.join();

  EXPECT_EQ(result, 0);
  EXPECT_EQ(count, 8192u);
  EXPECT_EQ(device->Seen().size(), 2u);
}

TEST_F(BulkPipeTest, ChunkThatEndsLaterCountsLikeOneThatEndsAtOnce) {
  platform::VirtualClock clock;
  platform::ScopedProcessClock scope(clock);
  device->Script({TestDevice::Pending()});
  const auto pipe = OpenPipe(kBulkReadPipeId);
  std::vector<std::uint8_t> buffer(9000);
  std::uint32_t count = 0;
  std::int32_t result = -1;
  std::thread reader([&] { result = pipe->Read(buffer.data(), 9000, &count); });
  ASSERT_TRUE(device->WaitForRequests(1));
  ASSERT_TRUE(clock.waitForParked(1));
  device->Seen()[0]->complete(8192);
  reader.join();

  EXPECT_EQ(result, 1);
  EXPECT_EQ(count, 9000u);
  EXPECT_THAT(AskedSizes(), ElementsAreArray({8192u, 808u}));
}

}  // namespace
}  // namespace brevix::comm::test
