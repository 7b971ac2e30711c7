#include "app/window/dialog_template.h"

#include "app/chip/spi_clock.h"
#include "app/language/translation.h"
#include "app/window/chip_texts.h"
#include "app/window/resource_ids.h"

namespace brevix::app {
namespace {

using chip_texts::kWriteChangesMenuText;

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
// The time text shares the status line's row, at its right end, and the
// chosen byte stands left of it.
constexpr int kTimeTextWidth = 196;
constexpr int kSelectionWidth = 150;
constexpr int kTextGap = 6;

// The helpers take the original texts and put them in the window's language.
Control Label(const char* text, Rect rect) {
  Control c;
  c.id = ui::kStaticId;
  c.kind = ControlKind::StaticText;
  c.text = Tr(text);
  c.rect = rect;
  c.align = ui::TextAlign::Right;
  return c;
}

Control Static(int id, const char* text, Rect rect) {
  Control c;
  c.id = id;
  c.kind = ControlKind::StaticText;
  c.text = Tr(text);
  c.rect = rect;
  return c;
}

Control Button(int id, const char* text, int top) {
  Control c;
  c.id = id;
  c.kind = ControlKind::IconButton;
  c.text = Tr(text);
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
  buttons.push_back(Button(IDC_OPEN, N_("Open (Ctrl+O)"), top));
  buttons.push_back(Button(IDC_SAVE, N_("Save (Ctrl+S)"), top += kButtonStep));
  buttons.back().enabled = false;
  top += 8;  // the chip commands form their own group
  buttons.push_back(Button(IDC_AUTO, N_("Auto (F9)"), top += kButtonStep));
  buttons.push_back(Button(IDC_ERASE, N_("Erase (F4)"), top += kButtonStep));
  buttons.push_back(Button(IDC_BURN, N_("Burn (F6)"), top += kButtonStep));
  buttons.push_back(Button(IDC_VERIFY, N_("Verify (F8)"), top += kButtonStep));
  buttons.push_back(Button(IDC_READ, N_("Read (F7)"), top += kButtonStep));
  buttons.push_back(Button(IDC_EMPTY_CHECK, N_("Empty (F3)"), top += kButtonStep));
  buttons.push_back(Button(IDC_DETECT, N_("Detect (F5)"), top += kButtonStep));
  top += 8;
  buttons.push_back(Button(IDC_MODLOG, N_("Modif. log"), top += kButtonStep));
  return buttons;
}

// `hotKey`: the key of the window's hot-key table that runs the same command.
MenuItem Item(int id, const char* text, bool grayed = false, const char* hotKey = "") {
  MenuItem item;
  item.id = id;
  item.text = Tr(text);
  item.grayed = grayed;
  item.shortcut = hotKey;
  return item;
}

MenuItem Separator() {
  MenuItem item;
  item.separator = true;
  return item;
}

MenuItem Popup(const char* text, std::vector<MenuItem> items) {
  MenuItem popup;
  popup.text = Tr(text);
  popup.items = std::move(items);
  return popup;
}

static_assert(ID_SPI_CLOCK_LAST - ID_SPI_CLOCK_FIRST + 1 == kSpiClocksKhz.size(),
              "one menu item a clock");

// "60 MHz" ... "1 MHz"; set-up checks the one in use.
MenuItem ClockPopup() {
  MenuItem popup;
  popup.text = Tr("SPI clock");
  int id = ID_SPI_CLOCK_FIRST;
  for (const std::uint32_t khz : kSpiClocksKhz) {
    MenuItem item;
    item.id = id++;
    item.text = ClockText(khz);
    popup.items.push_back(item);
  }
  popup.items.push_back(Separator());
  popup.items.push_back(Item(ID_SPI_CLOCK_INFO, N_("no programmer answers"), true));
  return popup;
}

// The original's language and English, each named in its own language.
MenuItem LanguagePopup() {
  // TRANSLATORS: the original's language, by its own name, which a reader of it finds in any window.
  const char* original = N_("中文");
  return Popup(N_("Language"), {Item(ID_LANGUAGE_ORIGINAL, original), Item(ID_LANGUAGE_ENGLISH, N_("English"))});
}

}  // namespace

std::vector<Control> MainWindowControls() {
  std::vector<Control> controls;
  // "FName:" in the sans face needs 50 pixels at 10 points.
  controls.push_back(Label(N_("FName:"), {kMargin, 12, 52, kLineHeight - 4}));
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

  controls.push_back(Below(Label(N_("type:"), {kMargin, kInfoRow1 + 3, 44, kLineHeight - 4})));
  controls.push_back(Below(Of(ControlKind::ComboBox, IDC_CHIP_TYPE, {58, kInfoRow1, 92, 24})));
  controls.push_back(Below(Label(N_("capa："), {160, kInfoRow1 + 3, 48, kLineHeight - 4})));
  controls.push_back(Below(Static(IDC_CHIP_CAPACITY, "0", {212, kInfoRow1 + 3, 96, kLineHeight - 4})));
  Control editMode = Of(ControlKind::IconButton, IDC_EDIT_MODE, {330, kInfoRow1 - 2, 124, 28});
  editMode.text = Tr("edit mode");
  editMode.look.checkStyle = true;
  editMode.look.drawBorder = false;
  controls.push_back(Below(editMode));
  controls.push_back(Below(Static(IDC_CHIP_NAME, "", {462, kInfoRow1 + 3, 180, kLineHeight - 4})));

  controls.push_back(Below(Label(N_("FName:"), {kMargin, kInfoRow2 + 3, 52, kLineHeight - 4})));
  controls.push_back(Below(Static(IDC_FILE_NAME, N_("Null"), {64, kInfoRow2 + 3, 194, kLineHeight - 4})));
  controls.push_back(Below(Label(N_("SCode:"), {262, kInfoRow2 + 3, 52, kLineHeight - 4})));
  controls.push_back(Below(Static(IDC_SUM_CODE, "0000000000", {318, kInfoRow2 + 3, 110, kLineHeight - 4})));
  controls.push_back(Below(Label(N_("FCapa:"), {432, kInfoRow2 + 3, 52, kLineHeight - 4})));
  controls.push_back(Below(Static(IDC_FILE_SIZE, "0", {488, kInfoRow2 + 3, 150, kLineHeight - 4})));

  Control picture = Of(ControlKind::IconButton, IDC_PICTURE, {kButtonLeft, 440, kButtonWidth, 72});
  picture.enabled = false;
  picture.look.flat = true;
  picture.look.drawBorder = false;
  controls.push_back(Below(picture));

  // The bottom line spans the window; the chosen byte and the time text stay
  // at its right end.
  const int statusWidth = kMainWindowWidth - 2 * kMargin - kSelectionWidth - kTimeTextWidth - 2 * kTextGap;
  Control status = Static(IDC_STATUS, N_("static"), {kMargin, kStatusTop, statusWidth, 24});
  status.border = true;
  status.follow = ui::FOLLOW_BOTTOM | ui::STRETCH_WIDTH;
  controls.push_back(status);
  Control progress = Of(ControlKind::ProgressBar, IDC_PROGRESS, status.rect);
  progress.visible = false;
  progress.follow = status.follow;
  controls.push_back(progress);
  Control selection = Static(IDC_SELECTION, "", {kMargin + statusWidth + kTextGap, kStatusTop, kSelectionWidth, 24});
  selection.border = true;
  selection.tooltip = Tr("offset and value of the chosen byte");
  selection.follow = ui::FOLLOW_BOTTOM | ui::FOLLOW_RIGHT;
  controls.push_back(selection);
  Control time = Static(IDC_TRANSFER_TIME, "",
                        {kMargin + statusWidth + kSelectionWidth + 2 * kTextGap, kStatusTop, kTimeTextWidth, 24});
  time.border = true;
  time.follow = ui::FOLLOW_BOTTOM | ui::FOLLOW_RIGHT;
  controls.push_back(time);
  return controls;
}

ui::Menu MainMenu() {
  ui::Menu menu;
  menu.popups = {
      Popup(N_("File"), {Item(IDC_OPEN, N_("Open(&O)"), false, "Ctrl+O"), Item(IDC_SAVE, N_("Save(&S)"), true, "Ctrl+S"),
                         Item(ID_SAVE_AS, N_("Save as...(&A)"), true), Item(ID_EDIT_MODE, N_("Edit mode(&E)"), true),
                         Separator(), Item(ID_EXIT, N_("Exit(&X)"))}),
      Popup(N_("Burn"), {Item(IDC_AUTO, N_("Auto(&A)"), false, "F9"),
                         Item(ID_WRITE_CHANGES, kWriteChangesMenuText, false, "F2"),
                         Item(IDC_ERASE, N_("Erase(&E)"), false, "F4"),
                         Item(IDC_BURN, N_("Burn(&W)"), false, "F6"), Item(IDC_VERIFY, N_("Verify(&V)"), false, "F8"),
                         Item(IDC_EMPTY_CHECK, N_("Empty check(&C)"), false, "F3"),
                         Item(IDC_READ, N_("Read(&R)"), false, "F7")}),
      Popup(N_("AddrOp"), {Item(ID_ADDRESS_LOCATION, N_("Address location(&P)"), true),
                           Item(ID_LOOK_DATA, N_("Look data(&D)"), true), Item(ID_FIND_DATA, N_("Find data(&L)"), true),
                           Item(ID_FILL_FILE, N_("Fill file(&F)"), true)}),
      Popup(N_("FirmOp"), {Item(IDC_DETECT, N_("Detect chip(&T)"), false, "F5"),
                           Item(ID_SERIAL_NUMBER, N_("Product serial No.(&F)")),
                           Item(ID_CHIP_PROTECTION, N_("Chip protection"))}),
      Popup(N_("Set"), {Item(ID_NOTIFY_SOUND, N_("Notifysound")), ClockPopup(), LanguagePopup()}),
      Popup(N_("Help"), {Item(ID_NOTEBOOK, N_("Notebook(&N)")), Item(ID_ABOUT, N_("About us(&A)"))}),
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
      {IDC_AUTO, IDI_AUTO, N_("F9:Auto erase-burn-verify")},
      {IDC_ERASE, IDI_ERASE, N_("F4:Erase chip")},
      {IDC_BURN, IDI_BURN, N_("F6:Burn date")},
      {IDC_READ, IDI_READ, N_("F7:Read date")},
      {IDC_VERIFY, IDI_VERIFY, N_("F8:Verify")},
      {IDC_DETECT, IDI_DETECT, N_("F5:Detect")},
      {IDC_EMPTY_CHECK, IDI_EMPTY_CHECK, N_("F3:Empty check")},
      {IDC_OPEN, IDI_OPEN, N_("CTRL+O:Open file")},
      {IDC_SAVE, IDI_SAVE, N_("CTRL+S:Save file")},
      {IDC_MODLOG, IDI_MODLOG, N_("look modification log")},
      {IDC_EDIT_MODE, IDI_EDIT_MODE, N_("change file mode")},
  };
  return decorations;
}

const std::vector<int>& SoundingButtons() {
  static const std::vector<int> buttons = {IDC_SAVE, IDC_MODLOG, IDC_AUTO, IDC_ERASE, IDC_BURN,
                                           IDC_READ, IDC_VERIFY, IDC_DETECT, IDC_EMPTY_CHECK, IDC_OPEN};
  return buttons;
}

}  // namespace brevix::app
