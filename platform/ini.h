// Private-profile (INI) reads.
//
// Sections and keys match without regard to ASCII case; blanks around names
// and values are dropped; lines starting with ';' are comments. The first
// matching section and key win. Files are UTF-8 (a leading BOM is skipped).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevix::platform {

// Settings files are a few lines; anything this large is not one.
inline constexpr std::size_t kIniSizeLimit = std::size_t{1} << 20;

class IniFile {
 public:
  static IniFile parse(std::string_view text);
  // Empty when the file cannot be read, is not a regular file (a FIFO
  // would block the reader) or is larger than kIniSizeLimit.
  static std::optional<IniFile> load(const std::string& path);

  // The raw value (one pair of surrounding quotes removed), or nothing.
  std::optional<std::string> value(std::string_view section, std::string_view key) const;

 private:
  struct Entry {
    std::string section, key, value;
  };
  std::vector<Entry> entries_;
};

// GetPrivateProfileInt: the leading decimal number of the value (blanks,
// then an optional sign, then digits; 0 when no digit leads); `fallback`
// when the file, section or key is missing or the value is empty.
int profileInt(std::string_view section, std::string_view key, int fallback,
               const std::string& path);
int profileInt(const IniFile& file, std::string_view section, std::string_view key,
               int fallback);

// The value as text, `fallback` when missing.
std::string profileString(std::string_view section, std::string_view key,
                          std::string_view fallback, const std::string& path);

// The leading-number rule of profileInt, for one value.
int leadingInt(std::string_view text);

}  // namespace brevix::platform
