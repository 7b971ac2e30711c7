#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ui/console_prompter.h"
#include "tests/support/temp_dir.h"

namespace brevix::ui {
namespace {

namespace fs = std::filesystem;

// A stand-in viewer that reports its arguments, one per line, through a
// FIFO, so the test waits for the report instead of for time.
class LaunchViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fifo = dir / "report";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    viewer = dir / "viewer";
    std::ofstream script(viewer);
    script << "#!/bin/sh\n"
           << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << fifo.string() << "'\n";
    script.close();
    fs::permissions(viewer, fs::perms::owner_all);
    // Opened before the launch, so the viewer's open does not block.
    reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
  }
  void TearDown() override {
    if (reader >= 0) close(reader);
  }

  // Everything the viewer wrote, once it closed its end.
  std::string report() {
    std::string out;
    for (;;) {
      pollfd fd{reader, POLLIN, 0};
      if (poll(&fd, 1, 10000) <= 0) return out + "<timed out>";
      char buffer[256];
      const ssize_t got = read(reader, buffer, sizeof buffer);
      if (got > 0) {
        out.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 && !out.empty()) {
        return out;
      }
    }
  }

  test::TempDir folder{"brevix-viewer"};
  fs::path dir = folder.path();
  fs::path fifo, viewer;
  int reader = -1;
};

TEST_F(LaunchViewerTest, ThePathIsOneArgumentThatNoShellInterprets) {
  const std::string path = "/tmp/my log; rm -rf ~ $(id) `id` 'q\".txt";
  ASSERT_TRUE(launchViewer(path, viewer.string()));
  EXPECT_EQ(report(), path + "\n");
}

TEST_F(LaunchViewerTest, ANameThatLooksLikeAnOptionIsPassedAsAFile) {
  ASSERT_TRUE(launchViewer("--help", viewer.string()));
  EXPECT_EQ(report(), "./--help\n");
}

TEST_F(LaunchViewerTest, FailsWhenThereIsNothingToStart) {
  EXPECT_FALSE(launchViewer("log.txt", (dir / "missing-viewer").string()));
  EXPECT_FALSE(launchViewer("log.txt", "brevix-no-such-viewer-anywhere"));
  EXPECT_FALSE(launchViewer("", viewer.string()));
  // A file without the execute bit is no viewer.
  fs::permissions(viewer, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(launchViewer("log.txt", viewer.string()));
}

// As xdg-open does: it ends at once with an error when no program takes the
// file, and ends well or keeps running when one does.
TEST_F(LaunchViewerTest, AViewerThatEndsWithAnErrorAtOnceCountsAsFailed) {
  // The launch returns as soon as the viewer ends; the long verdicts only
  // bound a slow machine's start of the script.
  struct Case {
    const char* label;
    const char* body;
    int verdictMs;
    bool started;
  } cases[] = {
      {"no method available", "exit 3", 20000, false},
      {"the action failed", "exit 4", 20000, false},
      {"killed", "kill -9 $$", 20000, false},
      {"handed to a program", "exit 0", 20000, true},
      {"still showing the file", "exec sleep 30 </dev/null >/dev/null 2>&1", 200, true},
  };
  for (const Case& c : cases) {
    const fs::path script = dir / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\n" << c.body << "\n";
    fs::permissions(script, fs::perms::owner_all);
    EXPECT_EQ(launchViewer("log.txt", script.string(), {}, c.verdictMs), c.started) << c.label;
    // Without a verdict only the start counts.
    EXPECT_TRUE(launchViewer("log.txt", script.string())) << c.label;
  }
}

}  // namespace
}  // namespace brevix::ui
