#include "app/startup/product_data.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace brevix::app {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

const ByteTable& Inverse() {
  static const ByteTable inverse = BuildInverseTable(SubstitutionTable());
  return inverse;
}

TEST(ProductData, InverseTableUndoesTheSubstitution) {
  const ByteTable& s = SubstitutionTable();
  for (int i = 0; i < 256; ++i) EXPECT_EQ(Inverse()[s[static_cast<std::size_t>(i)]], i);
}

TEST(ProductData, DescramblingFollowsTheStoredFormula) {
  // d = S^-1[K[p mod 256] XOR s], written out independently of the helpers.
  const std::vector<std::uint8_t> stored = BuildProductData(Bytes("*X*"));
  const std::vector<std::uint8_t> plain = Descramble(stored, Inverse());
  for (std::size_t p = 0; p < stored.size(); ++p) {
    EXPECT_EQ(plain[p], Inverse()[KeyStream()[p % 256] ^ stored[p]]);
  }
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + 3), "*X*");
}

TEST(ProductData, TrailerIsTheBodySumMostSignificantByteFirst) {
  std::vector<std::uint8_t> body(300, 0xFF);  // 76500 = 0x00012AD4
  const std::vector<std::uint8_t> plain = Descramble(BuildProductData(body), Inverse());
  ASSERT_EQ(plain.size(), body.size() + 4);
  EXPECT_EQ(plain[300], 0x00);
  EXPECT_EQ(plain[301], 0x01);
  EXPECT_EQ(plain[302], 0x2A);
  EXPECT_EQ(plain[303], 0xD4);
}

TEST(ProductData, ChecksumWrapsAtThirtyTwoBits) {
  // Summing more than 2^32 by hand would take too long; the sum is the
  // plain unsigned one, so a body just past a multiple shows the wrap.
  std::vector<std::uint8_t> body(16843010, 0xFF);  // 0xFF * n = 2^32 + 254
  EXPECT_EQ(BodyChecksum(body), 254u);
}

struct CheckCase {
  const char* name;
  std::vector<std::uint8_t> stored;
  ProductDataCheck expected;
};

std::vector<std::uint8_t> Flipped(std::vector<std::uint8_t> bytes, std::size_t at) {
  bytes[at] ^= 0x01;
  return bytes;
}

class ProductDataCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ProductDataCheckTest, Classifies) {
  EXPECT_EQ(CheckProductData(GetParam().stored, Inverse()), GetParam().expected);
}

const std::vector<std::uint8_t> kValid = BuildProductData(MakeProductDataBody("QB-7"));
// Past 256 bytes the key stream starts over: positions 0 and 256 share a key.
const std::vector<std::uint8_t> kLong = BuildProductData(std::vector<std::uint8_t>(700, 0x5A));

