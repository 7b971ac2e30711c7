// Erase, program and verify an 8 MiB chip through the CH341A back end over
// the simulated device, in the program's 8192-byte blocks, and count the
// USB traffic of each step against the least the device's packets allow:
// every packet carries at most 31 SPI bytes, so D data bytes need at
// least ceil(D / 31) OUT packets and as many IN transfers.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "devices/ostrave/ch341a_backend.h"
#include "devices/sim/ch341a_protocol.h"
#include "devices/sim/ch341a_usb_sim.h"

namespace {

using brevix::ostrave::Ch341aBackend;
using brevix::ostrave::Session;
using brevix::sim::UsbTraffic;

constexpr std::uint32_t kChipSize = 8 << 20;
constexpr int kBlock = 8192;
// The device's fixed SPI clock, and a full-speed round trip, for an
// estimate of the time on real hardware.
constexpr double kSpiHz = 1.5e6;
constexpr double kRoundTripSeconds = 0.001;

bool makeChip(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::vector<unsigned char> zeros(1 << 20, 0x00);
  bool ok = true;
  for (std::uint32_t at = 0; at < kChipSize && ok; at += zeros.size()) {
    ok = std::fwrite(zeros.data(), 1, zeros.size(), file) == zeros.size();
  }
  return std::fclose(file) == 0 && ok;
}

double ratio(double actual, double least) { return least > 0 ? actual / least : 0; }

void report(const char* step, const UsbTraffic& t, std::uint64_t dataBytes, double seconds) {
  const double packet = brevix::sim::ch341a::kStreamBytesPerPacket;
  double least = static_cast<double>((dataBytes + 30) / 31);
  double spiSeconds = static_cast<double>(t.inBytes) * 8 / kSpiHz;
  std::printf("%-8s %7llu %8llu %8llu %8.1f %8.1f %8llu %6.2f %6.2f %6.2f %8.1f %7.3f\n", step,
              static_cast<unsigned long long>(t.roundTrips),
              static_cast<unsigned long long>(t.outTransfers),
              static_cast<unsigned long long>(t.outPackets),
              ratio(static_cast<double>(t.outBytes), static_cast<double>(t.outTransfers)),
              ratio(static_cast<double>(t.outBytes), static_cast<double>(t.outPackets)),
              static_cast<unsigned long long>(t.inTransfers),
              ratio(static_cast<double>(t.inBytes), static_cast<double>(t.inTransfers)) / packet,
              ratio(static_cast<double>(t.outPackets), least),
              ratio(static_cast<double>(t.inTransfers), least),
              spiSeconds + static_cast<double>(t.roundTrips) * kRoundTripSeconds, seconds);
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  char folder[] = "/tmp/brevix-ch341a-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  std::string chip = std::string(folder) + "/chip.bin";
  if (!makeChip(chip)) return 1;

  brevix::sim::Ch341aSimSettings settings;
  settings.socket.chipPaths = {chip};
  auto usb = std::make_unique<brevix::sim::SimCh341aUsb>([&] { return settings; });
  auto backend = std::make_unique<Ch341aBackend>(*usb);
  std::unique_ptr<Session> session = backend->open(0);
  bool ok = session && session->selfTest() && session->setFlashInfo(5, 0);

  std::vector<unsigned char> image(kChipSize);
  for (std::uint32_t i = 0; i < kChipSize; ++i) {
    image[i] = static_cast<unsigned char>(i * 7 + (i >> 13));
  }
  std::vector<unsigned char> back(kChipSize);

  std::printf("CH341A over the simulated device, 8 MiB chip, %d-byte blocks\n", kBlock);
  std::printf("%-8s %7s %8s %8s %8s %8s %8s %6s %6s %6s %8s %7s\n", "step", "trips", "out-xfer",
              "out-pkt", "B/xfer", "B/pkt", "in-xfer", "in-use", "pkt/mn", "in/mn", "est.dev",
              "sim s");

  usb->resetTraffic();
  auto start = std::chrono::steady_clock::now();
  ok = ok && session->initFlash();
  report("erase", usb->traffic(), kChipSize, since(start));  // includes the blank check

  usb->resetTraffic();
  start = std::chrono::steady_clock::now();
  for (std::uint32_t done = 0; ok && done < kChipSize;) {
    int written = 0;
    ok = session->program(done, image.data() + done, kBlock, written) && written > 0;
    done += static_cast<std::uint32_t>(written);
  }
  report("program", usb->traffic(), kChipSize, since(start));  // includes the read-back

  usb->resetTraffic();
  start = std::chrono::steady_clock::now();
  for (std::uint32_t done = 0; ok && done < kChipSize;) {
    int got = 0;
    ok = session->read(done, back.data() + done, kBlock, got) && got > 0;
    done += static_cast<std::uint32_t>(got);
  }
  report("verify", usb->traffic(), kChipSize, since(start));

  ok = ok && back == image;
  session.reset();
  backend.reset();
  usb.reset();
  ::unlink(chip.c_str());
  ::rmdir(folder);
  std::printf("trips: round trips; B/xfer, B/pkt: OUT bytes per transfer and per packet (at most "
              "32);\nin-use: share of the 31 bytes an IN transfer can bring; pkt/mn, in/mn: OUT "
              "packets and IN\ntransfers over the least for the data, ceil(bytes / 31); est.dev: "
              "SPI bytes at 1.5 MHz plus\n1 ms a round trip, the least the real device could "
              "take; sim s: time here.\n");
  std::printf("%s\n", ok ? "verified" : "FAILED");
  return ok ? 0 : 1;
}
