#include "platform/module_resources.h"

#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/dynlib.h"
#include "platform/tick.h"

namespace {

using namespace brevix::platform;

constexpr std::array<StringResource, 3> kStrings{
    {{1, "hello"}, {2, "编程器"}, {300, ""}}};
constexpr std::array<VersionString, 2> kUsEnglish{
    {{"ProductVersion", "1.1.16"}, {"CompanyName", "Brevix Test"}}};
constexpr std::array<VersionString, 1> kChinese{{{"ProductVersion", "九"}}};
constexpr std::array<VersionLanguage, 2> kLanguages{
    {{"040904B0", kUsEnglish}, {"080403A8", kChinese}}};

std::string realProgramPath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string{};
}

class ModuleResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = moduleOf(&kStrings);
    ASSERT_NE(module_, nullptr);
    ASSERT_TRUE(registerModuleResources(module_, kStrings, kLanguages));
  }
  void TearDown() override { unregisterModuleResources(module_); }

  std::string load(std::uint32_t id, int size) {
    std::string buffer(static_cast<std::size_t>(size > 0 ? size : 1), 'x');
    lastLength_ = loadString(module_, id, buffer.data(), size);
    return buffer.substr(0, buffer.find('\0'));
  }

  ModuleHandle module_ = nullptr;
  int lastLength_ = -1;
};

TEST_F(ModuleResourcesTest, HandleIsTheModuleBaseForCodeAndData) {
  EXPECT_EQ(moduleOf(reinterpret_cast<const void*>(&realProgramPath)), module_);
  EXPECT_EQ(modulePath(module_), realProgramPath());
  const ModuleHandle library = moduleOf(reinterpret_cast<const void*>(&tickCount));
  EXPECT_NE(library, module_);
  EXPECT_NE(modulePath(library).find("/libbrevix_platform.so"), std::string::npos);
  EXPECT_EQ(moduleOf(nullptr), nullptr);
  // Inside a module but not its base: not a handle.
  EXPECT_EQ(modulePath(&kStrings), "");
}

struct LoadCase {
  std::uint32_t id;
  int size;
  const char* text;
};

class LoadStringTest : public ModuleResourcesTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadStringTest, CopiesAtMostSizeLessOne) {
  const LoadCase c = GetParam();
  EXPECT_EQ(load(c.id, c.size), c.text);
  EXPECT_EQ(lastLength_, static_cast<int>(std::strlen(c.text)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadStringTest,
    ::testing::Values(LoadCase{1, 64, "hello"}, LoadCase{1, 6, "hello"}, LoadCase{1, 5, "hell"},
                      LoadCase{1, 1, ""}, LoadCase{2, 64, "编程器"},
                      // 9 bytes; a cut inside the third character keeps two.
                      LoadCase{2, 9, "编程"}, LoadCase{2, 8, "编程"}, LoadCase{2, 7, "编程"},
                      LoadCase{2, 3, ""}, LoadCase{300, 16, ""}, LoadCase{99, 16, ""}));

TEST_F(ModuleResourcesTest, ZeroSizeLeavesTheBufferAlone) {
  char buffer[4] = {'k', 'e', 'e', 'p'};
  EXPECT_EQ(loadString(module_, 1, buffer, 0), 0);
  EXPECT_EQ(buffer[0], 'k');
  EXPECT_EQ(loadString(module_, 1, nullptr, 10), 0);
}

TEST_F(ModuleResourcesTest, UnknownModuleHasNoStrings) {
  char buffer[8] = "dirty";
  EXPECT_EQ(loadString(moduleOf(reinterpret_cast<const void*>(&tickCount)), 1, buffer, 8), 0);
  EXPECT_STREQ(buffer, "");
}

TEST_F(ModuleResourcesTest, VersionValuesByPath) {
  const std::string path = modulePath(module_);
  const std::uint32_t size = versionInfoSize(path);
  ASSERT_GT(size, 0u);
  std::string block(size, '\0');
  ASSERT_TRUE(versionInfo(path, block.data(), size));
  EXPECT_FALSE(versionInfo(path, block.data(), size - 1));

  const char* value = nullptr;
  std::uint32_t length = 0;
  ASSERT_TRUE(queryVersionValue(block.data(), "\\StringFileInfo\\040904B0\\ProductVersion", &value, &length));
  EXPECT_STREQ(value, "1.1.16");
  EXPECT_EQ(length, 6u);
  ASSERT_TRUE(queryVersionValue(block.data(), "\\stringfileinfo\\040904b0\\companyname", &value, &length));
  EXPECT_STREQ(value, "Brevix Test");
  ASSERT_TRUE(queryVersionValue(block.data(), "\\StringFileInfo\\080403A8\\ProductVersion", &value, &length));
  EXPECT_STREQ(value, "九");

  EXPECT_FALSE(queryVersionValue(block.data(), "\\StringFileInfo\\040904B0\\LegalCopyright", &value, &length));
  EXPECT_FALSE(queryVersionValue(block.data(), "\\StringFileInfo\\080403A8\\CompanyName", &value, &length));
  EXPECT_FALSE(queryVersionValue(block.data(), "\\StringFileInfo\\040904B0\\", &value, &length));
}

TEST_F(ModuleResourcesTest, PathsThatNameNoRegisteredModuleHaveNoVersion) {
  EXPECT_EQ(versionInfoSize("/no/such/file"), 0u);
  unregisterModuleResources(module_);
  EXPECT_EQ(versionInfoSize(modulePath(module_)), 0u);
  char buffer[8] = "dirty";
  EXPECT_EQ(loadString(module_, 1, buffer, 8), 0);
}

TEST_F(ModuleResourcesTest, GarbageBlockIsRefused) {
  const char garbage[16] = "not a block";
  const char* value = nullptr;
  std::uint32_t length = 0;
  EXPECT_FALSE(queryVersionValue(garbage, "\\StringFileInfo\\040904B0\\ProductVersion", &value, &length));
}

// A library registers while loaded and is gone once freed.
TEST(LoadedModuleResources, LibraryBringsAndTakesItsTables) {
  LibraryHandle library = loadLibrary("libbrevix_probe.so");
  ASSERT_NE(library, nullptr) << lastLibraryError();
  const ModuleHandle module = moduleOf(findSymbol(library, "probe_answer"));
  const std::string path = modulePath(module);
  char buffer[32];
  EXPECT_EQ(loadString(module, 7, buffer, sizeof buffer), 6);
  EXPECT_STREQ(buffer, "探针");

  std::string block(versionInfoSize(path), '\0');
  ASSERT_TRUE(versionInfo(path, block.data(), static_cast<std::uint32_t>(block.size())));
  const char* value = nullptr;
  std::uint32_t length = 0;
  ASSERT_TRUE(queryVersionValue(block.data(), "\\StringFileInfo\\040904B0\\ProductVersion", &value, &length));
  EXPECT_STREQ(value, "2.5.0");

  ASSERT_TRUE(freeLibrary(library));
  EXPECT_EQ(versionInfoSize(path), 0u);
  EXPECT_EQ(loadString(module, 7, buffer, sizeof buffer), 0);
}

}  // namespace
