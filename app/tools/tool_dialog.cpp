#include "app/tools/tool_dialog.h"

#include "app/language/translation.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/prompter.h"
#include "platform/ui/window_host.h"

namespace brevix::app {

namespace tool_controls {

// Labels, values, buttons and check boxes take the original texts and show
// them in the window's language; an edit's text is the user's.
ui::Control Label(const char* text, ui::Rect rect) {
  ui::Control c;
  c.kind = ui::ControlKind::StaticText;
  c.text = Tr(text);
  c.rect = rect;
  c.align = ui::TextAlign::Right;
  return c;
}

ui::Control Edit(int id, ui::Rect rect, int limit, bool upperCase, const char* text) {
  ui::Control c;
  c.id = id;
  c.kind = ui::ControlKind::Edit;
  c.rect = rect;
  c.textLimit = limit;
  c.upperCase = upperCase;
  c.border = true;
  c.text = text;
  return c;
}

ui::Control Value(int id, const char* text, ui::Rect rect) {
  ui::Control c;
  c.id = id;
  c.kind = ui::ControlKind::StaticText;
  c.text = Tr(text);
  c.rect = rect;
  c.border = true;
  return c;
}

ui::Control Button(int id, const char* text, ui::Rect rect, bool isDefault) {
  ui::Control c;
  c.id = id;
  c.kind = ui::ControlKind::Button;
  c.text = Tr(text);
  c.rect = rect;
  c.defaultButton = isDefault;
  return c;
}

ui::Control Check(int id, ui::ControlKind kind, const char* text, ui::Rect rect) {
  ui::Control c;
  c.id = id;
  c.kind = kind;
  c.text = Tr(text);
  c.rect = rect;
  c.radioGroup = kind == ui::ControlKind::RadioButton ? 1 : 0;
  return c;
}

}  // namespace tool_controls

CToolDialog::CToolDialog(const char* caption, int width, int height)
    : m_caption(caption), m_width(width), m_height(height) {}

CToolDialog::~CToolDialog() {
  if (m_hWnd == nullptr) return;
  if (!m_closed && !m_modal) ui::windowHost().closeWindow(m_model);
  platform::destroyWindow(m_hWnd);
}

void CToolDialog::Create() {
  if (m_hWnd != nullptr) return;
  m_hWnd = platform::createWindow(
      [this](platform::WindowHandle, std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
        return WindowProc(message, wParam, lParam);
      });
  m_model.setOwner(m_hWnd);
  ui::BatchUpdate batch(m_model);
  m_model.setCaption(Tr(m_caption));
  m_model.setClientSize(m_width, m_height);
  m_model.setFont(ui::Font{kToolFontFace, kToolFontPoints});
  m_model.setMinimizeBox(false);
  const std::vector<ui::Control> controls = Controls();
  for (const ui::Control& control : controls) m_model.addControl(control);
  for (const ui::Control& control : controls) {
    if (control.kind == ui::ControlKind::Edit) {
      m_model.setFocus(control.id);
      break;
    }
  }
}

int CToolDialog::DoModal() {
  Create();
  m_modal = true;
  m_closed = false;
  const int code = ui::windowHost().runModal(m_model);
  m_closed = true;
  return code;
}

bool CToolDialog::ShowModeless() {
  Create();
  m_modal = false;
  m_closed = false;
  return ui::windowHost().showWindow(m_model);
}

void CToolDialog::Close() {
  if (m_closed) return;
  m_closed = true;
  if (m_modal) {
    ui::windowHost().endModal(m_model, ui::IDCANCEL);
  } else {
    ui::windowHost().closeWindow(m_model);
  }
}

int CToolDialog::Message(const std::string& text, const std::string& caption, unsigned style) {
  ui::MessageBoxRequest box;
  box.owner = m_hWnd;
  box.text = text;
  box.caption = caption;
  box.style = style;
  return ui::prompter().messageBox(box);
}

void CToolDialog::Warn(const char* original) { Message(Tr(original), Tr(kHintCaption), ui::MB_OK | ui::MB_ICONWARNING); }

platform::LRESULT CToolDialog::WindowProc(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
  switch (message) {
    case ui::UI_COMMAND: OnCommand(static_cast<int>(wParam)); break;
    case ui::UI_EDIT_CHANGE:
      OnEditChange(static_cast<int>(wParam), ui::Selection{ui::selectionStart(lParam), ui::selectionEnd(lParam)});
      break;
    case ui::UI_CLOSE: OnCommand(ui::IDCANCEL); break;
    default: break;
  }
  return 0;
}

void CToolDialog::OnCommand(int id) {
  if (m_closed) return;
  if (id == ui::IDCANCEL) {
    OnCancel();
    Close();
  } else if (id == OkId()) {
    OnOk();
  } else {
    OnControl(id);
  }
}

void CToolDialog::OnEditChange(int id, ui::Selection selection) {
  for (const CheckedField& field : CheckedFields()) {
    if (field.id != id) continue;
    const std::optional<FieldRefusal> refusal = CheckTypedCharacter(m_model.text(id), selection.end, field.allowed);
    if (!refusal) return;
    m_model.setText(id, refusal->text);
    Warn(field.message);
    m_model.setSelection(id, ui::Selection{refusal->caret, refusal->caret});
    return;
  }
}

}  // namespace brevix::app
