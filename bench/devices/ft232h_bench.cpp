// The FT232H back end over its timed simulator at every SPI clock, on both
// profiles: an 8 MiB chip (W25Q64JV) read, and erased, burned and verified
// (Auto), as the program runs them (the connect calls, InitFlash, Program
// and Read in 8192-byte blocks at rising addresses). Each figure is the
// simulator's report line of its connection, beside its limit: read, the
// SPI bytes of one read command over the chip at the clock; Auto, the SPI
// bytes the job needs (a write enable, the page program and one status
// read a page, the erase, the read) plus the chip's typical busy times,
// with no USB cost at all.
//
// Then the installed program's own job: qarm_flash write of a random
// 8 MiB image onto a blank W25Q64JV at 30 MHz on the calibrated profile,
// and, for the part of it that is the chip's, burn and verify alone; each
// figure the sum of the report lines of that run's connections.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "devices/chips/chip_table.h"
#include "devices/ostrave/ft232h_link.h"
#include "devices/ostrave/usb_backend.h"
#include "devices/sim/ft232h_usb_sim.h"
#include "devices/sim/model_report.h"
#include "devices/usb/ft232h_protocol.h"

namespace {

using brevix::ostrave::Backend;
using brevix::ostrave::Session;
using brevix::sim::ModelFigures;
using brevix::sim::Nanos;
using brevix::sim::ProgrammerTiming;
using brevix::sim::SimProfile;

constexpr std::uint32_t kChipSize = 8 << 20;
constexpr std::uint32_t kJedecId = 0xEF4017;  // W25Q64JV
constexpr int kBlock = 8192;
constexpr std::uint32_t kPage = 256;
// What a differential write may take at most (the goal: a
// published flashrom time with an FT2232H board).
constexpr double kWriteGoal = 21.0;
constexpr double kAutoGoal = 1.15;

using Bytes = std::vector<unsigned char>;

Bytes randomImage() {
  Bytes image(kChipSize);
  std::mt19937 random(20240601);
  for (auto& b : image) b = static_cast<unsigned char>(random());
  return image;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::vector<ModelFigures> reportLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<ModelFigures> lines;
  for (std::string line; std::getline(in, line);) {
    if (auto figures = brevix::sim::parseReportLine(line)) lines.push_back(*figures);
  }
  return lines;
}

// ---- the limits ----------------------------------------------------------------------

const brevix::chips::ChipTimings& timings() { return *brevix::chips::findChip(kJedecId)->timings; }

Nanos spi(const ProgrammerTiming& t, std::uint64_t bytes) { return brevix::sim::spiTime(t, bytes); }

Nanos leastRead(const ProgrammerTiming& t) { return spi(t, 5 + kChipSize); }

Nanos leastBurn(const ProgrammerTiming& t) {
  using brevix::sim::busyTime;
  using brevix::sim::ChipTimes;
  std::uint64_t pages = kChipSize / kPage;
  return static_cast<Nanos>(pages) *
         (spi(t, 1 + 4 + kPage + 2) + busyTime(timings().pageProgram, ChipTimes::Typical));
}

Nanos leastAuto(const ProgrammerTiming& t) {
  using brevix::sim::busyTime;
  using brevix::sim::ChipTimes;
  Nanos erase = spi(t, 1 + 1 + 2) + busyTime(timings().chipErase, ChipTimes::Typical);
  return erase + leastBurn(t) + leastRead(t);
}

// ---- the program's calls --------------------------------------------------------------

std::unique_ptr<Session> connect(Backend& backend) {
  if (backend.count() < 1) return nullptr;
  std::unique_ptr<Session> session = backend.open(0);
  int family = 0;
  int code = 0;
  bool ok = session && session->selfTest() && session->setFlashInfo(5, 0) &&
            session->setWriteTime(5) && session->getFlashInfo(family, code);
  return ok ? std::move(session) : nullptr;
}

bool readAll(Session& session, Bytes& into) {
  into.assign(kChipSize, 0);
  for (std::uint32_t done = 0; done < kChipSize; done += kBlock) {
    int got = 0;
    if (!session.read(done, into.data() + done, kBlock, got) || got != kBlock) return false;
  }
  return true;
}

bool autoJob(Session& session, const Bytes& image) {
  if (!session.setFlashInfo(5, kChipSize) || !session.setWriteTime(500) || !session.initFlash()) {
    return false;
  }
  for (std::uint32_t done = 0; done < kChipSize; done += kBlock) {
    int written = 0;
    if (!session.program(done, image.data() + done, kBlock, written) || written != kBlock) {
      return false;
    }
  }
  Bytes back;
  return readAll(session, back) && back == image;
}

struct Figures {
  ModelFigures read;
  ModelFigures autoJob;
};

bool measure(Backend& backend, const Bytes& image, const std::string& report, Figures& out) {
  ::unlink(report.c_str());
  std::unique_ptr<Session> session = connect(backend);
  Bytes back;
  bool ok = session && readAll(*session, back);
  if (session) session->close();
  session = connect(backend);
  ok = ok && session && autoJob(*session, image);
  if (session) session->close();
  std::vector<ModelFigures> lines = reportLines(report);
  if (lines.size() != 2) return false;
  out = {lines[0], lines[1]};
  return ok;
}

// The table of one profile; the ratio of Auto at 30 MHz.
double table(SimProfile profile, const std::string& chip, const std::string& report,
             const Bytes& image, bool& ok) {
  const ProgrammerTiming& timing = brevix::sim::ft232hTiming(profile);
  std::printf("FT232H, timed model (%s profile): %s, %zu-byte packets, %.0f us a round trip,\n"
              "buffers of %zu packets each way; 8 MiB W25Q64JV, random image, typical busy times\n\n",
              brevix::sim::profileName(profile), timing.bus.speed, timing.packetSize,
              static_cast<double>(timing.bus.roundTrip) / 1e3, timing.outBuffers);
  std::printf("  %9s %10s %10s %6s %10s %10s %6s %9s\n", "SPI clock", "read", "limit", "ratio", "Auto",
              "limit", "ratio", "transfers");
  double at30 = 0;
  for (const auto& clock : brevix::ostrave::kFt232hClocks) {
    ::setenv("OSTRAVE_FT232H_CLOCK", clock.mhzText, 1);
    brevix::sim::Ft232hSimSettings settings;
    settings.profile = profile;
    settings.socket.chipPaths = {chip};
    settings.socket.jedecIds = {kJedecId};
    brevix::sim::SimFt232hUsb usb([&] { return settings; });
    brevix::ostrave::UsbBackend backend(brevix::ostrave::kFt232hProgrammer, usb);
    Figures f;
    bool done = writeFile(chip, Bytes(kChipSize, 0x00)) && measure(backend, image, report, f);
    ok = ok && done;
    if (!done) continue;
    ProgrammerTiming t = timing;
    t.spiHz = brevix::usb::ft232h::clockHz(clock.divisor);
    double read = brevix::sim::seconds(f.read.elapsed);
    double readLimit = brevix::sim::seconds(leastRead(t));
    double whole = brevix::sim::seconds(f.autoJob.elapsed);
    double wholeLimit = brevix::sim::seconds(leastAuto(t));
    std::printf("  %5s MHz %8.2f s %8.2f s %6.3f %8.2f s %8.2f s %6.3f %9llu\n", clock.mhzText, read,
                readLimit, read / readLimit, whole, wholeLimit, whole / wholeLimit,
                static_cast<unsigned long long>(f.autoJob.usbTransfers));
    if (clock.khz == 30000) at30 = whole / wholeLimit;
  }
  ::unsetenv("OSTRAVE_FT232H_CLOCK");
  std::printf("\n");
  return at30;
}

#ifdef QARM_FLASH
// One qarm_flash command on the simulated adapter; the modelled seconds of
// all its connections, or a negative figure when it failed.
double qarmFlash(const std::string& command, const std::string& file, const std::string& report) {
  ::unlink(report.c_str());
  std::string line = std::string(QARM_FLASH) + " --backend ft232h --clock 30 -q " + command + " '" +
                     file + "' >/dev/null";
  if (std::system(line.c_str()) != 0) return -1;
  double seconds = 0;
  for (const ModelFigures& f : reportLines(report)) seconds += brevix::sim::seconds(f.elapsed);
  return seconds;
}
#endif

}  // namespace

