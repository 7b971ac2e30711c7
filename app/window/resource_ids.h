// Ids of the main window's controls, menu commands and pictures. A menu
// item and the button with the same id run the same handler.
#pragma once

#include "app/language/translation.h"

namespace brevix::app {

// Controls of the main window.
enum : int {
  IDC_HEX_SCROLL = 1002,
  IDC_PATH = 1003,
  IDC_OPEN = 1004,
  IDC_EDIT_MODE = 1006,
  IDC_FILE_SIZE = 1011,
  IDC_STATUS = 1018,
  IDC_AUTO = 1019,
  IDC_ERASE = 1020,
  IDC_BURN = 1021,
  IDC_READ = 1022,
  IDC_VERIFY = 1023,
  IDC_DETECT = 1024,
  IDC_MODLOG = 1026,
  IDC_CELL_EDITOR = 1027,
  IDC_PROGRESS = 1031,
  IDC_FILE_NAME = 1032,
  IDC_SUM_CODE = 1033,
  IDC_EMPTY_CHECK = 1035,
  IDC_HEX_GRID = 1057,
  IDC_PICTURE = 1073,
  IDC_SAVE = 1075,
  IDC_CHIP_TYPE = 1078,
  IDC_CHIP_CAPACITY = 1082,
  IDC_CHIP_NAME = 1083,  // the chip's name and JEDEC id after detection
  IDC_TRANSFER_TIME = 1084,  // beside the progress bar: elapsed, speed, time left
};

// Menu commands without a button of their own.
enum : int {
  ID_EXIT = 1,
  ID_ABOUT = 1025,
  ID_NOTEBOOK = 32797,
  ID_FILL_FILE = 32801,
  ID_LOOK_DATA = 32803,
  ID_EDIT_MODE = 32783,
  ID_SAVE_AS = 32784,
  ID_ADDRESS_LOCATION = 32807,
  ID_SERIAL_NUMBER = 32809,
  ID_NOTIFY_SOUND = 32810,
  ID_FIND_DATA = 32811,
  ID_CHIP_PROTECTION = 32812,
  ID_WRITE_CHANGES = 32813,  // Burn -> Write changed blocks (F2)
  // Set -> SPI clock: one item a clock of kSpiClocksKhz, fastest first.
  ID_SPI_CLOCK_FIRST = 32820,
  ID_SPI_CLOCK_LAST = 32833,
  IDM_ABOUTBOX = 16,  // appended to the system menu
};

// Set -> Language: the original's texts or English, from the next start.
enum : int {
  ID_LANGUAGE_ORIGINAL = 32840,
  ID_LANGUAGE_ENGLISH = 32841,
  // Below the SPI clocks: what the attached programmer does with its clock.
  ID_SPI_CLOCK_INFO = 32842,
};

// The offset and value of the chosen byte, in the status line's row.
enum : int { IDC_SELECTION = 1090 };

// Icons.
enum : int {
  IDR_MAINFRAME = 128,
  IDI_AUTO = 134,
  IDI_ERASE = 137,
  IDI_BURN = 138,
  IDI_EDIT_MODE = 140,
  IDI_EDIT_MODE_ON = 141,
  IDI_DETECT = 145,
  IDI_MODLOG = 146,
  IDI_READ = 148,
  IDI_VERIFY = 150,
  IDI_EMPTY_CHECK = 161,
  IDI_OPEN = 212,
  IDI_SAVE = 213,
};

// Bitmaps: menu items, the picture button and the product logo.
enum : int {
  IDB_LOGO = 131,
  IDB_MENU_ABOUT = 171,
  IDB_MENU_VERIFY = 172,
  IDB_MENU_AUTO = 173,
  IDB_MENU_ERASE = 175,
  IDB_MENU_DETECT = 176,
  IDB_MENU_BURN = 177,
  IDB_MENU_EMPTY_CHECK = 178,
  IDB_MENU_EXIT = 179,
  IDB_MENU_FILL_FILE = 181,
  IDB_MENU_NOTEBOOK = 183,
  IDB_MENU_LOOK_DATA = 184,
  IDB_MENU_OPEN = 185,
  IDB_MENU_READ = 186,
  IDB_MENU_SAVE_AS = 187,
  IDB_MENU_EDIT_OFF = 188,
  IDB_MENU_EDIT_ON = 189,
  IDB_MENU_SAVE = 195,
  IDB_MENU_ADDRESS = 198,
  IDB_PICTURE = 208,
  IDB_MENU_SERIAL = 215,
  IDB_MENU_FIND = 217,
};

// String 101: the About item of the system menu.
inline constexpr const char* kAboutMenuText = N_("关于 QARM_Brevix(&A)...");
// The caption of the boxes that end the program.
inline constexpr const char* kErrorCaption = N_("错误");

}  // namespace brevix::app
