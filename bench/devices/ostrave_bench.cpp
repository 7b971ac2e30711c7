// Erase, burn and read back an 8 MiB simulated chip through libostrave.so,
// in the program's 8192-byte blocks, and print the rates.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devices/ostrave/ostrave.h"

namespace {

constexpr std::uint32_t kChipSize = 8 << 20;
constexpr int kBlock = OSTRAVE_MAX_TRANSFER;

struct Api {
  XB90T4OpenFn open;
  XB90T4CloseFn close;
  XB90T4InitFlashFn initFlash;
  XB90T4ProgramFn program;
  XB90T4ReadFn read;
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

bool makeChip(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::vector<unsigned char> zeros(1 << 20, 0x00);
  bool ok = true;
  for (std::uint32_t at = 0; at < kChipSize && ok; at += zeros.size()) {
    ok = ::write(fd, zeros.data(), zeros.size()) == static_cast<ssize_t>(zeros.size());
  }
  ::close(fd);
  return ok;
}

}  // namespace

int main() {
  char folder[] = "/tmp/brevix-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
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
          symbol<XB90T4ReadFn>(library, "XB90T4Read")};

  int handle = api.open(0);
  std::vector<unsigned char> image(kChipSize);
  for (std::uint32_t i = 0; i < kChipSize; ++i) image[i] = static_cast<unsigned char>(i * 7 + (i >> 13));
  std::vector<unsigned char> back(kChipSize);
  bool ok = handle > 0;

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
  dlclose(library);
  ::unlink(chip.c_str());
  ::rmdir(folder);
  std::printf("%s\n", ok ? "verified" : "FAILED");
  return ok ? 0 : 1;
}
