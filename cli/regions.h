// The parts of the chip a command of qarm_flash works on: --offset and
// --length, or the named regions (--region) of a layout file (--layout) in
// flashrom's format, and how they are said in messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/chip/chip_region.h"

namespace brevix::cli {

struct Options;

// A line of a layout file: "00001000:0001ffff bios", first and last
// address, both inclusive, in hex.
struct LayoutRegion {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string name;
  friend bool operator==(const LayoutRegion&, const LayoutRegion&) = default;
};

// The regions of a layout file's text, or why it cannot be used (the
// line's number and what is wrong with it). Blank lines and lines that
// begin with '#' are skipped; a region may overlap others of the file, but
// no two may share a name.
std::variant<std::vector<LayoutRegion>, std::string> ParseLayout(const std::string& text);
// The same, read from FILE.
std::variant<std::vector<LayoutRegion>, std::string> ReadLayout(const std::string& path);
// The regions `names` names, in that order; or why not: a name the layout
// lacks, one named twice, or two that overlap (their bytes would come from
// two places).
std::variant<std::vector<LayoutRegion>, std::string> SelectRegions(const std::vector<LayoutRegion>& layout,
                                                                     const std::vector<std::string>& names);

// What a command works on, as resolved before the programmer is touched.
struct RegionChoice {
  std::vector<LayoutRegion> named;  // --layout with --region
  bool Any(const Options& options) const;
};

// The regions for the engine: --offset/--length (a missing --length: to
// the chip's end, or for write, burn and verify the file's length), or
// the named regions at their addresses. Empty: the whole chip.
std::vector<app::ChipRegion> ChipRegionsOf(const Options& options, const RegionChoice& choice,
                                           std::uint64_t imageLength);
app::RegionImage RegionImageOf(const RegionChoice& choice);
// For messages, one a region in the same order: "region 'bios'
// (100000h-1FFFFFh)", or "100000h-1FFFFFh" for --offset.
std::vector<std::string> RegionTexts(const std::vector<app::ChipRegion>& regions, const RegionChoice& choice);

// Before the programmer is looked at: the layout read and the regions
// chosen, and FILE's length checked against them. The choice, or why not
// (a usage error).
std::variant<RegionChoice, std::string> ChooseRegions(const Options& options, std::optional<std::uint64_t> fileLength);

}  // namespace brevix::cli
