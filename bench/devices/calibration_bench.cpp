// The timed model against published figures: each tool's read and write,
// replayed on the model from its traffic (peer_traffic.h), beside the time
// its users published, then our own jobs on the same model (our_jobs.h).
// No figure here was measured on hardware: the published ones are other
// people's, the modelled ones the model's.
//
//   calibration_bench [calibrated|ideal]     (default: calibrated)
//
// One line a job:
//
//   peer=NAME op=read|write size_mib=N published_s=X modelled_s=Y
//   peer=ours op=read|write size_mib=N modelled_s=Y
//
// under a line naming the programmer. The published figures: a W25Q32 (4
// MiB) on one machine, from a public comparison table; ch341prog's 8 MiB
// figures from its own README (another machine, years before).
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/devices/our_jobs.h"
#include "bench/devices/peer_traffic.h"
#include "bench/work_folder.h"

namespace {

using brevix::bench::OurJob;
using brevix::sim::Nanos;
using brevix::sim::ProgrammerTiming;
using brevix::sim::SimProfile;

constexpr std::uint32_t kMiB = 1u << 20;
constexpr int kPeerClockKhz = 60'000;  // ch347-nor-prog's clock, for ours too

using Replay = Nanos (*)(const ProgrammerTiming&, std::uint32_t);

struct PeerJob {
  const char* peer;
  const char* op;
  std::uint32_t mib;
  double published;
  Replay replay;
};

constexpr PeerJob kCh341aPeers[] = {
    {"IMSProg", "read", 4, 33.9, brevix::bench::imsprogRead},
    {"IMSProg", "write", 4, 328.5, brevix::bench::imsprogWrite},
    {"SNANDer", "read", 4, 33.0, brevix::bench::snanderRead},
    {"SNANDer", "write", 4, 327.0, brevix::bench::snanderWrite},
    {"ch341prog", "read", 4, 135.3, brevix::bench::ch341progRead},
    {"ch341prog", "write", 4, 359.5, brevix::bench::ch341progWrite},
    {"flashrom", "read", 4, 34.6, brevix::bench::flashromRead},
    {"flashrom", "write", 4, 132.7, brevix::bench::flashromWrite},
    {"ch341prog", "read", 8, 63.0, brevix::bench::ch341progRead},
    {"ch341prog", "write", 8, 86.0, brevix::bench::ch341progWrite},
};

constexpr PeerJob kCh347Peers[] = {
    {"ch347-nor-prog", "read", 4, 1.1, brevix::bench::ch347norprogRead},
    {"ch347-nor-prog", "write", 4, 28.9, brevix::bench::ch347norprogWrite},
};

void peerLines(const PeerJob* jobs, std::size_t n, const ProgrammerTiming& timing) {
  for (std::size_t i = 0; i < n; ++i) {
    const PeerJob& job = jobs[i];
    Nanos modelled = job.replay(timing, job.mib * kMiB);
    std::printf("peer=%s op=%s size_mib=%u published_s=%.1f modelled_s=%.2f\n", job.peer, job.op,
                job.mib, job.published, brevix::sim::seconds(modelled));
  }
}

bool ourLines(const OurJob& job, std::uint32_t mib) {
  std::printf("peer=ours op=read size_mib=%u modelled_s=%.2f\n", mib,
              brevix::sim::seconds(job.read));
  std::printf("peer=ours op=write size_mib=%u modelled_s=%.2f\n", mib,
              brevix::sim::seconds(job.write));
  if (!job.ok) std::printf("FAILED: the %u MiB job did not read back its image\n", mib);
  return job.ok;
}

}  // namespace

int main(int argc, char** argv) {
  SimProfile profile = SimProfile::Calibrated;
  if (argc > 1) {
    auto named = brevix::sim::profileNamed(argv[1]);
    if (!named || argc > 2) {
      std::fprintf(stderr, "usage: %s [calibrated|ideal]\n", argv[0]);
      return 2;
    }
    profile = *named;
  }
  const brevix::bench::WorkFolder work("brevix-calibration");
  if (!work.ok()) return 1;
  const std::string folder = work.path();
  const char* name = brevix::sim::profileName(profile);

  std::printf("programmer=CH341A profile=%s\n", name);
  peerLines(kCh341aPeers, std::size(kCh341aPeers), brevix::sim::ch341aTiming(profile));
  bool ok = ourLines(brevix::bench::ch341aJob(profile, 4 * kMiB, folder), 4);
  ok = ourLines(brevix::bench::ch341aJob(profile, 8 * kMiB, folder), 8) && ok;

  std::printf("programmer=CH347 profile=%s spi_mhz=60\n", name);
  peerLines(kCh347Peers, std::size(kCh347Peers), brevix::sim::ch347Timing(profile));
  ok = ourLines(brevix::bench::ch347Job(profile, 4 * kMiB, kPeerClockKhz, folder), 4) && ok;
  return ok ? 0 : 1;
}
