// A script of user actions for the installed program, one per line:
//
//   key SEQUENCE           a key press at the focus ("F9", "Ctrl+O", "Return")
//   repeat-key SEQUENCE    the same, as the auto-repeat of a held key
//   type TEXT              the characters of TEXT, typed at the focus
//   click ID               a left click in the middle of control ID
//   click-cell ID ROW COL  a left click in the middle of a grid cell
//   drop ID PATH           drags the file PATH onto control ID and drops it
//   file PATH              types PATH into the file dialog shown and presses Enter
//   answer BUTTON TEXT     presses BUTTON (OK, Yes, No, Cancel) in the message
//                          box that says TEXT ("\r" and "\n" for its line breaks)
//   wait-text ID TEXT      until control ID shows exactly TEXT
//   wait-cell ID ROW COL TEXT
//   wait-enabled ID, wait-disabled ID, wait-visible ID, wait-hidden ID,
//   wait-focus ID          until control ID is so
//   shot PATH              saves a picture of the main window as PNG
//   shot-menu N PATH       opens the N-th menu of the main window's bar (from 1),
//                          saves a picture of it and closes it again
//   shot-box PATH          saves a picture of the message box shown
//   shot-active PATH       saves a picture of the window in front (a dialog)
//   resize W H             makes the main window W x H pixels, as a user would
//   no-chinese [ID]        fails unless no window, menu item or message box shown
//                          holds Chinese (menu item ID may: a language's own name)
//   menu TEXT              chooses the main window's menu item TEXT ("Chip protection")
//   touch PATH             makes an empty file PATH (tells a test a point is reached)
//   wait-file PATH         until PATH exists (a test says it may go on)
//   close                  closes the main window as its title bar's button does
//
// Blank lines and lines starting with '#' are skipped. TEXT and PATH run to
// the end of the line, blanks included. Actions do not wait; a wait (or the
// dialog an action needs) waits up to the step time-out.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brevix::e2e {

enum class Verb {
  Key,
  RepeatKey,
  Drop,
  Type,
  Click,
  ClickCell,
  File,
  Answer,
  WaitText,
  WaitCell,
  WaitEnabled,
  WaitDisabled,
  WaitVisible,
  WaitHidden,
  WaitFocus,
  Shot,
  ShotMenu,
  ShotBox,
  ShotActive,
  Resize,
  NoChinese,
  Menu,
  Touch,
  WaitFile,
  Close,
};

struct Step {
  Verb verb = Verb::Close;
  int id = 0;
  int row = 0;
  int col = 0;
  std::string text;  // key sequence, text, path or button
  std::string more;  // the message box text of an answer
  int line = 0;      // in the script, for reports
  std::string source;
};

struct ParsedScript {
  std::vector<Step> steps;
  std::string error;  // the first bad line; empty when all parsed
};

ParsedScript ParseScript(const std::string& text);

}  // namespace brevix::e2e
