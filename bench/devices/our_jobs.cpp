#include "bench/devices/our_jobs.h"

#include <unistd.h>

#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "devices/ostrave/ch341a_link.h"
#include "devices/ostrave/ch347_link.h"
#include "devices/ostrave/usb_backend.h"
#include "devices/sim/ch341a_usb_sim.h"
#include "devices/sim/ch347_usb_sim.h"

namespace brevix::bench {
namespace {

using ostrave::Backend;
using ostrave::Session;
using Bytes = std::vector<std::uint8_t>;

constexpr int kBlock = 8192;

Bytes randomImage(std::uint32_t size) {
  Bytes image(size);
  std::mt19937 random(20240601);
  for (auto& b : image) b = static_cast<std::uint8_t>(random());
  return image;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::uint32_t winbondOfSize(std::uint32_t size) {
  return size >= (8u << 20) ? 0xEF4017 : 0xEF4016;  // W25Q64JV, W25Q32JV
}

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

// The modelled time of each job, read from the board's figures around it.
template <typename Usb>
OurJob run(Usb& usb, Backend& backend, const Bytes& image, int khz) {
  OurJob job;
  auto size = static_cast<std::uint32_t>(image.size());
  std::unique_ptr<Session> session = connect(backend);
  int set = 0;
  bool ok = session != nullptr && (khz <= 0 || session->setSpiClock(khz, set)) &&
            session->setFlashInfo(5, static_cast<int>(size)) && session->setWriteTime(500) &&
            session->initFlash();
  sim::Nanos before = usb.figures().elapsed;
  for (std::uint32_t at = 0; ok && at < size; at += kBlock) {
    int written = 0;
    ok = session->program(at, image.data() + at, kBlock, written) && written == kBlock;
  }
  job.write = usb.figures().elapsed - before;
  if (session) session->close();

  session = connect(backend);
  ok = ok && session != nullptr && (khz <= 0 || session->setSpiClock(khz, set));
  Bytes back(size);
  before = usb.figures().elapsed;
  for (std::uint32_t at = 0; ok && at < size; at += kBlock) {
    int got = 0;
    ok = session->read(at, back.data() + at, kBlock, got) && got == kBlock;
  }
  job.read = usb.figures().elapsed - before;
  if (session) session->close();
  job.ok = ok && back == image;
  return job;
}

template <typename Settings>
Settings socketOf(const std::string& chip, std::uint32_t size, sim::SimProfile profile) {
  Settings settings;
  settings.profile = profile;
  settings.socket.chipPaths = {chip};
  settings.socket.jedecIds = {winbondOfSize(size)};
  return settings;
}

}  // namespace

OurJob ch341aJob(sim::SimProfile profile, std::uint32_t size, const std::string& folder) {
  const std::string chip = folder + "/ch341a-chip.bin";
  OurJob job;
  if (!writeFile(chip, Bytes(size, 0x00))) return job;
  auto settings = socketOf<sim::Ch341aSimSettings>(chip, size, profile);
  sim::SimCh341aUsb usb([&] { return settings; });
  ostrave::UsbBackend backend(ostrave::kCh341aProgrammer, usb);
  job = run(usb, backend, randomImage(size), 0);
  ::unlink(chip.c_str());
  return job;
}

OurJob ch347Job(sim::SimProfile profile, std::uint32_t size, int khz, const std::string& folder) {
  const std::string chip = folder + "/ch347-chip.bin";
  OurJob job;
  if (!writeFile(chip, Bytes(size, 0x00))) return job;
  auto settings = socketOf<sim::Ch347SimSettings>(chip, size, profile);
  sim::SimCh347Usb usb([&] { return settings; });
  ostrave::UsbBackend backend(ostrave::kCh347Programmer, usb);
  job = run(usb, backend, randomImage(size), khz);
  ::unlink(chip.c_str());
  return job;
}

}  // namespace brevix::bench