INSTANTIATE_TEST_SUITE_P(
    Files, ProductDataCheckTest,
    ::testing::Values(
        CheckCase{"valid", kValid, ProductDataCheck::Valid},
        CheckCase{"empty_body_with_zero_trailer", BuildProductData({}), ProductDataCheck::Valid},
        CheckCase{"long_body", kLong, ProductDataCheck::Valid},
        CheckCase{"body_byte_changed", Flipped(kValid, 3), ProductDataCheck::ChecksumMismatch},
        CheckCase{"body_byte_past_256_changed", Flipped(kLong, 600), ProductDataCheck::ChecksumMismatch},
        CheckCase{"trailer_byte_changed", Flipped(kValid, kValid.size() - 1), ProductDataCheck::ChecksumMismatch},
        CheckCase{"four_unscrambled_zeros", std::vector<std::uint8_t>(4, 0), ProductDataCheck::ChecksumMismatch},
        CheckCase{"three_bytes", std::vector<std::uint8_t>(3, 0), ProductDataCheck::TooShort},
        CheckCase{"empty_file", {}, ProductDataCheck::TooShort}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProductData, FourByteFileIsValidOnlyWithAZeroTrailer) {
  std::vector<std::uint8_t> zeros;
  for (std::size_t p = 0; p < 4; ++p) zeros.push_back(ScrambleByte(0, p));
  EXPECT_EQ(CheckProductData(zeros, Inverse()), ProductDataCheck::Valid);
  zeros[3] = ScrambleByte(1, 3);
  EXPECT_EQ(CheckProductData(zeros, Inverse()), ProductDataCheck::ChecksumMismatch);
}

TEST(ProductData, KeyStreamRepeatsEvery256Positions) {
  for (std::size_t p : {0u, 17u, 255u}) {
    EXPECT_EQ(ScrambleByte(0x42, p), ScrambleByte(0x42, p + 256));
    EXPECT_EQ(ScrambleByte(0x42, p), ScrambleByte(0x42, p + 512));
  }
}

struct SerialCase {
  const char* name;
  std::string body;
  std::optional<std::string> serial;
};

class SerialExtractionTest : public ::testing::TestWithParam<SerialCase> {};

TEST_P(SerialExtractionTest, TakesTheTextBetweenTheFirstTwoMarkers) {
  EXPECT_EQ(ExtractSerialNumber(Bytes(GetParam().body)), GetParam().serial);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, SerialExtractionTest,
    ::testing::Values(SerialCase{"pair", "head*QB-0042*tail", std::string("QB-0042")},
                      SerialCase{"first_pair_wins", "*A*B*", std::string("A")},
                      SerialCase{"empty_serial", "**", std::string("")},
                      SerialCase{"one_marker_runs_to_the_end", "abc*def", std::nullopt},
                      SerialCase{"no_marker", "abcdef", std::nullopt},
                      SerialCase{"empty_body", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProductData, WrittenBodyCarriesItsSerial) {
  const auto plain = Descramble(BuildProductData(MakeProductDataBody("SN-123")), Inverse());
  EXPECT_EQ(ExtractSerialNumber(std::span(plain).first(plain.size() - 4)), "SN-123");
}

// --- the qarm_mkud tool ------------------------------------------------------

struct ToolRun {
  int exitCode;
  std::vector<std::uint8_t> written;
};

// `before` runs in the tool's shell first (a limit, say).
ToolRun RunMkud(const std::string& arguments, const std::string& folder, const std::string& before = "") {
  const std::string command =
      "cd '" + folder + "' && " + before + " '" QARM_MKUD_PATH "' " + arguments + " 2>/dev/null";
  const int status = std::system(command.c_str());
  ToolRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}};
  std::ifstream in(folder + "/QARMTam.ud", std::ios::binary);
  run.written.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

class MkudTool : public ::testing::Test {
 protected:
  test::TempDir dir_{"brevix-mkud"};
  const std::string folder_ = dir_.path();
};

TEST_F(MkudTool, WritesAValidFileCarryingTheSerialInTheCurrentFolder) {
  const ToolRun run = RunMkud("QB-2024-7", folder_);
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_EQ(CheckProductData(run.written, Inverse()), ProductDataCheck::Valid);
  EXPECT_EQ(ExtractSerialNumber(Descramble(run.written, Inverse())), "QB-2024-7");
}

TEST_F(MkudTool, WritesToTheNamedFile) {
  ASSERT_EQ(RunMkud("ABC other.ud", folder_).exitCode, 0);
  std::ifstream in(folder_ + "/other.ud", std::ios::binary);
  const std::vector<std::uint8_t> written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(CheckProductData(written, Inverse()), ProductDataCheck::Valid);
}

// A run that dies while it writes (here: no file may grow, so the first
// write kills it) leaves the old file whole; the next run replaces it and
// takes away the temporary the dead one left, and only that.
TEST_F(MkudTool, ARunKilledWhileWritingLeavesTheOldFileWhole) {
  const ToolRun first = RunMkud("OLD-1", folder_);
  ASSERT_EQ(first.exitCode, 0);
  const std::vector<std::uint8_t> old = first.written;
  std::ofstream(folder_ + "/.QARMTam.ud.swp") << "an editor's";
  const ToolRun killed = RunMkud("NEW-2", folder_, "ulimit -f 0 &&");
  EXPECT_NE(killed.exitCode, 0);
  EXPECT_EQ(killed.written, old);
  EXPECT_EQ(ExtractSerialNumber(Descramble(killed.written, Inverse())), "OLD-1");

  const ToolRun next = RunMkud("NEW-2", folder_);
  ASSERT_EQ(next.exitCode, 0);
  EXPECT_EQ(ExtractSerialNumber(Descramble(next.written, Inverse())), "NEW-2");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".QARMTam.ud.swp", "QARMTam.ud"}));
}

TEST_F(MkudTool, BadArgumentsExitWithUsageAndWriteNothing) {
  for (const char* arguments : {"", "'A*B'", "''", "'has blank'", "A B C"}) {
    const ToolRun run = RunMkud(arguments, folder_);
    EXPECT_EQ(run.exitCode, 2) << arguments;
    EXPECT_TRUE(run.written.empty()) << arguments;
  }
  EXPECT_EQ(RunMkud(std::string(kMaxSerialLength + 1, 'x'), folder_).exitCode, 2);
}

}  // namespace
}  // namespace brevix::app