int main() {
  char folder[] = "/tmp/brevix-ft232h-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  const std::string chip = std::string(folder) + "/chip.bin";
  const std::string report = std::string(folder) + "/report.txt";
  const std::string imageFile = std::string(folder) + "/image.bin";
  Bytes image = randomImage();
  bool ok = writeFile(imageFile, image);
  ::setenv("OSTRAVE_FT232H_SIM_REPORT", report.c_str(), 1);

  double ideal = table(SimProfile::Ideal, chip, report, image, ok);
  table(SimProfile::Calibrated, chip, report, image, ok);
  std::printf("Goal: Auto at 30 MHz on the ideal profile within %.2fx of its limit: %.3f, %s\n\n",
              kAutoGoal, ideal, ideal > 0 && ideal <= kAutoGoal ? "met" : "NOT met");

#ifdef QARM_FLASH
  ::setenv("OSTRAVE_FT232H_SIM_CHIP", chip.c_str(), 1);
  ::setenv("OSTRAVE_FT232H_SIM_PROFILE", "calibrated", 1);
  ::setenv("OSTRAVE_SIM_JEDEC", "EF4017", 1);
  ::unsetenv("OSTRAVE_FT232H_CLOCK");
  const ProgrammerTiming& t = brevix::sim::ft232hTiming(SimProfile::Calibrated);
  std::printf("qarm_flash at 30 MHz, calibrated profile, random 8 MiB image onto a blank W25Q64JV\n"
              "(modelled seconds of all the run's connections; limits as above):\n");
  ok = ok && writeFile(chip, Bytes(kChipSize, 0xFF));
  double write = qarmFlash("write", imageFile, report);
  bool same = write >= 0 && Bytes(image) == [&] {
    std::ifstream in(chip, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }();
  std::printf("  write         %8.2f s   (the burn and read limit %.2f s, erase-burn-verify %.2f s)\n",
              write, brevix::sim::seconds(leastBurn(t) + leastRead(t)), brevix::sim::seconds(leastAuto(t)));
  ok = ok && writeFile(chip, Bytes(kChipSize, 0xFF));
  double burn = qarmFlash("burn", imageFile, report);
  double verify = qarmFlash("verify", imageFile, report);
  std::printf("  burn, verify  %8.2f s + %.2f s = %.2f s\n", burn, verify, burn + verify);
  std::printf("Goal: write within %.0f s: %s\n", kWriteGoal,
              write >= 0 && write <= kWriteGoal ? "met" : "NOT met (see the burn and verify alone)");
  ok = ok && same && burn >= 0 && verify >= 0;
  ::unsetenv("OSTRAVE_FT232H_SIM_CHIP");
  ::unsetenv("OSTRAVE_FT232H_SIM_PROFILE");
  ::unsetenv("OSTRAVE_SIM_JEDEC");
#endif
  ::unsetenv("OSTRAVE_FT232H_SIM_REPORT");
  ::unlink(report.c_str());
  ::unlink(chip.c_str());
  ::unlink(imageFile.c_str());
  ::rmdir(folder);
  std::printf("%s\n", ok ? "verified" : "FAILED");
  return ok ? 0 : 1;
}
