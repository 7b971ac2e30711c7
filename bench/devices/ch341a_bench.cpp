// The CH341A back end over the timed simulator: an 8 MiB chip (W25Q64JV)
// erased, programmed, verified and read as the program runs it (the
// connect calls, InitFlash, Program and Read in 8192-byte blocks at rising
// addresses), for a random image and for a BIOS-like one (a quarter of it
// 0xFF). Each step's modelled time is printed beside the physical minimum
// from the same parameters: the SPI bytes the job needs at the device's
// clock plus the chip's busy times, with no USB cost at all. Auto's figure
// is the simulator's report line of the whole connection.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/work_folder.h"
#include "devices/chips/chip_table.h"
#include "devices/ostrave/ch341a_link.h"
#include "devices/ostrave/usb_backend.h"
#include "devices/sim/ch341a_usb_sim.h"
#include "devices/sim/model_report.h"
#include "devices/sim/sim_settings.h"

namespace {

using brevix::ostrave::UsbBackend;
using brevix::ostrave::Session;
using brevix::sim::ChipTimes;
using brevix::sim::ModelFigures;
using brevix::sim::Nanos;

constexpr std::uint32_t kChipSize = 8 << 20;
constexpr std::uint32_t kJedecId = 0xEF4017;  // W25Q64JV
constexpr int kBlock = 8192;
constexpr std::uint32_t kPage = 256;
// The profile of OSTRAVE_CH341A_SIM_PROFILE, read once at the start.
const brevix::sim::SimProfile kProfile =
    brevix::sim::usbSimProfile("CH341A", "OSTRAVE_CH341A_SIM_PROFILE");
const brevix::sim::ProgrammerTiming& kTiming = brevix::sim::ch341aTiming(kProfile);

using Bytes = std::vector<unsigned char>;

Bytes randomImage() {
  Bytes image(kChipSize);
  std::mt19937 random(20240601);
  for (auto& b : image) b = static_cast<unsigned char>(random());
  return image;
}

// Code and data with gaps: every fourth 64 KiB run is erased space.
Bytes biosImage() {
  Bytes image = randomImage();
  for (std::uint32_t at = 3 * 65536; at < kChipSize; at += 4 * 65536) {
    std::fill_n(image.begin() + at, 65536, 0xFF);
  }
  return image;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// ---- the least each step can take -----------------------------------------------------

const brevix::chips::ChipTimings& timings() { return *brevix::chips::findChip(kJedecId)->timings; }

Nanos busy(const brevix::chips::BusyTime& t, ChipTimes which) {
  return brevix::sim::busyTime(t, which);
}

// Write enable, chip erase, one status read.
Nanos leastErase(ChipTimes which) {
  return brevix::sim::spiTime(kTiming, 1 + 1 + 2) + busy(timings().chipErase, which);
}

// Each page that is not all 0xFF: write enable, page program with its
// address, one status read, and the page's busy time.
Nanos leastProgram(const Bytes& image, ChipTimes which) {
  Nanos total = 0;
  for (std::uint32_t at = 0; at < image.size(); at += kPage) {
    auto page = image.begin() + at;
    if (std::all_of(page, page + kPage, [](unsigned char b) { return b == 0xFF; })) continue;
    total += brevix::sim::spiTime(kTiming, 1 + 4 + kPage + 2) + busy(timings().pageProgram, which);
  }
  return total;
}

// One read command over the whole chip.
Nanos leastRead() { return brevix::sim::spiTime(kTiming, 4 + kChipSize); }

// ---- the program's calls ----------------------------------------------------------------

struct Rig {
  explicit Rig(const std::string& chip, ChipTimes times) {
    settings.socket.chipPaths = {chip};
    settings.socket.jedecIds = {kJedecId};
    settings.socket.times = times;
    settings.profile = kProfile;
    usb = std::make_unique<brevix::sim::SimCh341aUsb>([this] { return settings; });
    backend = std::make_unique<UsbBackend>(brevix::ostrave::kCh341aProgrammer, *usb);
  }
  ModelFigures now() const { return usb->figures(); }

  brevix::sim::Ch341aSimSettings settings;
  std::unique_ptr<brevix::sim::SimCh341aUsb> usb;
  std::unique_ptr<UsbBackend> backend;
};

// Enum, Open, self-test, SetFlashInfo(5, 0), SetWriteTime(5), GetFlashInfo.
std::unique_ptr<Session> connect(Rig& rig) {
  if (rig.backend->count() < 1) return nullptr;
  std::unique_ptr<Session> session = rig.backend->open(0);
  int family = 0;
  int code = 0;
  bool ok = session && session->selfTest() && session->setFlashInfo(5, 0) &&
            session->setWriteTime(5) && session->getFlashInfo(family, code);
  return ok ? std::move(session) : nullptr;
}

bool burn(Session& session, const Bytes& image) {
  session.setFlashInfo(5, kChipSize);
  session.setWriteTime(500);
  for (std::uint32_t done = 0; done < image.size();) {
    int written = 0;
    if (!session.program(done, image.data() + done, kBlock, written) || written <= 0) return false;
    done += static_cast<std::uint32_t>(written);
  }
  return true;
}

bool readBack(Session& session, Bytes& into) {
  into.assign(kChipSize, 0);
  for (std::uint32_t done = 0; done < kChipSize;) {
    int got = 0;
    if (!session.read(done, into.data() + done, kBlock, got) || got <= 0) return false;
    done += static_cast<std::uint32_t>(got);
  }
  return true;
}

std::string lastLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::string last;
  while (std::getline(in, line)) last = line;
  return last;
}

void row(const char* step, const ModelFigures& f, Nanos least) {
  double s = brevix::sim::seconds(f.elapsed);
  double m = brevix::sim::seconds(least);
  std::printf("  %-8s %9.2f s %9.2f s %7.3f %10llu %11llu %8.2f s\n", step, s, m, m > 0 ? s / m : 0,
              static_cast<unsigned long long>(f.usbTransfers),
              static_cast<unsigned long long>(f.spiBytes), brevix::sim::seconds(f.busy));
}

// Auto in one connection with the step figures between, then a read in a
// connection of its own. False when any byte is wrong.
bool run(const char* title, const Bytes& image, ChipTimes which, const std::string& folder) {
  std::string chip = folder + "/chip.bin";
  std::string report = folder + "/report.txt";
  ::unlink(report.c_str());
  ::setenv("OSTRAVE_CH341A_SIM_REPORT", report.c_str(), 1);
  if (!writeFile(chip, Bytes(kChipSize, 0x00))) return false;
  Rig rig(chip, which);

  std::printf("%s\n  %-8s %11s %11s %7s %10s %11s %10s\n", title, "step", "modelled", "minimum",
              "ratio", "transfers", "SPI bytes", "busy");
  std::unique_ptr<Session> session = connect(rig);
  if (!session) return false;
  ModelFigures start = rig.now();
  bool ok = session->initFlash();
  ModelFigures erased = rig.now();
  ok = ok && burn(*session, image);
  ModelFigures burned = rig.now();
  Bytes back;
  ok = ok && readBack(*session, back) && back == image;
  ModelFigures verified = rig.now();
  session->close();
  session.reset();
  row("erase", erased - start, leastErase(which));
  row("program", burned - erased, leastProgram(image, which));
  row("verify", verified - burned, leastRead());
  auto autoFigures = brevix::sim::parseReportLine(lastLine(report));
  Nanos leastAuto = leastErase(which) + leastProgram(image, which) + leastRead();
  if (autoFigures) row("Auto", *autoFigures, leastAuto);

  session = connect(rig);
  ok = ok && session != nullptr;
  ModelFigures before = rig.now();
  ok = ok && readBack(*session, back) && back == image;
  row("read", rig.now() - before, leastRead());
  if (session) session->close();
  ::unsetenv("OSTRAVE_CH341A_SIM_REPORT");
  ::unlink(report.c_str());
  ::unlink(chip.c_str());
  return ok && autoFigures.has_value();
}

}  // namespace

