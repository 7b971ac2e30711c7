// The main window's input messages for the view, decoded: the scroll bar,
// the wheel, cell clicks, the cell editor's changes and a new window size.
#include "app/hexview/hex_view.h"
#include "platform/ui/input_messages.h"

namespace brevix::app {

void CHexView::OnInput(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
  const int id = static_cast<int>(wParam);
  switch (message) {
    case ui::UI_SCROLL: OnScroll(id, ui::scrollCode(lParam), ui::scrollPosition(lParam)); break;
    case ui::UI_WHEEL: OnWheel(static_cast<int>(lParam)); break;
    case ui::UI_CELL_CLICK:
      if (id == IDC_HEX_GRID) OnCellClick(ui::clickRow(lParam), ui::clickCol(lParam), ui::clickX(lParam));
      break;
    case ui::UI_SIZE: FitToGrid(); break;
    case ui::UI_EDIT_CHANGE:
      if (id == IDC_CELL_EDITOR) OnEditorChange(ui::Selection{ui::selectionStart(lParam), ui::selectionEnd(lParam)});
      break;
    default: break;
  }
}

}  // namespace brevix::app
