#include "devices/sim/model_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace brevix::sim {
namespace {

constexpr const char* kFormat =
    "modelled_seconds=%.6f usb_transfers=%llu spi_bytes=%llu busy_seconds=%.6f";

Nanos fromSeconds(double s) { return static_cast<Nanos>(std::llround(s * kNanosPerSecond)); }

}  // namespace

std::string reportLine(const ModelFigures& figures) {
  char line[160];
  std::snprintf(line, sizeof line, kFormat, seconds(figures.elapsed),
                static_cast<unsigned long long>(figures.usbTransfers),
                static_cast<unsigned long long>(figures.spiBytes), seconds(figures.busy));
  return line;
}

std::optional<ModelFigures> parseReportLine(const std::string& line) {
  double elapsed = 0;
  double busy = 0;
  unsigned long long transfers = 0;
  unsigned long long bytes = 0;
  int used = 0;
  if (std::sscanf(line.c_str(),
                  "modelled_seconds=%lf usb_transfers=%llu spi_bytes=%llu busy_seconds=%lf%n",
                  &elapsed, &transfers, &bytes, &busy, &used) != 4) {
    return std::nullopt;
  }
  std::string rest = line.substr(static_cast<std::size_t>(used));
  if (!rest.empty() && rest != "\n") return std::nullopt;
  return ModelFigures{fromSeconds(elapsed), transfers, bytes, fromSeconds(busy)};
}

bool appendReport(const std::string& path, const ModelFigures& figures, std::string* error) {
  auto failed = [&](const char* what) {
    if (error != nullptr) *error = path + ": " + what;
    return false;
  };
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return failed(std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISCHR(info.st_mode))) {
    ::close(fd);
    return failed("not a regular file");
  }
  std::string line = reportLine(figures) + "\n";
  ssize_t written = ::write(fd, line.data(), line.size());
  int saved = errno;
  bool closed = ::close(fd) == 0;
  if (written != static_cast<ssize_t>(line.size())) {
    return failed(written < 0 ? std::strerror(saved) : "the line was cut short");
  }
  return closed ? true : failed(std::strerror(errno));
}

}  // namespace brevix::sim
