/*
 * Holds the version texts as constant tables, so the returned span stays valid while the library
 * is loaded. The names must match those looked up in version_texts.cpp, and ProductVersion must
 * start with the hexadecimal version number.
 */
#include "msg/version_block.h"

namespace brevix::msg {
namespace {

constexpr platform::VersionString kUsEnglish[] = {
    {"CompanyName", "qarm_brevix developers"},
    {"FileDescription", "Message and last-error library"},
    {"FileVersion", "1, 01, 016"},
    {"InternalName", "tovrel"},
    {"LegalCopyright", "Copyright (C) 2024 qarm_brevix developers"},
    {"LegalTrademarks", "qarm_brevix"},
    {"OriginalFilename", "libtovrel.so"},
    {"ProductName", "qarm_brevix message library"},
    {"ProductVersion", "1, 01, 016"},
};

constexpr platform::VersionLanguage kBlock[] = {{kVersionLanguage, kUsEnglish}};

}  // namespace

std::span<const platform::VersionLanguage> ownVersionBlock() { return kBlock; }

}  // namespace brevix::msg
