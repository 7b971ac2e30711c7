#include "platform/dynlib.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/module_resources.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace brevix::platform;
namespace fs = std::filesystem;

constexpr const char* kProbe = "libbrevix_probe.so";

TEST(DynamicLibrary, ProgramFolderHoldsThisProgram) {
  const std::string folder = programFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(fs::exists(folder + "platform_tests"));
}

TEST(DynamicLibrary, BareNameLoadsTheLibraryBesideTheProgram) {
  LibraryHandle library = loadLibrary(kProbe);
  ASSERT_NE(library, nullptr) << lastLibraryError();
  auto answer = reinterpret_cast<int (*)(int)>(findSymbol(library, "probe_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(4), 13);
  EXPECT_EQ(modulePath(moduleOf(reinterpret_cast<const void*>(answer))),
            fs::canonical(programFolder() + kProbe).string());
  EXPECT_TRUE(freeLibrary(library));
}

TEST(DynamicLibrary, MissingSymbolAndLibraryExplainThemselves) {
  LibraryHandle library = loadLibrary(kProbe);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(findSymbol(library, "no_such_export"), nullptr);
  EXPECT_NE(lastLibraryError().find("no_such_export"), std::string::npos);
  EXPECT_TRUE(freeLibrary(library));

  EXPECT_EQ(loadLibrary("libno_such_library_here.so"), nullptr);
  EXPECT_FALSE(lastLibraryError().empty());
  EXPECT_EQ(loadLibrary(""), nullptr);
  EXPECT_FALSE(freeLibrary(nullptr));
}

// A bare name must never pick up whatever lies in the current directory.
TEST(DynamicLibrary, BareNameIgnoresTheCurrentDirectory) {
  const brevix::test::TempDir dir("dynlib-cwd");
  const fs::path folder = dir.path();
  fs::copy_file(programFolder() + kProbe, folder / "libonly_in_cwd.so",
                fs::copy_options::overwrite_existing);
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  LibraryHandle library = loadLibrary("libonly_in_cwd.so");
  LibraryHandle byPath = loadLibrary("./libonly_in_cwd.so");
  fs::current_path(previous);

  // When this fails, a run path of the program or of its libraries has an
  // empty entry, which the loader reads as the current directory.
  EXPECT_EQ(library, nullptr);
  if (library) freeLibrary(library);
  EXPECT_NE(byPath, nullptr) << lastLibraryError();
  if (byPath) freeLibrary(byPath);
}

TEST(DynamicLibrary, ErrorsAreKeptPerThread) {
  EXPECT_EQ(loadLibrary("libno_such_library_here.so"), nullptr);
  std::string otherThreadError = "unset";
  std::thread other([&] { otherThreadError = lastLibraryError(); });
  other.join();
  EXPECT_TRUE(otherThreadError.empty());
  EXPECT_FALSE(lastLibraryError().empty());
}

}  // namespace
