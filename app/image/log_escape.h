// File names as the modification log writes them. A name may hold any byte
// but "/" and NUL; written as it is, a CR or LF in it would start a line of
// its own and could pass for a log entry. So the log writes:
//
//   \\          for a backslash, so that every escape reads back one way;
//   \r \n \t    for CR, LF and TAB;
//   \xHH        (upper-case hexadecimal) for each byte of any other control
//               character (U+0000..U+001F, U+007F, U+0080..U+009F), of the
//               line and paragraph separators U+2028 and U+2029, of the
//               bidirectional controls (U+061C, U+200E, U+200F,
//               U+202A..U+202E, U+2066..U+2069), and for each byte that is
//               not part of valid UTF-8.
//
// Everything else, Chinese names included, stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace brevix::app {

std::string EscapeLogName(std::string_view name);

}  // namespace brevix::app
