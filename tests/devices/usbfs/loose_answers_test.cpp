// The loose CH347's answers: a status byte that is not 0x00, a read's data
// in other frames, everything else as the device model gave it.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "devices/sim/loose_replies.h"
#include "devices/sim/usbfs/loose_answers.h"

namespace brevix::usbfs {
namespace {

// Stands in for the wrapped device: each bulkIn hands out the next scripted frame whatever the
// endpoint, and nullopt once the script is used up. Writes are dropped, so a test depends only on
// the order of the frames.
class Frames final : public UsbFunction {
 public:
  explicit Frames(std::deque<Bytes> frames) : frames_(std::move(frames)) {}
  std::optional<Bytes> vendorIn(std::uint8_t, std::uint16_t, std::uint16_t, std::size_t) override {
    return std::nullopt;
  }
  void bulkOut(std::uint8_t, const std::vector<OutTransfer>&) override {}
  std::optional<Bytes> bulkIn(std::uint8_t) override {
    // front() on an empty deque is undefined, so the end of the script has to be caught first.
    if (frames_.empty()) return std::nullopt;
    Bytes f = frames_.front();
    frames_.pop_front();
    return f;
  }
  std::uint64_t spiBytes() const override { return 0; }
  std::unique_ptr<usb::CostSpan> startCostSpan() override { return nullptr; }

 private:
  std::deque<Bytes> frames_;
};

// Builds a command byte, a 16-bit length with the low byte first, then the data. 507 bytes
// (0x01FB) give the length bytes 0xFB, 0x01. The length counts the data alone, not the three
// header bytes.
Bytes frame(std::uint8_t command, const Bytes& data) {
  Bytes f(3 + data.size());
  f[0] = command;
  f[1] = static_cast<std::uint8_t>(data.size() & 0xFF);
  f[2] = static_cast<std::uint8_t>(data.size() >> 8);
  std::copy(data.begin(), data.end(), f.begin() + 3);
  return f;
}

TEST(LooseAnswers, ACh347sStatusBytesAreNotZeroAndItsReadsComeInOtherFrames) {
  Bytes data(507);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  const Bytes duplex = frame(0xC2, Bytes(9, 0x5A));
  std::unique_ptr<UsbFunction> loose = LooseAnswers::ch347(std::make_unique<Frames>(
      std::deque<Bytes>{frame(0xC0, {0x00}), frame(0xC4, {0x00}), frame(0xC3, data), duplex,
                        frame(0xC3, Bytes(20, 0x33))}));
  EXPECT_EQ(loose->bulkIn(0x86), frame(0xC0, {sim::kLooseCh347Status}));
  EXPECT_EQ(loose->bulkIn(0x86), frame(0xC4, {sim::kLooseCh347Status}));
  Bytes joined;
  int pieces = 0;
  // Exactly three 0xC3 pieces must carry the 507 bytes: with fewer, the command check meets the
  // 0xC2 frame; with more, the duplex comparison after the loop fails.
  for (; pieces < 3; ++pieces) {
    std::optional<Bytes> f = loose->bulkIn(0x86);
    ASSERT_TRUE(f);
    ASSERT_EQ((*f)[0], 0xC3);
    // The shift binds tighter than the OR, so this is low | (high << 8).
    std::size_t n = static_cast<std::size_t>((*f)[1] | (*f)[2] << 8);
    ASSERT_EQ(f->size(), n + 3);
    EXPECT_LE(n, sim::kLooseCh347ReadPiece);
    joined.insert(joined.end(), f->begin() + 3, f->end());
  }
  EXPECT_EQ(joined, data);
  EXPECT_EQ(loose->bulkIn(0x86), duplex);
  EXPECT_EQ(loose->bulkIn(0x86), frame(0xC3, Bytes(20, 0x33)));
  EXPECT_FALSE(loose->bulkIn(0x86));
}

TEST(LooseAnswers, AnFtdiChannelSendsItsStatusBytesAloneThenItsDataInShortPackets) {
  // A packet of 512 bytes: two status bytes, then 510 of data.
  Bytes full{0x32, 0x60};
  for (int i = 0; i < 510; ++i) full.push_back(static_cast<std::uint8_t>(i));
  const Bytes shortOne{0x32, 0x60, 0xAB};
  std::unique_ptr<UsbFunction> loose =
      LooseAnswers::ft232h(std::make_unique<Frames>(std::deque<Bytes>{full, shortOne}));
  Bytes data;
  std::size_t packets = 0;
  // Runs until the wrapper has nothing left, so a surplus packet shows up in the count.
  for (std::optional<Bytes> p = loose->bulkIn(0x81); p; p = loose->bulkIn(0x81), ++packets) {
    ASSERT_GE(p->size(), 2u);
    EXPECT_EQ((*p)[0], 0x32);
    EXPECT_EQ((*p)[1], 0x60);
    EXPECT_LE(p->size(), 2 + sim::kLooseFt232hPiece);
    // A packet of status bytes alone adds nothing here.
    data.insert(data.end(), p->begin() + 2, p->end());
  }
  EXPECT_EQ(packets, 1u + 6u + 1u + 1u);  // status alone, 510 in six, status alone, one byte
  Bytes expected(full.begin() + 2, full.end());
  expected.push_back(0xAB);
  EXPECT_EQ(data, expected);
}

}  // namespace
}  // namespace brevix::usbfs
