#include "platform/ini.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/file.h"
#include "platform/file_replace.h"

namespace brevix::platform {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

std::string_view unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

IniFile IniFile::parse(std::string_view text) {
  IniFile file;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::string section;
  bool inSection = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      section = std::string(trim(line.substr(1, close == std::string_view::npos ? close : close - 1)));
      inSection = true;
      continue;
    }
    const std::size_t equals = line.find('=');
    // Lines before the first section belong to none and cannot be read.
    if (!inSection || equals == std::string_view::npos) continue;
    file.entries_.push_back({section, std::string(trim(line.substr(0, equals))),
                             std::string(trim(line.substr(equals + 1)))});
  }
  return file;
}

namespace {

std::optional<std::string> readSettingsText(const std::string& path) {
  File file = File::open(path, FileAccess::read, FileShare::readWrite, FileCreation::openExisting);
  if (!file.isOpen()) return std::nullopt;
  const std::int64_t size = file.size();
  if (size < 0 || static_cast<std::uint64_t>(size) > kIniSizeLimit) return std::nullopt;
  std::string contents(static_cast<std::size_t>(size), '\0');
  const std::int64_t got = file.read(contents.data(), contents.size());
  if (got < 0) return std::nullopt;
  contents.resize(static_cast<std::size_t>(got));
  return contents;
}

}  // namespace

std::optional<IniFile> IniFile::load(const std::string& path) {
  const std::optional<std::string> contents = readSettingsText(path);
  if (!contents) return std::nullopt;
  return parse(*contents);
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
  section = trim(section);
  key = trim(key);
  for (const Entry& entry : entries_) {
    if (sameName(entry.section, section) && sameName(entry.key, key)) {
      return std::string(unquote(entry.value));
    }
  }
  return std::nullopt;
}

int leadingInt(std::string_view text) {
  text = trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Wraps like the 32-bit conversion callers know; no overflow trap.
  std::uint32_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    magnitude = magnitude * 10u + static_cast<std::uint32_t>(c - '0');
  }
  return static_cast<int>(negative ? 0u - magnitude : magnitude);
}

int profileInt(const IniFile& file, std::string_view section, std::string_view key, int fallback) {
  const std::optional<std::string> value = file.value(section, key);
  if (!value || value->empty()) return fallback;
  return leadingInt(*value);
}

int profileInt(std::string_view section, std::string_view key, int fallback,
               const std::string& path) {
  const std::optional<IniFile> file = IniFile::load(path);
  return file ? profileInt(*file, section, key, fallback) : fallback;
}

std::string profileString(std::string_view section, std::string_view key,
                          std::string_view fallback, const std::string& path) {
  const std::optional<IniFile> file = IniFile::load(path);
  std::optional<std::string> value;
  if (file) value = file->value(section, key);
  return value ? *value : std::string(fallback);
}

namespace {

// The lines of `text`, each with its line end.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

std::optional<std::string_view> sectionName(std::string_view line) {
  if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
  line = trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const std::size_t close = line.find(']');
  return trim(line.substr(1, close == std::string_view::npos ? close : close - 1));
}

bool isEntryOf(std::string_view line, std::string_view key) {
  line = trim(line);
  const std::size_t equals = line.find('=');
  return !line.empty() && line.front() != ';' && equals != std::string_view::npos &&
         sameName(trim(line.substr(0, equals)), key);
}

bool isEntry(std::string_view line) {
  line = trim(line);
  return !line.empty() && line.front() != ';';
}

}  // namespace

std::string withProfileValue(std::string_view text, std::string_view section, std::string_view key,
                             std::string_view value) {
  std::vector<std::string> lines;
  for (std::string_view line : linesOf(text)) lines.emplace_back(line);
  if (!lines.empty() && !lines.back().ends_with('\n')) lines.back() += '\n';
  const std::string entry = std::string(key) + "=" + std::string(value);
  std::size_t header = 0;
  while (header < lines.size() && !(sectionName(lines[header]) && sameName(*sectionName(lines[header]), section))) {
    ++header;
  }
  if (header == lines.size()) {
    if (!lines.empty()) lines.emplace_back("\n");
    lines.push_back("[" + std::string(section) + "]\n");
    lines.push_back(entry + "\n");
  } else {
    std::size_t insertAt = header + 1;
    std::size_t i = header + 1;
    for (; i < lines.size() && !sectionName(lines[i]); ++i) {
      if (isEntryOf(lines[i], key)) break;
      if (isEntry(lines[i])) insertAt = i + 1;
    }
    if (i < lines.size() && !sectionName(lines[i])) {
      lines[i] = entry + (lines[i].ends_with("\r\n") ? "\r\n" : "\n");
    } else {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), entry + "\n");
    }
  }
  std::string out;
  for (const std::string& line : lines) out += line;
  return out;
}

bool writeProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& path) {
  const std::string text = withProfileValue(readSettingsText(path).value_or(""), section, key, value);
  FileReplacement file = FileReplacement::begin(path, static_cast<std::int64_t>(text.size()));
  return file.isOpen() && file.write(text.data(), text.size()) && file.commit();
}

}  // namespace brevix::platform
