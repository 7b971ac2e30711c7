#include "app/window/dialog_template.h"

#include "app/chip/spi_clock.h"
#include "app/window/resource_ids.h"

namespace brevix::app {
namespace {

using ui::Control;
using ui::ControlKind;
using ui::MenuItem;
using ui::Rect;

constexpr int kMargin = 10;
constexpr int kGridTop = 40;
constexpr int kGridWidth = 614;   // address column, 16 byte columns, ASCII column
constexpr int kGridHeight = 398;  // 22 rows of 18 pixels and the frame
constexpr int kScrollWidth = 18;
constexpr int kButtonLeft = 656;
constexpr int kButtonWidth = 134;
constexpr int kButtonHeight = 30;
constexpr int kButtonStep = 36;
constexpr int kInfoRow1 = 450;
constexpr int kInfoRow2 = 484;
constexpr int kStatusTop = 524;
constexpr int kLineHeight = 22;
// The time text shares the status line's row, at its right end.
constexpr int kTimeTextWidth = 196;
constexpr int kTimeTextGap = 6;

Control Label(const char* text, Rect rect) {
  Control c;
  c.id = ui::kStaticId;
  c.kind = ControlKind::StaticText;
  c.text = text;
  c.rect = rect;
  c.align = ui::TextAlign::Right;
  return c;
}

Control Static(int id, const char* text, Rect rect) {
  Control c;
  c.id = id;
  c.kind = ControlKind::StaticText;
  c.text = text;
  c.rect = rect;
  return c;
}

Control Button(int id, const char* text, int top) {
  Control c;
  c.id = id;
  c.kind = ControlKind::IconButton;
  c.text = text;
  c.rect = {kButtonLeft, top, kButtonWidth, kButtonHeight};
  return c;
}

Control Of(ControlKind kind, int id, Rect rect) {
  Control c;
  c.id = id;
  c.kind = kind;
  c.rect = rect;
  return c;
}

// Under the grid: moves down as the grid grows taller.
Control Below(Control c) {
  c.follow |= ui::FOLLOW_BOTTOM;
  return c;
}

std::vector<Control> CommandButtons() {
  std::vector<Control> buttons;
  int top = kGridTop;
  buttons.push_back(Button(IDC_OPEN, "Open (Ctrl+O)", top));
  buttons.push_back(Button(IDC_SAVE, "Save (Ctrl+S)", top += kButtonStep));
  buttons.back().enabled = false;
  top += 8;  // the chip commands form their own group
  buttons.push_back(Button(IDC_AUTO, "Auto (F9)", top += kButtonStep));
  buttons.push_back(Button(IDC_ERASE, "Erase (F4)", top += kButtonStep));
  buttons.push_back(Button(IDC_BURN, "Burn (F6)", top += kButtonStep));
  buttons.push_back(Button(IDC_VERIFY, "Verify (F8)", top += kButtonStep));
  buttons.push_back(Button(IDC_READ, "Read (F7)", top += kButtonStep));
  buttons.push_back(Button(IDC_EMPTY_CHECK, "Empty (F3)", top += kButtonStep));
  buttons.push_back(Button(IDC_DETECT, "Detect (F5)", top += kButtonStep));
  top += 8;
  buttons.push_back(Button(IDC_MODLOG, "Modif. log", top += kButtonStep));
  return buttons;
}

MenuItem Item(int id, const char* text, bool grayed = false) {
  MenuItem item;
  item.id = id;
  item.text = text;
  item.grayed = grayed;
  return item;
}

MenuItem Separator() {
  MenuItem item;
  item.separator = true;
  return item;
}

MenuItem Popup(const char* text, std::vector<MenuItem> items) {
  MenuItem popup;
  popup.text = text;
  popup.items = std::move(items);
  return popup;
}

// "60 MHz" ... "1.875 MHz"; set-up checks the one in use.
MenuItem ClockPopup() {
  MenuItem popup;
  popup.text = "SPI clock";
  int id = ID_SPI_CLOCK_FIRST;
  for (const std::uint32_t khz : kSpiClocksKhz) {
    MenuItem item;
    item.id = id++;
    item.text = ClockText(khz);
    popup.items.push_back(item);
  }
  return popup;
}

}  // namespace

std::vector<Control> MainWindowControls() {
  std::vector<Control> controls;
  // "FName:" in the sans face needs 50 pixels at 10 points.
  controls.push_back(Label("FName:", {kMargin, 12, 52, kLineHeight - 4}));
  Control path = Of(ControlKind::Edit, IDC_PATH, {64, 9, 578, kLineHeight});
  path.readOnly = true;
  path.border = true;
  controls.push_back(path);

  // A taller window shows more rows; the path above the grid and the buttons
  // beside it keep their places.
  Control grid = Of(ControlKind::Grid, IDC_HEX_GRID, {kMargin, kGridTop, kGridWidth, kGridHeight});
  grid.acceptsDrops = true;
  grid.follow = ui::STRETCH_HEIGHT;
  controls.push_back(grid);
  Control scroll = Of(ControlKind::ScrollBar, IDC_HEX_SCROLL, {kMargin + kGridWidth, kGridTop, kScrollWidth, kGridHeight});
  scroll.follow = ui::STRETCH_HEIGHT;
  controls.push_back(scroll);
  Control editor = Of(ControlKind::Edit, IDC_CELL_EDITOR, {0, 0, 25, 18});
  editor.visible = false;
  editor.textLimit = 2;
  editor.upperCase = true;
  controls.push_back(editor);

  for (Control& button : CommandButtons()) controls.push_back(button);

  controls.push_back(Below(Label("type:", {kMargin, kInfoRow1 + 3, 44, kLineHeight - 4})));
  controls.push_back(Below(Of(ControlKind::ComboBox, IDC_CHIP_TYPE, {58, kInfoRow1, 92, 24})));
  controls.push_back(Below(Label("capa：", {160, kInfoRow1 + 3, 48, kLineHeight - 4})));
  controls.push_back(Below(Static(IDC_CHIP_CAPACITY, "0", {212, kInfoRow1 + 3, 96, kLineHeight - 4})));
  Control editMode = Of(ControlKind::IconButton, IDC_EDIT_MODE, {330, kInfoRow1 - 2, 124, 28});
  editMode.text = "edit mode";
  editMode.look.checkStyle = true;
  editMode.look.drawBorder = false;
  controls.push_back(Below(editMode));
  controls.push_back(Below(Static(IDC_CHIP_NAME, "", {462, kInfoRow1 + 3, 180, kLineHeight - 4})));

  controls.push_back(Below(Label("FName:", {kMargin, kInfoRow2 + 3, 52, kLineHeight - 4})));
  controls.push_back(Below(Static(IDC_FILE_NAME, "Null", {64, kInfoRow2 + 3, 194, kLineHeight - 4})));
  controls.push_back(Below(Label("SCode:", {262, kInfoRow2 + 3, 52, kLineHeight - 4})));
  controls.push_back(Below(Static(IDC_SUM_CODE, "0000000000", {318, kInfoRow2 + 3, 110, kLineHeight - 4})));
  controls.push_back(Below(Label("FCapa:", {432, kInfoRow2 + 3, 52, kLineHeight - 4})));
  controls.push_back(Below(Static(IDC_FILE_SIZE, "0", {488, kInfoRow2 + 3, 150, kLineHeight - 4})));

  Control picture = Of(ControlKind::IconButton, IDC_PICTURE, {kButtonLeft, 440, kButtonWidth, 72});
  picture.enabled = false;
  picture.look.flat = true;
  picture.look.drawBorder = false;
  controls.push_back(Below(picture));

  // The bottom line spans the window; the time text stays at its right end.
  const int statusWidth = kMainWindowWidth - 2 * kMargin - kTimeTextWidth - kTimeTextGap;
  Control status = Static(IDC_STATUS, "static", {kMargin, kStatusTop, statusWidth, 24});
  status.border = true;
  status.follow = ui::FOLLOW_BOTTOM | ui::STRETCH_WIDTH;
  controls.push_back(status);
  Control progress = Of(ControlKind::ProgressBar, IDC_PROGRESS, status.rect);
  progress.visible = false;
  progress.follow = status.follow;
  controls.push_back(progress);
  Control time = Static(IDC_TRANSFER_TIME, "", {kMargin + statusWidth + kTimeTextGap, kStatusTop, kTimeTextWidth, 24});
  time.border = true;
  time.follow = ui::FOLLOW_BOTTOM | ui::FOLLOW_RIGHT;
  controls.push_back(time);
  return controls;
}

ui::Menu MainMenu() {
  ui::Menu menu;
  menu.popups = {
      Popup("File", {Item(IDC_OPEN, "Open(&O)"), Item(IDC_SAVE, "Save(&S)", true),
                     Item(ID_SAVE_AS, "Save as...(&A)", true), Item(ID_EDIT_MODE, "Edit mode(&E)", true),
                     Separator(), Item(ID_EXIT, "Exit(&X)")}),
      Popup("Burn", {Item(IDC_AUTO, "Auto(&A)"), Item(IDC_ERASE, "Erase(&E)"), Item(IDC_BURN, "Burn(&W)"),
                     Item(IDC_VERIFY, "Verify(&V)"), Item(IDC_EMPTY_CHECK, "Empty check(&C)"),
                     Item(IDC_READ, "Read(&R)")}),
      Popup("AddrOp", {Item(ID_ADDRESS_LOCATION, "Address location(&P)", true),
                       Item(ID_LOOK_DATA, "Look data(&D)", true), Item(ID_FIND_DATA, "Find data(&L)", true),
                       Item(ID_FILL_FILE, "Fill file(&F)", true)}),
      Popup("FirmOp", {Item(IDC_DETECT, "Detect chip(&T)"), Item(ID_SERIAL_NUMBER, "Product serial No.(&F)"),
                       Item(ID_CHIP_PROTECTION, "Chip protection")}),
      Popup("Set", {Item(ID_NOTIFY_SOUND, "Notifysound"), ClockPopup()}),
      Popup("Help", {Item(ID_NOTEBOOK, "Notebook(&N)"), Item(ID_ABOUT, "About us(&A)")}),
  };
  menu.popups[4].items[0].checked = true;
  return menu;
}

const std::vector<MenuBitmap>& MenuBitmaps() {
  static const std::vector<MenuBitmap> bitmaps = {
      {.command = IDC_OPEN, .unchecked = IDB_MENU_OPEN, .checked = IDB_MENU_OPEN},
      {.command = IDC_SAVE, .unchecked = IDB_MENU_SAVE, .checked = IDB_MENU_SAVE},
      {.command = ID_SAVE_AS, .unchecked = IDB_MENU_SAVE_AS, .checked = IDB_MENU_SAVE_AS},
      {.command = ID_EDIT_MODE, .unchecked = IDB_MENU_EDIT_OFF, .checked = IDB_MENU_EDIT_ON},
      {.command = ID_EXIT, .unchecked = IDB_MENU_EXIT, .checked = IDB_MENU_EXIT},
      {.command = IDC_AUTO, .unchecked = IDB_MENU_AUTO, .checked = IDB_MENU_AUTO},
      {.command = IDC_ERASE, .unchecked = IDB_MENU_ERASE, .checked = IDB_MENU_ERASE},
      {.command = IDC_BURN, .unchecked = IDB_MENU_BURN, .checked = IDB_MENU_BURN},
      {.command = IDC_VERIFY, .unchecked = IDB_MENU_VERIFY, .checked = IDB_MENU_VERIFY},
      {.command = IDC_EMPTY_CHECK, .unchecked = IDB_MENU_EMPTY_CHECK, .checked = IDB_MENU_EMPTY_CHECK},
      {.command = IDC_READ, .unchecked = IDB_MENU_READ, .checked = IDB_MENU_READ},
      {.command = ID_ADDRESS_LOCATION, .unchecked = IDB_MENU_ADDRESS, .checked = IDB_MENU_ADDRESS},
      {.command = ID_LOOK_DATA, .unchecked = IDB_MENU_LOOK_DATA, .checked = IDB_MENU_LOOK_DATA},
      {.command = ID_FIND_DATA, .unchecked = IDB_MENU_FIND, .checked = IDB_MENU_FIND},
      {.command = ID_FILL_FILE, .unchecked = IDB_MENU_FILL_FILE, .checked = IDB_MENU_FILL_FILE},
      {.command = IDC_DETECT, .unchecked = IDB_MENU_DETECT, .checked = IDB_MENU_DETECT},
      {.command = ID_SERIAL_NUMBER, .unchecked = IDB_MENU_SERIAL, .checked = IDB_MENU_SERIAL},
      {.command = ID_NOTEBOOK, .unchecked = IDB_MENU_NOTEBOOK, .checked = IDB_MENU_NOTEBOOK},
      {.command = ID_ABOUT, .unchecked = IDB_MENU_ABOUT, .checked = IDB_MENU_ABOUT},
  };
  return bitmaps;
}

const std::vector<ButtonDecoration>& ButtonDecorations() {
  static const std::vector<ButtonDecoration> decorations = {
      {IDC_AUTO, IDI_AUTO, "F9:Auto erase-burn-verify"},
      {IDC_ERASE, IDI_ERASE, "F4:Erase chip"},
      {IDC_BURN, IDI_BURN, "F6:Burn date"},
      {IDC_READ, IDI_READ, "F7:Read date"},
      {IDC_VERIFY, IDI_VERIFY, "F8:Verify"},
      {IDC_DETECT, IDI_DETECT, "F5:Detect"},
      {IDC_EMPTY_CHECK, IDI_EMPTY_CHECK, "F3:Empty check"},
      {IDC_OPEN, IDI_OPEN, "CTRL+O:Open file"},
      {IDC_SAVE, IDI_SAVE, "CTRL+S:Save file"},
      {IDC_MODLOG, IDI_MODLOG, "look modification log"},
      {IDC_EDIT_MODE, IDI_EDIT_MODE, "change file mode"},
  };
  return decorations;
}

const std::vector<int>& SoundingButtons() {
  static const std::vector<int> buttons = {IDC_SAVE, IDC_MODLOG, IDC_AUTO, IDC_ERASE, IDC_BURN,
                                           IDC_READ, IDC_VERIFY, IDC_DETECT, IDC_EMPTY_CHECK, IDC_OPEN};
  return buttons;
}

}  // namespace brevix::app
