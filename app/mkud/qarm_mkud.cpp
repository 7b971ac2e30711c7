// qarm_mkud SERIAL [FILE]: writes a product data file carrying SERIAL, to
// FILE or else to QARMTam.ud in the current folder.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/startup/product_data.h"

namespace {

constexpr int kExitUsage = 2;

int Usage() {
  std::fprintf(stderr,
               "usage: qarm_mkud SERIAL [FILE]   (SERIAL: 1 to %zu printable characters, no blank, no '*')\n",
               brevix::app::kMaxSerialLength);
  return kExitUsage;
}

bool WriteWhole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  const bool closed = std::fclose(out) == 0;
  return written && closed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) return Usage();
  const std::string serial = argv[1];
  if (!brevix::app::IsValidSerialNumber(serial)) return Usage();
  const std::string path = argc == 3 ? argv[2] : brevix::app::kProductDataFileName;
  if (path.empty()) return Usage();

  const auto body = brevix::app::MakeProductDataBody(serial);
  if (!WriteWhole(path, brevix::app::BuildProductData(body))) {
    std::fprintf(stderr, "qarm_mkud: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}
