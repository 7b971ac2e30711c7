// The CH347 back end over its timed simulator at every SPI clock, beside
// the CH341A's: a 16 MiB chip (W25Q128JV) read, and erased, burned and
// verified (Auto), as the program runs them (the connect calls, InitFlash,
// Program and Read in 8192-byte blocks at rising addresses). Each figure
// is the simulator's report line of its connection, beside its limit:
// read, the SPI bytes of one read command over the chip at the clock;
// Auto, the SPI bytes the job needs (a write enable, the page program and
// one status read a page, the erase, the read) plus the chip's typical
// busy times, with no USB cost at all.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/work_folder.h"
#include "devices/chips/chip_table.h"
#include "devices/ostrave/ch341a_link.h"
#include "devices/ostrave/ch347_clock.h"
#include "devices/ostrave/ch347_link.h"
#include "devices/ostrave/usb_backend.h"
#include "devices/sim/ch341a_usb_sim.h"
#include "devices/sim/ch347_usb_sim.h"
#include "devices/sim/model_report.h"
#include "devices/sim/sim_settings.h"
#include "devices/usb/ch347_protocol.h"

namespace {

using brevix::ostrave::Backend;
using brevix::ostrave::Session;
using brevix::sim::ModelFigures;
using brevix::sim::Nanos;

constexpr std::uint32_t kChipSize = 16 << 20;
constexpr std::uint32_t kJedecId = 0xEF4018;  // W25Q128JV
constexpr int kBlock = 8192;
constexpr std::uint32_t kPage = 256;

using Bytes = std::vector<unsigned char>;

Bytes randomImage() {
  Bytes image(kChipSize);
  std::mt19937 random(20240601);
  for (auto& b : image) b = static_cast<unsigned char>(random());
  return image;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string lastLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::string last;
  while (std::getline(in, line)) last = line;
  return last;
}

// ---- the limits ----------------------------------------------------------------------

const brevix::chips::ChipTimings& timings() { return *brevix::chips::findChip(kJedecId)->timings; }

using brevix::sim::ProgrammerTiming;

Nanos spi(const ProgrammerTiming& t, std::uint64_t bytes) { return brevix::sim::spiTime(t, bytes); }

Nanos leastRead(const ProgrammerTiming& t) { return spi(t, 5 + kChipSize); }

Nanos leastAuto(const ProgrammerTiming& t) {
  using brevix::sim::busyTime;
  using brevix::sim::ChipTimes;
  std::uint64_t pages = kChipSize / kPage;
  Nanos erase = spi(t, 1 + 1 + 2) + busyTime(timings().chipErase, ChipTimes::Typical);
  Nanos program = static_cast<Nanos>(pages) *
                  (spi(t, 1 + 4 + kPage + 2) + busyTime(timings().pageProgram, ChipTimes::Typical));
  return erase + program + leastRead(t);
}

// ---- the program's calls --------------------------------------------------------------

// Enum, Open, self-test, SetFlashInfo(5, 0), SetWriteTime(5), GetFlashInfo.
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

// One connection for the read, one for Auto; each figure from the report
// line its Close appends.
bool measure(Backend& backend, const Bytes& image, const std::string& report, Figures& out) {
  ::unlink(report.c_str());
  std::unique_ptr<Session> session = connect(backend);
  Bytes back;
  bool ok = session && readAll(*session, back);
  if (session) session->close();
  auto read = brevix::sim::parseReportLine(lastLine(report));
  session = connect(backend);
  ok = ok && session && autoJob(*session, image);
  if (session) session->close();
  auto whole = brevix::sim::parseReportLine(lastLine(report));
  if (!read || !whole) return false;
  out = {*read, *whole};
  return ok;
}

void row(const char* who, const ProgrammerTiming& t, const Figures& f) {
  const double hz = t.spiHz;
  double read = brevix::sim::seconds(f.read.elapsed);
  double readLimit = brevix::sim::seconds(leastRead(t));
  double whole = brevix::sim::seconds(f.autoJob.elapsed);
  double wholeLimit = brevix::sim::seconds(leastAuto(t));
  std::printf("  %-7s %7.3f MHz %9.2f s %9.2f s %6.3f %10.2f s %9.2f s %6.3f %9llu\n", who,
              hz / 1e6, read, readLimit, read / readLimit, whole, wholeLimit, whole / wholeLimit,
              static_cast<unsigned long long>(f.autoJob.usbTransfers));
}

}  // namespace

