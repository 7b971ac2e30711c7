// The shared library as callers load it: a copy of libcomm.so in a folder
// of its own, with or without a Comm.ini beside it, loaded and unloaded
// with dlopen. Shows what a load sets up and what each load starts afresh.
// The copy finds the message and platform libraries already loaded by this
// program (it uses both), whatever folder it lives in.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "msg/tovrel.h"
#include "platform/ui/scripted_prompter.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class LoadedLibrary {
 public:
  explicit LoadedLibrary(const fs::path& file) {
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle_, nullptr) << dlerror();
  }
  ~LoadedLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  template <typename Function>
  Function* Get(const char* name) {
    void* symbol = handle_ != nullptr ? dlsym(handle_, name) : nullptr;
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<Function*>(symbol);
  }

  uint32_t SetErrorMode(uint32_t mode) {
    return Get<uint32_t(uint32_t)>("MISCSetErrorMode")(mode);
  }
  int32_t Open(const char* name) {
    return Get<int32_t(const char*, uint32_t, uint32_t)>("MISCOpenComm")(name, 0, 0);
  }
  int32_t Close(int32_t handle) { return Get<int32_t(int32_t)>("MISCCloseComm")(handle); }

 private:
  void* handle_ = nullptr;
};

class LoadedLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "comm-load-XXXXXX").string();
    folder = mkdtemp(pattern.data());
    library = folder / "libcomm.so";
    fs::copy_file(COMM_LIBRARY_PATH, library);
    // libcomm.so links libEasyUSB.so by its SONAME, which it finds beside
    // itself.
    fs::copy_file(EASYUSB_LIBRARY_PATH, folder / EASYUSB_SONAME);
  }
  void TearDown() override { fs::remove_all(folder); }

  void WriteIni(const std::string& text) { std::ofstream(folder / "Comm.ini") << text; }
  fs::path LogPath() const { return folder / "Comm.log"; }

  fs::path folder, library;
  brevix::ui::ScriptedPrompter prompter;
  brevix::ui::PrompterScope prompterScope{prompter};
};

TEST_F(LoadedLibraryTest, TheFirstErrorModeOfEveryLoadIsAllBits) {
  {
    LoadedLibrary comm(library);
    EXPECT_EQ(comm.SetErrorMode(0), 0xFFFFFFFFu);
    EXPECT_EQ(comm.SetErrorMode(5), 0u);
    EXPECT_EQ(comm.SetErrorMode(0), 5u);
  }
  LoadedLibrary again(library);
  EXPECT_EQ(again.SetErrorMode(0), 0xFFFFFFFFu);
}

TEST_F(LoadedLibraryTest, MessageBoxesAreOnUntilTheCallerSwitchesThemOff) {
  LoadedLibrary comm(library);
  EXPECT_EQ(comm.Open("CO"), -1);
  EXPECT_EQ(TOVRELGetLastErrorID(0), 0x4D430132u);  // 306 in the library's name
  ASSERT_EQ(prompter.boxes().size(), 1u);
  EXPECT_EQ(prompter.boxes()[0].text, "Unsupported communication channel : CO!");
  comm.SetErrorMode(0);
  EXPECT_EQ(comm.Open("CO"), -1);
  EXPECT_EQ(prompter.boxes().size(), 1u);
}

TEST_F(LoadedLibraryTest, WithoutDriverNoLogIsCreated) {
  for (const char* ini : {"", "[LOG Field]\nDriver=0\n", "[LOG Field]\nOther=1\n"}) {
    SCOPED_TRACE(ini);
    if (*ini != '\0') WriteIni(ini);
    LoadedLibrary comm(library);
    comm.SetErrorMode(0);
    EXPECT_EQ(comm.Open("XYZ1"), -1);
    EXPECT_EQ(comm.Close(300), 0);
    EXPECT_FALSE(fs::exists(LogPath()));
  }
}

TEST_F(LoadedLibraryTest, WithDriverEachLoadStartsANewLogBesideTheLibrary) {
  WriteIni("[LOG Field]\nDriver=1\n");
  {
    LoadedLibrary comm(library);
    comm.SetErrorMode(0);
    EXPECT_EQ(comm.Open("XYZ1"), -1);
    EXPECT_EQ(comm.Open("CO"), -1);
    EXPECT_EQ(comm.Close(300), 0);
    EXPECT_EQ(ReadAll(LogPath()),
              "Open port pass!\n"
              "Open port fail!, Error = 306 :\n"
              "[ICE] Close ICE Fail!!!\r\n");
  }
  LoadedLibrary again(library);
  again.SetErrorMode(0);
  EXPECT_EQ(again.Close(1), 0);
  EXPECT_EQ(ReadAll(LogPath()), "[ICE] Close ICE Fail!!!\r\n");
}

}  // namespace
