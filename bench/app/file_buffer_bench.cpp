// Opening a 1 GiB image (copy, sum code and the source's fingerprint, which
// a save checks before it writes) against `cp` then `cksum`, and
// saving 1000 changed bytes back against `cmp -l` of the two files. Each
// side runs three times in turn, from a synced disk; the best time counts. The image lives in
// a fresh folder under $TMPDIR (else /tmp) that is removed at the end.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/image/file_buffer.h"
#include "app/image/modlog.h"
#include "platform/file.h"

namespace {

using brevix::app::ImageFiles;
using brevix::app::ModLog;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kImageSize = std::uint64_t{1} << 30;
constexpr int kChangedBytes = 1000;
constexpr int kRounds = 3;

double Seconds(const std::function<bool()>& run) {
  const auto start = Clock::now();
  if (!run()) {
    std::fprintf(stderr, "a step failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

bool WriteImage(const std::string& path) {
  auto file = brevix::platform::File::open(path, brevix::platform::FileAccess::write,
                                           brevix::platform::FileShare::readWrite,
                                           brevix::platform::FileCreation::createAlways);
  if (!file.isOpen()) return false;
  std::vector<std::uint64_t> block((std::size_t{1} << 20) / 8);
  std::uint64_t x = 88172645463325252ull;
  for (std::uint64_t done = 0; done < kImageSize; done += block.size() * 8) {
    for (auto& word : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      word = x;
    }
    if (file.write(block.data(), block.size() * 8) < 0) return false;
  }
  return true;
}

// Every save writes back a fresh set of bytes, spread over the whole image.
bool ChangeBytes(ImageFiles& image, int round) {
  for (int i = 0; i < kChangedBytes; ++i) {
    const std::uint64_t offset = (kImageSize / kChangedBytes) * static_cast<std::uint64_t>(i) + 7u * round;
    std::uint8_t byte = 0;
    if (image.ReadWorking(offset, &byte, 1) != 1) return false;
    byte = static_cast<std::uint8_t>(~byte);
    if (!image.WriteWorking(offset, &byte, 1)) return false;
  }
  return true;
}

struct Best {
  double ours = 1e9;
  double tools = 1e9;
  void Print(const char* what, const char* tools_name) const {
    std::printf("%-6s ours %7.3f s   %-13s %7.3f s   ratio ours/tools %.2f\n", what, ours, tools_name, tools,
                ours / tools);
  }
};

}  // namespace

int main() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/brevix-fbuf-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = pattern + "/";
  const std::string source = dir + "image.bin";
  const std::string copy = dir + "copy.bin";
  std::printf("1 GiB image in %s\n", dir.c_str());
  Seconds([&] { return WriteImage(source); });

  ImageFiles image;
  image.SetWorkPaths(dir);
  ModLog log;
  log.SetUp(dir);

  Best open;
  Best save;
  for (int round = 0; round < kRounds; ++round) {
    // Both sides start alike: no copy on disk, nothing waiting to be written.
    std::filesystem::remove(copy);
    ::sync();
    open.tools = std::min(open.tools, Seconds([&] {
      return Shell("cp " + Quoted(source) + " " + Quoted(copy) + " && cksum " + Quoted(copy) + " >/dev/null");
    }));
    std::filesystem::remove(copy);
    image.Close();
    std::filesystem::remove(image.WorkingCopyPath());
    ::sync();
    open.ours = std::min(open.ours, Seconds([&] {
      return image.Open(source) == brevix::app::ImageOpenResult::opened;
    }));

    if (!ChangeBytes(image, round)) return 1;
    ::sync();
    save.tools = std::min(save.tools, Seconds([&] {
      // cmp -l lists every difference and exits 1 when there are any. Its
      // list goes to a file: with output to /dev/null cmp stops at the first.
      const int status = std::system(("cmp -l " + Quoted(source) + " " + Quoted(image.WorkingCopyPath()) + " >" +
                                      Quoted(dir + "cmp.txt"))
                                         .c_str());
      return WIFEXITED(status) && WEXITSTATUS(status) == 1;
    }));
    int written = 0;
    save.ours = std::min(save.ours, Seconds([&] {
      log.BeginLogBlock(false, "image.bin");
      const auto result = image.SaveToSource([&](std::uint64_t address, std::optional<std::uint8_t> old, std::uint8_t now) {
        log.AppendLogEntry(address, old, now);
        ++written;
      });
      log.EndLogBlock(false, "image.bin");
      return result == brevix::app::ImageSaveResult::saved;
    }));
    if (written != kChangedBytes) {
      std::fprintf(stderr, "saved %d bytes, expected %d\n", written, kChangedBytes);
      return 1;
    }
  }
  image.Close();
  open.Print("open", "cp + cksum");
  save.Print("save", "cmp -l");
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
  return 0;
}