int main() {
  const brevix::bench::WorkFolder work("brevix-ch347-bench");
  if (!work.ok()) return 1;
  const std::string folder = work.path();
  std::string chip = std::string(folder) + "/chip.bin";
  std::string report = std::string(folder) + "/report.txt";
  Bytes image = randomImage();
  bool ok = writeFile(chip, Bytes(kChipSize, 0x00));
  ::setenv("OSTRAVE_CH347_SIM_REPORT", report.c_str(), 1);
  ::setenv("OSTRAVE_CH341A_SIM_REPORT", report.c_str(), 1);

  const brevix::sim::SimProfile profile =
      brevix::sim::usbSimProfile("CH347", "OSTRAVE_CH347_SIM_PROFILE");
  const ProgrammerTiming& timing = brevix::sim::ch347Timing(profile);
  std::printf("CH347, timed model (%s profile): %s, %zu-byte packets, %.0f us a round trip,\n"
              "%.0f us a frame; 16 MiB W25Q128JV, random image, typical busy times, %d-byte blocks\n\n",
              brevix::sim::profileName(profile), timing.bus.speed, timing.packetSize,
              static_cast<double>(timing.bus.roundTrip) / 1e3,
              static_cast<double>(timing.packetTime) / 1e3, kBlock);
  std::printf("  %-7s %11s %11s %11s %6s %12s %11s %6s %9s\n", "device", "SPI clock", "read",
              "limit", "ratio", "Auto", "limit", "ratio", "transfers");
  for (const auto& clock : brevix::ostrave::kCh347Clocks) {
    ::setenv("OSTRAVE_CH347_CLOCK", clock.mhzText, 1);
    brevix::sim::Ch347SimSettings settings;
    settings.profile = profile;
    settings.socket.chipPaths = {chip};
    settings.socket.jedecIds = {kJedecId};
    brevix::sim::SimCh347Usb usb([&] { return settings; });
    brevix::ostrave::UsbBackend backend(brevix::ostrave::kCh347Programmer, usb);
    Figures figures;
    bool done = writeFile(chip, Bytes(kChipSize, 0x00)) && measure(backend, image, report, figures);
    ProgrammerTiming at = timing;
    at.spiHz = brevix::usb::ch347::clockHz(clock.divisor);
    if (done) row("CH347", at, figures);
    ok = ok && done;
  }
  {
    brevix::sim::Ch341aSimSettings settings;
    settings.profile = profile;
    settings.socket.chipPaths = {chip};
    settings.socket.jedecIds = {kJedecId};
    brevix::sim::SimCh341aUsb usb([&] { return settings; });
    brevix::ostrave::UsbBackend backend(brevix::ostrave::kCh341aProgrammer, usb);
    Figures figures;
    bool done = writeFile(chip, Bytes(kChipSize, 0x00)) && measure(backend, image, report, figures);
    if (done) row("CH341A", brevix::sim::ch341aTiming(profile), figures);
    ok = ok && done;
  }
  ::unsetenv("OSTRAVE_CH347_CLOCK");
  ::unsetenv("OSTRAVE_CH347_SIM_REPORT");
  ::unsetenv("OSTRAVE_CH341A_SIM_REPORT");
  ::unlink(report.c_str());
  ::unlink(chip.c_str());
  std::printf(
      "\nGoals at 30 MHz: read within 1.2x, Auto within 1.15x of its limit.\n"
      "Published: a 4 MiB chip read in about 2 s on a CH347, about 34 s on a CH341A.\n");
  std::printf("%s\n", ok ? "verified" : "FAILED");
  return ok ? 0 : 1;
}
