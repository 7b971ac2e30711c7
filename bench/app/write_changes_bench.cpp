// The write that touches only what changed, on the timed model of a CH341A
// with an 8 MiB W25Q64JV (OSTRAVE_BACKEND=ch341a over the simulated bus;
// the calibrated profile unless OSTRAVE_CH341A_SIM_PROFILE says ideal): the
// chip commands of the program, as qarm_flash and the window run them,
// each job one connection, its modelled time the simulator's report line
// at Close. Beside a read of the chip, with the two goals: the image the
// chip holds already at most 1.1 reads, one changed 64 KiB block at most
// 1.15 reads plus 2 s. No figure is measured on hardware.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/chip/chip_host.h"
#include "app/chip/chip_ops.h"
#include "bench/work_folder.h"
#include "devices/ostrave/ostrave.h"
#include "devices/sim/model_report.h"
#include "platform/dynlib.h"

namespace {

namespace fs = std::filesystem;
using brevix::app::ChipCommand;
using brevix::app::ChipOutcome;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kChipSize = 8u << 20;
constexpr std::uint32_t k64K = 65536;
constexpr std::uint32_t k4K = 4096;

Bytes Random(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::uint8_t& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return bytes;
}

void Invert(Bytes& bytes, std::size_t from, std::size_t length) {
  for (std::size_t i = from; i < from + length; ++i) bytes[i] = static_cast<std::uint8_t>(~bytes[i]);
}

class MemoryImage final : public brevix::app::ChipImageLink {
 public:
  explicit MemoryImage(const Bytes& bytes, std::string readPath = "") : m_bytes(bytes), m_path(std::move(readPath)) {}
  bool ImageOpen() override { return true; }
  std::uint64_t WorkingLength() override { return m_bytes.size(); }
  std::size_t ReadWorking(std::uint64_t offset, void* buffer, std::size_t length) override {
    if (offset >= m_bytes.size()) return 0;
    const std::size_t n = std::min<std::size_t>(length, m_bytes.size() - offset);
    std::memcpy(buffer, m_bytes.data() + offset, n);
    return n;
  }
  std::string ChipImagePath() override { return m_path; }
  void ReleaseChipImage() override {}
  bool OpenChipImage() override { return true; }
  bool EditModeOn() override { return false; }
  void LeaveEditMode() override {}

 private:
  const Bytes& m_bytes;
  std::string m_path;
};

class Bench {
 public:
  explicit Bench(fs::path dir) : m_dir(std::move(dir)) {}

  bool Open() {
    ::setenv("OSTRAVE_BACKEND", "ch341a", 1);
    ::setenv("OSTRAVE_CH341A_SIM_CHIP", Path("chip.bin").c_str(), 1);
    ::setenv("OSTRAVE_CH341A_SIM_REPORT", Path("report.txt").c_str(), 1);
    ::setenv("OSTRAVE_SIM_JEDEC", "EF4017", 1);  // W25Q64JV
    for (const char* name : {"OSTRAVE_SIM_PLUG", "OSTRAVE_SIM_FAULTS", "OSTRAVE_SIM_STATUS", "OSTRAVE_CH341A_SIM_TIMES"}) {
      ::unsetenv(name);
    }
    m_library = brevix::platform::loadLibrary(OSTRAVE_LIBRARY_FILE);
    if (m_library == nullptr) return false;
    const brevix::platform::LibraryHandle library = m_library;
    return m_link.Bind([library](const char* name) { return brevix::platform::findSymbol(library, name); }).empty();
  }
  ~Bench() {
    m_link.Unbind();
    if (m_library != nullptr) brevix::platform::freeLibrary(m_library);
  }

  std::string Path(const std::string& name) const { return (m_dir / name).string(); }

