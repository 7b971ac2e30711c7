// qarm_mkud SERIAL [FILE]: writes a product data file carrying SERIAL, to
// FILE or else to QARMTam.ud in the current folder.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/startup/product_data.h"
#include "platform/file_replace.h"

namespace {

constexpr int kExitUsage = 2;

int Usage() {
  std::fprintf(stderr,
               "usage: qarm_mkud SERIAL [FILE]   (SERIAL: 1 to %zu printable characters, no blank, no '*')\n",
               brevix::app::kMaxSerialLength);
  return kExitUsage;
}

// Into a temporary file that takes the old one's place only once it is
// whole and on disk: a run that fails or is killed midway leaves the old
// file as it was (and the next run removes the temporary it left).
int WriteWhole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  brevix::platform::FileReplacement file =
      brevix::platform::FileReplacement::begin(path, static_cast<std::int64_t>(bytes.size()));
  if (file.isOpen() && file.write(bytes.data(), bytes.size()) && file.commit()) return 0;
  return file.error() != 0 ? file.error() : EIO;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) return Usage();
  const std::string serial = argv[1];
  if (!brevix::app::IsValidSerialNumber(serial)) return Usage();
  const std::string path = argc == 3 ? argv[2] : brevix::app::kProductDataFileName;
  if (path.empty()) return Usage();

  const auto body = brevix::app::MakeProductDataBody(serial);
  if (const int error = WriteWhole(path, brevix::app::BuildProductData(body)); error != 0) {
    std::fprintf(stderr, "qarm_mkud: cannot write %s: %s\n", path.c_str(), std::strerror(error));
    return 1;
  }
  return 0;
}
