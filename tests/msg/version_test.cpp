#include <string>

#include "msg/module.h"
#include "msg/string_table.h"
#include "tovrel_fixture.h"

namespace brevix::msg::test {
namespace {

using VersionExport = int (*)(void*, char*);

struct VersionCase {
  const char* name;
  VersionExport read;
  const char* want;
};

class VersionTexts : public TovrelTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionTexts, ComeFromTheOwnVersionBlockAndClearTheError) {
  TOVRELSetLastError(kCommCode, 5, "stale", 0);
  char output[TOVREL_STRING_BUFFER] = "left over";
  EXPECT_EQ(GetParam().read(nullptr, output), 1);
  EXPECT_STREQ(output, GetParam().want);
  EXPECT_EQ(TOVRELGetLastErrorID(0), 0u);
  EXPECT_TRUE(prompter.boxes().empty());
}

TEST_P(VersionTexts, AreEmptyAndSilentWithoutVersionBlock) {
  platform::registerModuleResources(ownModule(), ownStringTable(), {});
  TOVRELSetLastError(kCommCode, 5, "stale", 0);
  char output[TOVREL_STRING_BUFFER] = "left over";
  EXPECT_EQ(GetParam().read(nullptr, output), 0);
  EXPECT_STREQ(output, "");
  EXPECT_EQ(TOVRELGetLastErrorID(0), 0x4D430005u);
  EXPECT_EQ(TOVRELGetVersion(nullptr), 0u);
  EXPECT_TRUE(prompter.boxes().empty());
  registerOwnModule();
}

INSTANTIATE_TEST_SUITE_P(
    Values, VersionTexts,
    ::testing::Values(VersionCase{"ProductVersion", TOVRELGetVerStr, "1, 01, 016"},
                      VersionCase{"CompanyName", TOVRELGetCompanyStr, "qarm_brevix developers"},
                      VersionCase{"ProductName", TOVRELGetProductStr, "qarm_brevix message library"},
                      VersionCase{"LegalTrademarks", TOVRELGetTradeMarkStr, "qarm_brevix"},
                      VersionCase{"LegalCopyright", TOVRELGetCopyRightStr,
                                  "Copyright (C) 2024 qarm_brevix developers"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TovrelTest, VersionNumberIsTheLeadingHexPartOfTheProductVersion) {
  TOVRELSetLastError(kCommCode, 5, "stale", 0);
  EXPECT_EQ(TOVRELGetVersion(nullptr), 1u);
  EXPECT_EQ(TOVRELGetLastErrorID(0), 0u);
}

}  // namespace
}  // namespace brevix::msg::test
