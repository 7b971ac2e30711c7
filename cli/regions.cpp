#include "cli/regions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <sstream>

#include "cli/messages.h"
#include "cli/options.h"
#include "cli/progress_text.h"

namespace brevix::cli {
namespace {

// A layout file is a few lines; a larger one is not a layout.
constexpr std::size_t kLayoutLimit = 1 << 20;

std::optional<std::uint64_t> Hex(std::string text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = text.substr(2);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string Range(std::uint64_t start, std::uint64_t end) { return AddressText(start) + "-" + AddressText(end); }

std::string Named(const LayoutRegion& region) {
  return "region '" + region.name + "' (" + Range(region.start, region.end) + ")";
}

bool TakesImage(Command command) {
  return command == Command::Write || command == Command::Burn || command == Command::Verify;
}

std::string Line(std::size_t number, const std::string& what) { return "line " + std::to_string(number) + ": " + what; }

}  // namespace

std::variant<std::vector<LayoutRegion>, std::string> ParseLayout(const std::string& text) {
  std::vector<LayoutRegion> regions;
  std::map<std::string, std::size_t> lineOf;
  std::istringstream lines(text);
  std::string line;
  for (std::size_t number = 1; std::getline(lines, line); ++number) {
    std::istringstream words(line);
    std::string range, name, more;
    if (!(words >> range) || range[0] == '#') continue;
    if (!(words >> name)) return Line(number, "'" + range + "' has no region name after it");
    if (words >> more) return Line(number, "'" + more + "' after the name: a line is start:end name");
    const std::size_t colon = range.find(':');
    const std::optional<std::uint64_t> start = colon == std::string::npos ? std::nullopt : Hex(range.substr(0, colon));
    const std::optional<std::uint64_t> end = colon == std::string::npos ? std::nullopt : Hex(range.substr(colon + 1));
    if (!start || !end) return Line(number, "'" + range + "' is not start:end in hex (00010000:0001ffff)");
    if (*start > *end) return Line(number, "region '" + name + "' starts after its end (" + range + ")");
    if (const auto before = lineOf.find(name); before != lineOf.end()) {
      return Line(number, "region '" + name + "' is named on line " + std::to_string(before->second) + " already");
    }
    lineOf[name] = number;
    regions.push_back({.start = *start, .end = *end, .name = name});
  }
  if (regions.empty()) return std::string("no region in it: each line is start:end name, in hex");
  return regions;
}

// A FIFO or a device is never waited on: only a regular file is read.
std::variant<std::vector<LayoutRegion>, std::string> ReadLayout(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "the layout " + path + " cannot be read: " + std::strerror(errno);
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return "the layout " + path + " is not a regular file: give the layout file itself";
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || text.size() > kLayoutLimit) {
      const int error = errno;
      ::close(fd);
      if (n < 0) return "the layout " + path + " cannot be read: " + std::strerror(error);
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (text.size() > kLayoutLimit) return "the layout " + path + " is larger than 1 MiB: is it a layout file?";
  auto parsed = ParseLayout(text);
  if (const std::string* why = std::get_if<std::string>(&parsed)) return "the layout " + path + ": " + *why;
  return parsed;
}

std::variant<std::vector<LayoutRegion>, std::string> SelectRegions(const std::vector<LayoutRegion>& layout,
                                                                     const std::vector<std::string>& names) {
  std::vector<LayoutRegion> chosen;
  for (const std::string& name : names) {
    const auto found = std::find_if(layout.begin(), layout.end(), [&](const LayoutRegion& r) { return r.name == name; });
    if (found == layout.end()) {
      std::string known;
      for (const LayoutRegion& region : layout) known += (known.empty() ? "" : ", ") + region.name;
      return "the layout has no region '" + name + "' (it has " + known + ")";
    }
    for (const LayoutRegion& before : chosen) {
      if (before.name == name) return "region '" + name + "' is given twice";
      if (found->start <= before.end && before.start <= found->end) {
        return Named(before) + " and " + Named(*found) + " overlap: give one of them";
      }
    }
    chosen.push_back(*found);
  }
  return chosen;
}

bool RegionChoice::Any(const Options& options) const {
  return !named.empty() || options.offset.has_value() || options.length.has_value();
}

std::vector<app::ChipRegion> ChipRegionsOf(const Options& options, const RegionChoice& choice,
                                           std::uint64_t imageLength) {
  std::vector<app::ChipRegion> regions;
  for (const LayoutRegion& region : choice.named) {
    regions.push_back({.address = region.start, .length = region.end - region.start + 1, .imageOffset = region.start});
  }
  if (options.offset || options.length) {
    const std::uint64_t length = options.length ? *options.length
                                 : TakesImage(options.command) ? imageLength
                                                               : app::kToChipEnd;
    regions.push_back({.address = options.offset.value_or(0), .length = length, .imageOffset = 0});
  }
  return regions;
}

app::RegionImage RegionImageOf(const RegionChoice& choice) {
  return choice.named.empty() ? app::RegionImage::RegionBytes : app::RegionImage::WholeChip;
}

std::vector<std::string> RegionTexts(const std::vector<app::ChipRegion>& regions, const RegionChoice& choice) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const app::ChipRegion& region = regions[i];
    if (i < choice.named.size()) {
      texts.push_back(Named(choice.named[i]));
    } else if (region.length == app::kToChipEnd) {
      texts.push_back(AddressText(region.address) + " to the chip's end");
    } else {
      texts.push_back(Range(region.address, region.address + region.length - 1));
    }
  }
  return texts;
}

std::variant<RegionChoice, std::string> ChooseRegions(const Options& options, std::optional<std::uint64_t> fileLength) {
  RegionChoice choice;
  if (!options.layout.empty()) {
    auto layout = ReadLayout(options.layout);
    if (const std::string* why = std::get_if<std::string>(&layout)) return *why;
    auto chosen = SelectRegions(std::get<std::vector<LayoutRegion>>(layout), options.regions);
    if (const std::string* why = std::get_if<std::string>(&chosen)) return *why;
    choice.named = std::get<std::vector<LayoutRegion>>(chosen);
  }
  if (!fileLength || !TakesImage(options.command)) return choice;
  for (const LayoutRegion& region : choice.named) {
    if (*fileLength <= region.end) {
      return options.file + " (" + SizeText(*fileLength) + ") ends before the end of " + Named(region) +
             ": with --layout, FILE is the whole chip's image";
    }
  }
  if (options.length && *options.length != *fileLength) {
    return options.file + " holds " + SizeText(*fileLength) + ", --length says " + SizeText(*options.length) +
           ": with --offset, FILE holds the region's bytes (leave --length out to take FILE's length)";
  }
  return choice;
}

}  // namespace brevix::cli
