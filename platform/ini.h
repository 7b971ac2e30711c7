// Private-profile (INI) reads, and the write of one value.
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

// WritePrivateProfileString: `text` (an INI file's content) with `key` of
// `section` set to `value`. The first such key takes the value; without
// one the key is added at the end of the first such section, and without
// the section, the section is added at the end. Every other line stays as
// it was.
std::string withProfileValue(std::string_view text, std::string_view section, std::string_view key,
                             std::string_view value);

// The file at `path` rewritten with that value (see withProfileValue),
// through a replacement that never costs the old file. A file that cannot
// be read as a settings file (missing, too large, no regular file) starts
// empty. False when the new content could not be written.
bool writeProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& path);

}  // namespace brevix::platform