  void WriteChip(const Bytes& bytes) const {
    std::ofstream(Path("chip.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Bytes Chip() const {
    std::ifstream in(Path("chip.bin"), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The modelled seconds of one command on its own connection, or nothing
  // when it failed or the simulator did not report it.
  std::optional<double> Run(ChipCommand command, const Bytes& image, ChipOutcome* outcome = nullptr) {
    fs::remove(Path("report.txt"));
    MemoryImage link(image, Path("read.bin"));
    brevix::app::SilentChipHost host;
    brevix::app::ChipCommands commands(m_link, host, link);
    const bool done = commands.Run(command);
    if (outcome != nullptr) *outcome = commands.Outcome();
    std::ifstream report(Path("report.txt"));
    std::string line, last;
    while (std::getline(report, line)) last = line;
    const std::optional<brevix::sim::ModelFigures> figures = brevix::sim::parseReportLine(last);
    if (!done || !figures) return std::nullopt;
    return static_cast<double>(figures->elapsed) / 1e9;
  }

 private:
  fs::path m_dir;
  brevix::platform::LibraryHandle m_library = nullptr;
  brevix::app::ChipLink m_link{0, 0};
};

struct Job {
  const char* name;
  Bytes image;
};

// `limit`: the goal in seconds; 0 for none.
bool Report(const char* name, std::optional<double> seconds, double read, const ChipOutcome& outcome, double limit) {
  if (!seconds) {
    std::printf("%-44s failed\n", name);
    return false;
  }
  std::printf("%-44s %8.2f s  %5.2f reads", name, *seconds, *seconds / read);
  if (outcome.command == ChipCommand::Write) {
    const auto& f = outcome.write;
    std::printf("  erased %5llu KiB in %4u, burned %5llu KiB", static_cast<unsigned long long>(f.erased / 1024),
                f.erases, static_cast<unsigned long long>(f.programmed / 1024));
  }
  if (limit > 0) std::printf("  goal <= %.2f s: %s", limit, *seconds <= limit ? "met" : "MISSED");
  std::printf("\n");
  return limit <= 0 || *seconds <= limit;
}

}  // namespace

int main() {
  const brevix::bench::WorkFolder work("brevix-write-changes-bench");
  if (!work.ok()) return 1;
  int status = 0;
  {
    Bench bench(work.path());
    if (!bench.Open()) {
      std::fprintf(stderr, "%s cannot be used: %s\n", OSTRAVE_LIBRARY_FILE, brevix::platform::lastLibraryError().c_str());
      return 1;
    }
    const char* profile = std::getenv("OSTRAVE_CH341A_SIM_PROFILE");
    std::printf("CH341A (%s profile, modelled), 8 MiB W25Q64JV at its typical busy times\n",
                profile != nullptr && *profile != '\0' ? profile : "calibrated");

    const Bytes image = Random(kChipSize, 1);
    bench.WriteChip(image);
    ChipOutcome outcome;
    const std::optional<double> read = bench.Run(ChipCommand::Read, image, &outcome);
    if (!read) {
      std::printf("the read failed\n");
      return 1;
    }
    std::printf("%-44s %8.2f s\n", "read", *read);

    Bytes changes = image;
    Invert(changes, 37 * k64K, k64K);
    Bytes scattered = changes;
    for (std::uint32_t i = 0; i < 16; ++i) Invert(scattered, (i * 8 + 3) * k64K + 5 * k4K, k4K);
    Bytes cleared = scattered;
    // A set bit cleared in 64 pages, each its own: programmed, never erased.
    for (std::uint32_t i = 0; i < 64; ++i) {
      std::size_t at = i * 131072 + 17;
      while (cleared[at] == 0) ++at;
      cleared[at] = static_cast<std::uint8_t>(cleared[at] & (cleared[at] - 1));
    }
    std::vector<Job> jobs;
    jobs.push_back({"write, the image the chip holds", image});
    jobs.push_back({"write, one 64 KiB block changed", changes});
    jobs.push_back({"write, 16 scattered 4 KiB sectors changed", scattered});
    jobs.push_back({"write, a bit cleared in 64 pages", cleared});
    jobs.push_back({"write, a new image (all of it differs)", Random(kChipSize, 2)});
    const double goals[] = {1.1 * *read, 1.15 * *read + 2.0};
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      const std::optional<double> seconds = bench.Run(ChipCommand::Write, jobs[i].image, &outcome);
      if (!Report(jobs[i].name, seconds, *read, outcome, i < 2 ? goals[i] : 0)) status = 1;
      if (bench.Chip() != jobs[i].image) {
        std::printf("  the chip does not hold the image afterwards\n");
        status = 1;
      }
    }
    const std::optional<double> full = bench.Run(ChipCommand::Auto, image, &outcome);
    if (!Report("Auto (chip erase, burn, verify), for scale", full, *read, outcome, 0)) status = 1;
  }
  return status;
}
