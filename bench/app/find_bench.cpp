// Find of an 8-byte pattern that is absent, over a 1 GiB image, against
// `grep -c -F` on the same file for the same bytes (C locale, its fastest).
// Two images: random bytes, and erased flash (all 0xFF) with a pattern of
// 0xFF bytes that ends in another. Each side runs three times in turn from
// a warm page cache; the best time counts. The images live in a fresh
// folder under $TMPDIR (else /tmp) that is removed at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/image/file_buffer.h"
#include "app/tools/find_search.h"
#include "platform/file.h"

namespace {

using brevix::app::ImageFiles;
using brevix::app::ImageSearch;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// WriteFile writes whole 1 MiB blocks, so this size has to stay a multiple of 1 MiB for the file
// to come out exact; here it takes 1024 blocks.
constexpr std::uint64_t kImageSize = std::uint64_t{1} << 30;
constexpr int kRounds = 3;

// The step returns nothing here, so its result has to leave through a captured variable, as
// Compare does with both hit counts.
double Seconds(const std::function<void()>& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// One 1 MiB block of 131072 words is reused for the whole file: `next` overwrites it in place
// before each write. A failed open or write gives false and may leave a partial file behind.
bool WriteFile(const std::string& path, const std::function<void(std::vector<std::uint64_t>&)>& next) {
  auto file = brevix::platform::File::open(path, brevix::platform::FileAccess::write,
                                           brevix::platform::FileShare::readWrite,
                                           brevix::platform::FileCreation::createAlways);
  if (!file.isOpen()) return false;
  std::vector<std::uint64_t> block((std::size_t{1} << 20) / 8);
  for (std::uint64_t done = 0; done < kImageSize; done += block.size() * 8) {
    next(block);
    if (file.write(block.data(), block.size() * 8) < 0) return false;
  }
  return true;
}

bool WriteRandom(const std::string& path) {
  // The generator state sits outside the lambda and is captured by reference, so the sequence runs
  // on from block to block instead of repeating every 1 MiB. The fixed seed gives the same image
  // each run; it must not be zero, since shifts and XORs of zero stay zero.
  std::uint64_t x = 88172645463325252ull;
  return WriteFile(path, [&x](std::vector<std::uint64_t>& block) {
    for (auto& word : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      word = x;
    }
  });
}

bool WriteErased(const std::string& path) {
  return WriteFile(path, [](std::vector<std::uint64_t>& block) { std::fill(block.begin(), block.end(), ~0ull); });
}

// The count grep prints, or -1.
long GrepCount(const std::string& patternFile, const std::string& image) {
  // The pattern goes through a file because raw bytes do not fit well on a command line. With -f
  // each line is a pattern of its own, so the bytes must not include 0x0A. -c counts matching
  // lines, not occurrences, which agrees with OurCount only for a count of zero.
  const std::string command = "LC_ALL=C grep -c -F -f " + Quoted(patternFile) + " " + Quoted(image);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  long count = -1;
  // grep still prints 0 when nothing matches but exits with 1, so the printed number decides and
  // the exit status is not looked at.
  if (std::fscanf(pipe, "%ld", &count) != 1) count = -1;
  ::pclose(pipe);
  return count;
}

// Runs the search to its end and counts the hits, or gives -1 when the search has no buffer.
// Building the ImageSearch falls inside the timed step, as starting the grep process does on the
// other side.
long OurCount(ImageFiles& image, const Bytes& pattern) {
  ImageSearch search([&image](std::uint64_t offset, void* buffer,
                              std::size_t length) { return image.ReadWorking(offset, buffer, length); },
                     image.WorkingLength(), pattern);
  if (!search.HasBuffer()) return -1;
  long hits = 0;
  while (search.Next({})) ++hits;
  return hits;
}

// Makes the image, times both sides and succeeds only when both report zero hits; a count of -1
// from either side therefore fails the run too.
bool Compare(const std::string& dir, const char* what, const std::function<bool(const std::string&)>& write,
             const Bytes& pattern) {
  const std::string source = dir + "image.bin";
  const std::string patternFile = dir + "pattern.bin";
  if (!write(source)) return false;
  if (FILE* out = std::fopen(patternFile.c_str(), "wb")) {
    std::fwrite(pattern.data(), 1, pattern.size(), out);
    std::fclose(out);
  }
  ImageFiles image;
  image.SetWorkPaths(dir);
  // The image is opened before the rounds begin, so the cost of opening stays out of the search
  // times.
  if (image.Open(source) != brevix::app::ImageOpenResult::opened) return false;
  double ours = 1e9;
  double grep = 1e9;
  long ourHits = -1;
  long grepHits = -1;
  for (int round = 0; round < kRounds; ++round) {
    grep = std::min(grep, Seconds([&] { grepHits = GrepCount(patternFile, source); }));
    ours = std::min(ours, Seconds([&] { ourHits = OurCount(image, pattern); }));
  }
  image.Close();
  // GB here means 1e9 bytes: 1073741824 bytes in 0.5 s print as 2.15 GB/s. A ratio below 1 means
  // the find was faster than grep.
  std::printf("%-14s find %7.3f s (%5.2f GB/s)   grep -c -F %7.3f s   ratio find/grep %.2f   hits %ld / %ld\n",
              what, ours, static_cast<double>(kImageSize) / ours / 1e9, grep, ours / grep, ourHits, grepHits);
  // The next Compare uses the same folder and file name, so both large files go now and the disk
  // does not have to hold two sets.
  std::filesystem::remove(source);
  std::filesystem::remove(image.WorkingCopyPath());
  return ourHits == 0 && grepHits == 0;
}

}  // namespace

int main() {
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp replaces the six X's in place, so the string must be writable and holds the real
  // folder name afterwards.
  std::string folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/brevix-find-bench-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = folder + "/";
  std::printf("1 GiB images in %s, 8-byte patterns that are absent\n", dir.c_str());
  bool ok = Compare(dir, "random bytes", WriteRandom, {0x5A, 0x3C, 0x91, 0x07, 0xE4, 0x2B, 0xD8, 0x66});
  // Every position in the erased image agrees with the first seven bytes and differs only at the
  // last, 0x12. Compare stands before `&& ok` so that this image is measured even after the first
  // one failed.
  ok = Compare(dir, "erased flash", WriteErased, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x12}) && ok;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  if (!ok) std::fprintf(stderr, "a step failed, or a pattern was found\n");
  return ok ? 0 : 1;
}
