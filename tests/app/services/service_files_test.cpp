// The small files of the services when something that is no file stands in
// their place, or the product data file has grown past all reason: each is
// refused at once and the program carries on with its defaults.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>

#include "app/services/about_settings.h"
#include "app/services/prefs.h"
#include "app/services/serial_number.h"
#include "app/startup/product_data.h"
#include "platform/file.h"
#include "tests/app/app_test_support.h"
#include "tests/platform/special_files.h"

namespace brevix::app {
namespace {

using brevix::testing::Special;
using testing::AppTest;

struct ServiceFileCase {
  const char* label;
  Special kind;
  int file;  // 0 preference file, 1 About settings
};

class ServiceFileTest : public AppTest, public ::testing::WithParamInterface<ServiceFileCase> {};

TEST_P(ServiceFileTest, SpecialFileIsRefusedAtOnce) {
  const ServiceFileCase& c = GetParam();
  const std::string path = Path(c.file == 0 ? kPreferenceFileName : kAboutSettingsFileName);
  int socketFd = -1;
  ASSERT_TRUE(brevix::testing::MakeSpecial(c.kind, path, socketFd));
  std::optional<std::uint8_t> read = 7;
  bool written = true;
  AboutSettings about;
  const bool finished = brevix::testing::FinishesWithin(
      std::chrono::seconds(10),
      [&] {
        if (c.file == 0) {
          read = ReadPreferenceByte(path);
          written = WritePreferenceByte(path, kNotifySoundOn, true);
        } else {
          about = LoadAboutSettings(path);
        }
      },
      [&] { brevix::testing::ReleaseFifo(path); });
  if (socketFd >= 0) ::close(socketFd);
  ASSERT_TRUE(finished) << c.label << ": blocked";
  if (c.file == 0) {
    EXPECT_EQ(read, std::nullopt);  // the start then turns the sounds off
    EXPECT_FALSE(written);
  } else {
    EXPECT_EQ(about.maker, DefaultAboutSettings().maker);
    EXPECT_EQ(about.webAddress, DefaultAboutSettings().webAddress);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ServiceFileTest,
    ::testing::Values(ServiceFileCase{"PreferenceFifo", Special::fifo, 0},
                      ServiceFileCase{"PreferenceLinkToFifo", Special::linkToFifo, 0},
                      ServiceFileCase{"PreferenceSocket", Special::socket, 0},
                      ServiceFileCase{"PreferenceDevice", Special::charDevice, 0},
                      ServiceFileCase{"AboutFifo", Special::fifo, 1},
                      ServiceFileCase{"AboutDevice", Special::charDevice, 1}),
    [](const ::testing::TestParamInfo<ServiceFileCase>& info) { return std::string(info.param.label); });

// The data file is held open from the start; grown since to a huge sparse
// file, it is not read into memory for the serial number.
class ProductDataGrowthTest : public AppTest {};

TEST_F(ProductDataGrowthTest, GrownPastTheLimitIsUnreadable) {
  WriteProductData("QB-7");
  platform::File file = platform::File::open(kProductDataFileName, platform::FileAccess::read,
                                             platform::FileShare::read, platform::FileCreation::openExisting);
  ASSERT_TRUE(file.isOpen());
  const ByteTable inverse = BuildInverseTable(SubstitutionTable());
  EXPECT_EQ(ReadSerialNumber(file, inverse).serial, "QB-7");
  {
    platform::File grower = platform::File::open(Path(kProductDataFileName), platform::FileAccess::write,
                                                 platform::FileShare::read, platform::FileCreation::openExisting);
    ASSERT_TRUE(grower.resize(std::int64_t{64} << 30));
  }
  EXPECT_EQ(ReadSerialNumber(file, inverse).lookup, SerialLookup::Unreadable);
}

}  // namespace
}  // namespace brevix::app
