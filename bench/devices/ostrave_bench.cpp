// Erase, burn and read back an 8 MiB simulated chip through libostrave.so,
// in the program's 8192-byte blocks, and print the rates. Then the same
// for a 128 MiB chip as the program's Auto runs it (InitFlash, Program in
// 8192-byte blocks, Read in 8192-byte blocks) and a whole read, with the
// process's peak memory: the chip file is never held in memory, and the
// image is made block by block as the program's file buffer would hand it.
//
//   ostrave_bench [sim|ch341a]   the back end of the 128 MiB run (sim)
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/work_folder.h"
#include "devices/ostrave/ostrave.h"

namespace {

constexpr std::uint32_t kChipSize = 8 << 20;
constexpr int kBlock = OSTRAVE_MAX_TRANSFER;

constexpr std::uint64_t kLargeChipSize = 128ull << 20;

struct Api {
  XB90T4OpenFn open;
  XB90T4CloseFn close;
  XB90T4InitFlashFn initFlash;
  XB90T4ProgramFn program;
  XB90T4ReadFn read;
  XB90T4SetFlashInfoFn setFlashInfo;
  XB90T4SetWriteTimeFn setWriteTime;
};

template <typename Fn>
Fn symbol(void* library, const char* name) {
  void* address = dlsym(library, name);
  if (address == nullptr) {
    std::fprintf(stderr, "missing %s\n", name);
    std::exit(1);
  }
  return reinterpret_cast<Fn>(address);
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void report(const char* what, double elapsed) {
  std::printf("%-8s 8 MiB in %7.3f s  %8.1f MB/s\n", what, elapsed,
              kChipSize / 1e6 / (elapsed > 0 ? elapsed : 1e-9));
}

bool makeChip(const std::string& path, std::uint64_t size = kChipSize) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::vector<unsigned char> zeros(1 << 20, 0x00);
  bool ok = true;
  for (std::uint64_t at = 0; at < size && ok; at += zeros.size()) {
    ok = ::write(fd, zeros.data(), zeros.size()) == static_cast<ssize_t>(zeros.size());
  }
  ::close(fd);
  return ok;
}

long peakKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Block `at` of the image: made when needed, never the whole image at once.
void imageBlock(std::uint64_t at, unsigned char* out, int n) {
  for (int i = 0; i < n; ++i) {
    std::uint64_t x = at + static_cast<std::uint64_t>(i);
    out[i] = static_cast<unsigned char>(x * 13 + (x >> 13) + (x >> 21));
  }
}

void reportLarge(const char* what, double elapsed) {
  std::printf("%-12s 128 MiB in %7.3f s  %8.1f MB/s  peak memory %6ld KiB\n", what, elapsed,
              static_cast<double>(kLargeChipSize) / 1e6 / (elapsed > 0 ? elapsed : 1e-9),
              peakKiB());
}

// Auto as the program runs it, then a read of the whole chip.
bool largeChip(const Api& api, const std::string& folder, const char* backend) {
  std::string chip = folder + "/large.bin";
  if (!makeChip(chip, kLargeChipSize)) return false;
  setenv("OSTRAVE_BACKEND", backend, 1);
  setenv(std::string(backend) == "ch341a" ? "OSTRAVE_CH341A_SIM_CHIP" : "OSTRAVE_SIM_CHIP",
         chip.c_str(), 1);
  std::printf("%s back end, 128 MiB chip (W25Q01JV, 4-byte addresses); peak memory before: %ld "
              "KiB\n", backend, peakKiB());
  int handle = api.open(0);
  bool ok = handle > 0;
  std::vector<unsigned char> block(kBlock);
  std::vector<unsigned char> want(kBlock);

  auto start = std::chrono::steady_clock::now();
  ok = ok && api.initFlash(handle);
  ok = ok && api.setFlashInfo(handle, OSTRAVE_FAMILY_SPI25, static_cast<int>(kLargeChipSize));
  ok = ok && api.setWriteTime(handle, 500);
  for (std::uint64_t done = 0; ok && done < kLargeChipSize;) {
    imageBlock(done, block.data(), kBlock);
    int written = 0;
    ok = api.program(handle, block.data(), kBlock, static_cast<unsigned>(done), &written) &&
         written > 0;
    done += static_cast<std::uint64_t>(written);
  }
  for (std::uint64_t done = 0; ok && done < kLargeChipSize;) {
    int got = 0;
    ok = api.read(handle, block.data(), kBlock, static_cast<unsigned>(done), &got) && got > 0;
    imageBlock(done, want.data(), got);
    ok = ok && std::equal(block.begin(), block.begin() + got, want.begin());
    done += static_cast<std::uint64_t>(got);
  }
  reportLarge("auto", seconds(start));

  start = std::chrono::steady_clock::now();
  for (std::uint64_t done = 0; ok && done < kLargeChipSize;) {
    int got = 0;
    ok = api.read(handle, block.data(), kBlock, static_cast<unsigned>(done), &got) && got > 0;
    done += static_cast<std::uint64_t>(got);
  }
  reportLarge("read", seconds(start));
  if (handle > 0) api.close(handle);
  ::unlink(chip.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const char* largeBackend = argc > 1 ? argv[1] : "sim";
  const brevix::bench::WorkFolder work("brevix-ostrave-bench");
  if (!work.ok()) return 1;
  const std::string folder = work.path();
  std::string chip = std::string(folder) + "/chip.bin";
  if (!makeChip(chip)) return 1;
  setenv("OSTRAVE_BACKEND", "sim", 1);
  setenv("OSTRAVE_SIM_CHIP", chip.c_str(), 1);
  unsetenv("OSTRAVE_SIM_PLUG");
  unsetenv("OSTRAVE_SIM_FAULTS");

  void* library = dlopen(OSTRAVE_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  Api api{symbol<XB90T4OpenFn>(library, "XB90T4Open"), symbol<XB90T4CloseFn>(library, "XB90T4Close"),
          symbol<XB90T4InitFlashFn>(library, "XB90T4InitFlash"),
          symbol<XB90T4ProgramFn>(library, "XB90T4Program"),
          symbol<XB90T4ReadFn>(library, "XB90T4Read"),
          symbol<XB90T4SetFlashInfoFn>(library, "XB90T4SetFlashInfo"),
          symbol<XB90T4SetWriteTimeFn>(library, "XB90T4SetWriteTime")};

  // First, so that the peak memory it shows is its own.
  bool largeOk = largeChip(api, folder, largeBackend);
  setenv("OSTRAVE_BACKEND", "sim", 1);
  setenv("OSTRAVE_SIM_CHIP", chip.c_str(), 1);

  std::printf("sim back end, 8 MiB chip\n");
  int handle = api.open(0);
  std::vector<unsigned char> image(kChipSize);
  for (std::uint32_t i = 0; i < kChipSize; ++i) image[i] = static_cast<unsigned char>(i * 7 + (i >> 13));
  std::vector<unsigned char> back(kChipSize);
  bool ok = handle > 0 && largeOk;

  auto start = std::chrono::steady_clock::now();
  ok = ok && api.initFlash(handle);
  report("erase", seconds(start));

  start = std::chrono::steady_clock::now();
  for (std::uint32_t done = 0; ok && done < kChipSize;) {
    int written = 0;
    ok = api.program(handle, image.data() + done, kBlock, done, &written) && written > 0;
    done += static_cast<std::uint32_t>(written);
  }
  report("program", seconds(start));

  start = std::chrono::steady_clock::now();
  for (std::uint32_t done = 0; ok && done < kChipSize;) {
    int got = 0;
    ok = api.read(handle, back.data() + done, kBlock, done, &got) && got > 0;
    done += static_cast<std::uint32_t>(got);
  }
  report("read", seconds(start));

  ok = ok && back == image;
  api.close(handle);
  ::unlink(chip.c_str());
  dlclose(library);
  std::printf("%s\n", ok ? "verified" : "FAILED");
  return ok ? 0 : 1;
}