int main() {
  const brevix::bench::WorkFolder work("brevix-ch341a-bench");
  if (!work.ok()) return 1;
  const std::string folder = work.path();
  std::printf("CH341A, timed model (%s profile): %s, %zu-byte packets, SPI %.1f MHz,\n"
              "%.0f us a round trip, %.0f us frames; 8 MiB W25Q64JV, %d-byte blocks as the\n"
              "program sends them\n\n",
              brevix::sim::profileName(kProfile), kTiming.bus.speed, kTiming.packetSize,
              kTiming.spiHz / 1e6, static_cast<double>(kTiming.bus.roundTrip) / 1e3,
              static_cast<double>(kTiming.bus.frame) / 1e3, kBlock);
  bool ok = run("random image, typical busy times", randomImage(), ChipTimes::Typical, folder);
  ok = run("BIOS-like image (a quarter 0xFF), typical busy times", biosImage(),
           ChipTimes::Typical, folder) && ok;
  ok = run("random image, the chip at its maximum busy times", randomImage(), ChipTimes::Maximum,
           folder) && ok;
  std::printf(
      "\nminimum: the SPI bytes the step needs at the clock plus the chip's busy times, no\n"
      "USB cost; Auto: erase, program and verify in one connection, from the report line.\n"
      "Published for 8 MiB on this device: reads of 63 s to 135 s, writes of about 86 s.\n");
  std::printf("%s\n", ok ? "verified" : "FAILED");
  return ok ? 0 : 1;
}
