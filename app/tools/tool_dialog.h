// The frame of the data-tool dialogs: an own window and window model, shown
// modal or beside the main window, with the controls of its template, the
// character checks of its entry fields and its "提示" warnings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/language/translation.h"
#include "app/tools/field_check.h"
#include "platform/message_queue.h"
#include "platform/ui/window_model.h"

namespace brevix::app {

inline constexpr const char* kToolFontFace = "宋体";
inline constexpr int kToolFontPoints = 12;
inline constexpr const char* kHintCaption = N_("提示");

// An entry field whose typed characters are checked, and what a refusal says.
struct CheckedField {
  int id;
  FieldChars allowed;
  const char* message;
};

// Controls of a template, built the same way in every dialog. The texts are
// the originals (marked with N_); the controls show them through Tr.
namespace tool_controls {
ui::Control Label(const char* text, ui::Rect rect);
ui::Control Edit(int id, ui::Rect rect, int limit, bool upperCase, const char* text);
ui::Control Value(int id, const char* text, ui::Rect rect);  // a static that shows a result
ui::Control Button(int id, const char* text, ui::Rect rect, bool isDefault);
ui::Control Check(int id, ui::ControlKind kind, const char* text, ui::Rect rect);
}  // namespace tool_controls

class CToolDialog {
 public:
  virtual ~CToolDialog();
  CToolDialog(const CToolDialog&) = delete;
  CToolDialog& operator=(const CToolDialog&) = delete;

  // Makes the window on the calling thread, which then handles its input.
  void Create();
  // Create, then shows it modal until Cancel; the end code.
  int DoModal();
  // Create, then shows it beside the other windows.
  bool ShowModeless();
  // Cancel: a modal run ends, a modeless window closes.
  void Close();
  bool Closed() const { return m_closed; }

  ui::WindowModel& Model() { return m_model; }
  platform::WindowHandle Handle() const { return m_hWnd; }

 protected:
  // `caption`: the original text, shown through Tr.
  CToolDialog(const char* caption, int width, int height);

  virtual std::vector<ui::Control> Controls() const = 0;
  virtual std::vector<CheckedField> CheckedFields() const { return {}; }
  virtual void OnOk() = 0;
  virtual int OkId() const { return 1; }
  // Any other button or check box; check boxes are toggled already.
  virtual void OnControl(int) {}
  // Cancel, Esc and the close box; the dialog ends afterwards.
  virtual void OnCancel() {}

  // A message box owned by this dialog; the answer.
  int Message(const std::string& text, const std::string& caption, unsigned style);
  // The "提示" box with the warning icon, for an original text.
  void Warn(const char* original);

 private:
  platform::LRESULT WindowProc(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);
  void OnCommand(int id);
  void OnEditChange(int id, ui::Selection selection);

  const char* m_caption;
  int m_width;
  int m_height;
  ui::WindowModel m_model;
  platform::WindowHandle m_hWnd = nullptr;
  bool m_modal = false;
  bool m_closed = false;
};

}  // namespace brevix::app
