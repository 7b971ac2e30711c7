// Virtual key codes and modifier bits of key-down input. Letters and digits
// are their upper-case ASCII codes ('A'..'Z', '0'..'9').
#pragma once

namespace brevix::ui {

enum : unsigned {
  KEY_BACKSPACE = 0x08,
  KEY_TAB = 0x09,
  KEY_ENTER = 0x0D,
  KEY_SHIFT = 0x10,
  KEY_CONTROL = 0x11,
  KEY_ALT = 0x12,
  KEY_ESCAPE = 0x1B,
  KEY_SPACE = 0x20,
  KEY_PAGE_UP = 0x21,
  KEY_PAGE_DOWN = 0x22,
  KEY_END = 0x23,
  KEY_HOME = 0x24,
  KEY_LEFT = 0x25,
  KEY_UP = 0x26,
  KEY_RIGHT = 0x27,
  KEY_DOWN = 0x28,
  KEY_INSERT = 0x2D,
  KEY_DELETE = 0x2E,
  KEY_0 = 0x30,
  KEY_9 = 0x39,
  KEY_A = 0x41,
  KEY_O = 0x4F,
  KEY_S = 0x53,
  KEY_Z = 0x5A,
  KEY_F1 = 0x70,
  KEY_F2 = 0x71,
  KEY_F3 = 0x72,
  KEY_F4 = 0x73,
  KEY_F5 = 0x74,
  KEY_F6 = 0x75,
  KEY_F7 = 0x76,
  KEY_F8 = 0x77,
  KEY_F9 = 0x78,
  KEY_F10 = 0x79,
  KEY_F11 = 0x7A,
  KEY_F12 = 0x7B,
};

constexpr unsigned keyLetter(char upper) { return static_cast<unsigned>(upper); }

enum : unsigned {
  MOD_SHIFT = 0x1,
  MOD_CONTROL = 0x2,
  MOD_ALT = 0x4,
};

}  // namespace brevix::ui
