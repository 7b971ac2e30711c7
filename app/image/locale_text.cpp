#include "app/image/locale_text.h"

#include <iconv.h>
#include <langinfo.h>

#include <cstring>
#include <vector>

namespace brevix::app {
namespace {

bool IsAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool KeepsUtf8(const char* codeset) {
  return codeset == nullptr || std::strcmp(codeset, "UTF-8") == 0 ||
         std::strcmp(codeset, "ANSI_X3.4-1968") == 0 || std::strcmp(codeset, "ASCII") == 0;
}

}  // namespace

std::string ToLocaleText(const std::string& utf8) {
  if (IsAscii(utf8)) return utf8;
  const char* codeset = nl_langinfo(CODESET);
  if (KeepsUtf8(codeset)) return utf8;
  iconv_t converter = iconv_open(codeset, "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return utf8;
  std::vector<char> in(utf8.begin(), utf8.end());
  std::vector<char> out(utf8.size() * 4 + 16);
  char* inPointer = in.data();
  char* outPointer = out.data();
  std::size_t inLeft = in.size();
  std::size_t outLeft = out.size();
  const std::size_t rc = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
  iconv_close(converter);
  if (rc == static_cast<std::size_t>(-1) || inLeft != 0) return utf8;
  return std::string(out.data(), out.size() - outLeft);
}

}  // namespace brevix::app
