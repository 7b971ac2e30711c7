// Chip commands against a programmer that misbehaves mid-transfer: it is
// unplugged, a call moves no byte, calls move fewer bytes than asked. Each
// command ends with its own status, nothing hangs, the image files stay as
// they were.
#include <gtest/gtest.h>

#include <string>

#include "app/window/resource_ids.h"
#include "tests/app/chip/chip_test_support.h"

namespace brevix::app {
namespace {

using testing::Bytes;
using testing::ChipTest;
using testing::Erased;
using testing::k128K;
using testing::Pattern;
using testing::PrintTo;
using testing::TextTrigger;

struct FaultCase {
  const char* name;
  int button;
  const char* faults;
  const char* unplugAt;  // progress text at which the programmer goes; "" for never
  bool chipHoldsImage;   // else the chip starts erased
  const char* status;
  bool error;
};

class TransferFaultTest : public ChipTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(TransferFaultTest, EndsWithItsStatusAndLeavesTheImageFilesAlone) {
  const FaultCase& c = GetParam();
  const Bytes image = Pattern(k128K, 4);
  WriteChip(c.chipHoldsImage ? image : Erased(k128K));
  StartWindow();
  OpenImage("a.bin", image);
  SetFaults(c.faults);
  const bool unplugs = *c.unplugAt != '\0';
  TextTrigger unplug(Model(), IDC_PROGRESS, c.unplugAt, [this, unplugs] {
    if (unplugs) Plug(false);
  });

  Run(c.button);

  if (unplugs) {
    EXPECT_TRUE(unplug.Fired());
  }
  EXPECT_EQ(Status(), c.status);
  EXPECT_EQ(StatusIsError(), c.error);
  EXPECT_EQ(Beeps(), c.error ? 1 : 0);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(ProgressShown());
  EXPECT_FALSE(AnyBusyFlag());
  EXPECT_EQ(Dialog().m_deviceHandle, 0);
  EXPECT_EQ(ReadFile("a.bin"), image);
  EXPECT_EQ(ReadFile("z_orn1.dll"), image);
  EXPECT_EQ(Dialog().m_image.SourcePath(), Path("a.bin"));
}

constexpr const char* kReadFailed = "read failed，take a look at device and chip capa...";
constexpr const char* kEmptyFailed = "failed，take a look at device and chip...";
constexpr const char* kBurnFailed = "burn failed，take a look at device and chip capa...";
constexpr const char* kVerifyFailed = "verify failed，take a look at device and chip capa...";

INSTANTIATE_TEST_SUITE_P(
    Programmer, TransferFaultTest,
    ::testing::Values(
        FaultCase{"read_unplugged", IDC_READ, "", "read25%", false, kReadFailed, true},
        FaultCase{"empty_unplugged", IDC_EMPTY_CHECK, "", "empty25%", false, kEmptyFailed, true},
        FaultCase{"burn_unplugged", IDC_BURN, "", "burned25%", false, kBurnFailed, true},
        FaultCase{"verify_unplugged", IDC_VERIFY, "", "verified25%", true, kVerifyFailed, true},
        FaultCase{"auto_unplugged_while_burning", IDC_AUTO, "", "burned25%", false, kBurnFailed, true},
        FaultCase{"auto_unplugged_while_verifying", IDC_AUTO, "", "verified25%", false, kVerifyFailed, true},
        FaultCase{"read_moves_nothing", IDC_READ, "read:2=zero", "", false, kReadFailed, true},
        FaultCase{"verify_moves_nothing", IDC_VERIFY, "read:1=zero", "", true, kVerifyFailed, true},
        FaultCase{"burn_moves_nothing", IDC_BURN, "program:5=zero", "", false, kBurnFailed, true},
        FaultCase{"verify_with_short_reads", IDC_VERIFY, "read:*=short:1000", "", true, "verify success...", false},
        FaultCase{"burn_with_short_calls", IDC_BURN, "program:*=short:777", "", false, "burn success...", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A read cut into short pieces still fills work file 0 with the whole chip;
// one unplugged after four blocks keeps exactly those.
class ReadFaultTest : public ChipTest {};

TEST_F(ReadFaultTest, KeepsWhatCameBeforeTheProgrammerWent) {
  const Bytes chip = Pattern(k128K, 5);
  WriteChip(chip);
  StartWindow();
  SetFaults("read:*=short:1000");
  Run(IDC_READ);
  EXPECT_EQ(ReadFile("z_orn0.dll"), chip);
  EXPECT_EQ(Status(), "read success！");

  SetFaults("");
  TextTrigger unplug(Model(), IDC_PROGRESS, "read25%", [this] { Plug(false); });
  prompter_.answerBox(ui::IDNO);  // the unsaved chip read may go
  Run(IDC_READ);
  EXPECT_EQ(Status(), kReadFailed);
  EXPECT_EQ(ReadFile("z_orn0.dll"), Bytes(chip.begin(), chip.begin() + 4 * 8192));
  // The image was the chip read before; its working copy is untouched.
  EXPECT_EQ(ReadFile("z_orn1.dll"), chip);
}

}  // namespace
}  // namespace brevix::app
