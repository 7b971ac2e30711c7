// The chip commands of libostrave.so, run alike against every back end
// over its simulated hardware: the sim programmer, and the CH341A, CH347 and
// FT232H back ends over their simulated USB devices.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/devices/ostrave/ostrave_fixture.h"

namespace brevix::test {
namespace {

// ---- detection ------------------------------------------------------------------

struct SizeCase {
  std::uint64_t size;
  int code;
};

class OstraveSizes : public OstraveFixture,
                     public ::testing::WithParamInterface<std::tuple<BackendUnderTest, SizeCase>> {
 protected:
  BackendUnderTest backend() const override { return std::get<0>(GetParam()); }
};

TEST_P(OstraveSizes, GetFlashInfoAnswersFamilyFiveAndTheSignatureAsSizeCode) {
  const SizeCase& chip = std::get<1>(GetParam());
  writeSparseFile(chip_, chip.size);
  int handle = connect();
  int family = 0;
  int code = 0;
  ASSERT_TRUE(api_.getFlashInfo(handle, &family, &code));
  EXPECT_EQ(family, 5);
  EXPECT_EQ(code, chip.code);
}

INSTANTIATE_TEST_SUITE_P(
    Chips, OstraveSizes,
    ::testing::Combine(::testing::Values(kSimBackend, kCh341aBackend, kCh347Backend, kFt232hBackend),
                       ::testing::Values(SizeCase{128 * 1024, 0x10}, SizeCase{256 * 1024, 0x11},
                                         SizeCase{512 * 1024, 0x12}, SizeCase{1 << 20, 0x13},
                                         SizeCase{2 << 20, 0x14}, SizeCase{4 << 20, 0x15},
                                         SizeCase{8 << 20, 0x16}, SizeCase{16 << 20, 0x17})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" +
             std::to_string(std::get<1>(info.param).size / 1024) + "KiB";
    });

TEST_P(OstraveBackends, PlugFileDecidesWhetherAProgrammerIsAttached) {
  EXPECT_EQ(api_.enumerate(), 1);
  unplug();
  EXPECT_EQ(api_.enumerate(), 0);
  EXPECT_LT(open(), 0);
  plugIn();
  EXPECT_EQ(api_.enumerate(), 1);
  EXPECT_GT(open(), 0);
  // Without a plug file the programmer is always there.
  sim_.unset(SimSetting::plug);
  unplug();
  EXPECT_EQ(api_.enumerate(), 1);
}

TEST_P(OstraveBackends, UnpluggingFailsTheNextCallAndTheHandleStaysDead) {
  int handle = connect();
  Bytes got;
  ASSERT_TRUE(read(handle, 0, got, kBlock));
  unplug();
  EXPECT_FALSE(read(handle, kBlock, got, kBlock));
  EXPECT_TRUE(got.empty());
  EXPECT_FALSE(api_.selfTest(handle));
  plugIn();
  EXPECT_FALSE(api_.selfTest(handle));
  EXPECT_TRUE(api_.close(handle));
  int again = connect();
  EXPECT_TRUE(read(again, 0, got, kBlock));
}

TEST_P(OstraveBackends, ProgrammerWithoutChipAnswersButRefusesChipSetUp) {
  ::unlink(chip_.c_str());
  EXPECT_EQ(api_.enumerate(), 1);
  int handle = open();
  ASSERT_GT(handle, 0);
  EXPECT_TRUE(api_.selfTest(handle));
  EXPECT_FALSE(api_.setFlashInfo(handle, 5, 0));
  EXPECT_FALSE(api_.setWriteTime(handle, 5));
  int family = -1;
  int code = -1;
  EXPECT_FALSE(api_.getFlashInfo(handle, &family, &code));
  EXPECT_FALSE(api_.initFlash(handle));
  Bytes got;
  EXPECT_FALSE(read(handle, 0, got, 16));
  int written = -1;
  EXPECT_FALSE(program(handle, 0, Bytes(16, 0), &written));
  EXPECT_EQ(written, 0);

  // The chip goes in: the same handle sees it.
  useChip(k128K, 0xFF);
  EXPECT_TRUE(api_.setFlashInfo(handle, 5, 0));
  // An unset chip setting is an empty socket too.
  unsetChip();
  EXPECT_FALSE(api_.setFlashInfo(handle, 5, 0));
}

TEST_P(OstraveBackends, ChipFileOfNoChipSizeIsAnEmptySocketAndSaysWhy) {
  writeSparseFile(chip_, 100000);
  // Said when the programmer first looks at its socket, which may be at Open.
  ::testing::internal::CaptureStderr();
  int handle = open();
  EXPECT_GT(handle, 0);
  EXPECT_FALSE(api_.setFlashInfo(handle, 5, 0));
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("100000"), std::string::npos) << said;
}

TEST_P(OstraveBackends, ASwappedChipIsSeenAtTheNextCall) {
  int handle = connect();
  int family = 0;
  int code = 0;
  ASSERT_TRUE(api_.getFlashInfo(handle, &family, &code));
  EXPECT_EQ(code, 0x10);
  std::string other = dir_.file("other.bin");
  writeSparseFile(other, 1 << 20);
  ASSERT_EQ(std::rename(other.c_str(), chip_.c_str()), 0);
  ASSERT_TRUE(api_.getFlashInfo(handle, &family, &code));
  EXPECT_EQ(code, 0x13);
}

// ---- erase, program, read ------------------------------------------------------------

TEST_P(OstraveBackends, EraseProgramAndReadBackInBlocksAsTheProgramDoes) {
  const std::uint64_t size = 1 << 20;
  useChip(size, 0x00);
  int handle = connect();
  ASSERT_TRUE(api_.initFlash(handle));
  EXPECT_EQ(chipBytes(0, size), Bytes(size, 0xFF));

  Bytes image = pattern(size, 11);
  ASSERT_TRUE(api_.setFlashInfo(handle, 5, static_cast<int>(size)));
  ASSERT_TRUE(api_.setWriteTime(handle, 500));
  for (std::uint32_t done = 0; done < size;) {
    int written = 0;
    ASSERT_TRUE(api_.program(handle, image.data() + done, kBlock, done, &written)) << done;
    ASSERT_EQ(written, kBlock);
    done += static_cast<std::uint32_t>(written);
  }
  EXPECT_EQ(chipBytes(0, size), image);

  Bytes back;
  for (std::uint32_t done = 0; done < size; done += kBlock) {
    ASSERT_TRUE(read(handle, done, back, kBlock));
    ASSERT_EQ(back, Bytes(image.begin() + done, image.begin() + done + kBlock)) << done;
  }
}

TEST_P(OstraveBackends, ProgrammingCellsThatAreNotErasedFails) {
  useChip(k128K, 0x0F);
  int handle = connect();
  int written = -1;
  EXPECT_FALSE(program(handle, 0, Bytes(64, 0xF0), &written));
  EXPECT_EQ(written, 0);
  EXPECT_EQ(chipBytes(0, 1), Bytes{0x00});  // the chip did what chips do
  EXPECT_TRUE(program(handle, 0x100, Bytes(64, 0x05), &written));
  EXPECT_EQ(written, 64);
}

TEST_P(OstraveBackends, WholeChipProtectionFailsEraseAndProgramButReads) {
  useChip(k128K, 0x5A);
  sim_.set(SimSetting::status, "0x1C");
  int handle = connect();
  EXPECT_FALSE(api_.initFlash(handle));
  EXPECT_EQ(chipBytes(0, k128K), Bytes(k128K, 0x5A));
  int written = -1;
  EXPECT_FALSE(program(handle, 0, Bytes(16, 0x00), &written));
  EXPECT_EQ(written, 0);
  Bytes got;
  EXPECT_TRUE(read(handle, 0, got, 16));
  EXPECT_EQ(got, Bytes(16, 0x5A));
}

TEST_P(OstraveBackends, PartlyProtectedChipProgramsOnlyItsOpenPart) {
  sim_.set(SimSetting::status, "4");  // BP0: top 64 KiB of 128 KiB
  int handle = connect();
  int written = 0;
  EXPECT_TRUE(program(handle, 0x0FF00, Bytes(0x100, 0x11), &written));
  EXPECT_FALSE(program(handle, 0x10000, Bytes(0x100, 0x22), &written));
  EXPECT_FALSE(program(handle, 0x0FF80, Bytes(0x100, 0x33), &written));  // crosses into it
  EXPECT_EQ(chipBytes(0x10000, 0x100), Bytes(0x100, 0xFF));
  EXPECT_FALSE(api_.initFlash(handle));
  EXPECT_EQ(chipBytes(0x0FF00, 1), Bytes{0x11});
}

TEST_P(OstraveBackends, TransfersAreCutAtTheChipEndAndFailPastIt) {
  int handle = connect();
  Bytes got;
  ASSERT_TRUE(read(handle, k128K - 100, got, kBlock));
  EXPECT_EQ(got.size(), 100u);
  EXPECT_FALSE(read(handle, k128K, got, 1));
  EXPECT_FALSE(read(handle, 0xFFFFFFFFu, got, kBlock));

  int written = -1;
  ASSERT_TRUE(program(handle, k128K - 100, Bytes(kBlock, 0x00), &written));
  EXPECT_EQ(written, 100);
  EXPECT_EQ(chipBytes(k128K - 100, 100), Bytes(100, 0x00));
  EXPECT_FALSE(program(handle, k128K, Bytes(1, 0x00), &written));
  EXPECT_EQ(written, 0);
}

TEST_P(OstraveBackends, SetBP1ChangesNothing) {
  int handle = connect();
  EXPECT_TRUE(api_.setBP1());
  int written = 0;
  EXPECT_TRUE(program(handle, 0x1F000, Bytes(16, 0x42), &written));
  EXPECT_TRUE(api_.initFlash(handle));
}

// ---- bad arguments -------------------------------------------------------------------

TEST_P(OstraveBackends, BadArgumentsAnswerFailureAndTouchNothing) {
  useChip(k128K, 0xFF);
  int handle = connect();
  Bytes buffer(kBlock + 1, 0x00);
  int out = -1;
  int family = -1;
  int code = -1;

  EXPECT_LT(api_.open(1), 0);
  EXPECT_LT(api_.open(-1), 0);
  for (int bad : {0, -1, handle + 1000, 0x7FFFFFFF}) {
    EXPECT_FALSE(api_.selfTest(bad));
    EXPECT_FALSE(api_.setFlashInfo(bad, 5, 0));
    EXPECT_FALSE(api_.setWriteTime(bad, 5));
    EXPECT_FALSE(api_.getFlashInfo(bad, &family, &code));
    EXPECT_FALSE(api_.initFlash(bad));
    EXPECT_FALSE(api_.program(bad, buffer.data(), 16, 0, &out));
    EXPECT_FALSE(api_.read(bad, buffer.data(), 16, 0, &out));
    EXPECT_FALSE(api_.close(bad));
  }
  for (int count : {-1, kBlock + 1, -0x7FFFFFFF}) {
    EXPECT_FALSE(api_.program(handle, buffer.data(), count, 0, &out));
    EXPECT_EQ(out, 0);
    EXPECT_FALSE(api_.read(handle, buffer.data(), count, 0, &out));
  }
  EXPECT_FALSE(api_.program(handle, nullptr, 16, 0, &out));
  EXPECT_FALSE(api_.program(handle, buffer.data(), 16, 0, nullptr));
  EXPECT_FALSE(api_.read(handle, nullptr, 16, 0, &out));
  EXPECT_FALSE(api_.read(handle, buffer.data(), 16, 0, nullptr));
  EXPECT_FALSE(api_.getFlashInfo(handle, nullptr, &code));
  EXPECT_FALSE(api_.getFlashInfo(handle, &family, nullptr));
  EXPECT_FALSE(api_.setFlashInfo(handle, 4, 0));
  EXPECT_FALSE(api_.setFlashInfo(handle, 5, -1));
  EXPECT_EQ(chipBytes(0, k128K), Bytes(k128K, 0xFF));

  // A closed handle is dead, and a new one does not reuse its number.
  EXPECT_TRUE(api_.close(handle));
  EXPECT_FALSE(api_.selfTest(handle));
  int next = open();
  EXPECT_GT(next, 0);
  EXPECT_NE(next, handle);
}

TEST_P(OstraveBackends, ZeroCountTransfersSucceedEmpty) {
  int handle = connect();
  Bytes buffer(1);
  int out = -1;
  EXPECT_TRUE(api_.read(handle, buffer.data(), 0, 0, &out));
  EXPECT_EQ(out, 0);
  EXPECT_TRUE(api_.program(handle, buffer.data(), 0, 0, &out));
  EXPECT_EQ(out, 0);
}

// ---- threads -------------------------------------------------------------------------

TEST_P(OstraveBackends, TwoThreadsMayCallAtOnce) {
  const std::uint64_t size = 1 << 20;
  useChip(size, 0xFF);
  Bytes image = pattern(size / 2, 3);
  int writer = connect();
  int reader = connect();
  std::atomic<bool> writing{true};
  bool readsOk = true;
  // The window thread reads the untouched upper half while the worker burns.
  std::thread window([&] {
    Bytes got(kBlock);
    for (int round = 0; writing && readsOk; ++round) {
      int n = 0;
      std::uint32_t at = static_cast<std::uint32_t>(size / 2 + (round % 64) * kBlock);
      readsOk = api_.read(reader, got.data(), kBlock, at, &n) && n == kBlock &&
                got == Bytes(kBlock, 0xFF);
      int family = 0;
      int code = 0;
      readsOk = readsOk && api_.getFlashInfo(reader, &family, &code) && code == 0x13;
    }
  });
  for (std::uint32_t done = 0; done < image.size(); done += kBlock) {
    int written = 0;
    EXPECT_TRUE(api_.program(writer, image.data() + done, kBlock, done, &written)) << done;
  }
  writing = false;
  window.join();
  EXPECT_TRUE(readsOk);
  EXPECT_EQ(chipBytes(0, image.size()), image);
}

INSTANTIATE_TEST_SUITE_P(Backends, OstraveBackends,
                         ::testing::Values(kSimBackend, kCh341aBackend, kCh347Backend, kFt232hBackend),
                         backendName);

}  // namespace
}  // namespace brevix::test
