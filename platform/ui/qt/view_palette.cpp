/*
 * Supplies the palettes in two layers. schemePalette fills a fresh palette with the desktop
 * scheme, and paletteFor lays a control's own colours over the palette its parent widget has. A
 * control without colours therefore shows whatever its parent shows.
 */
#include "platform/ui/qt/view_palette.h"

#include "platform/ui/qt/qt_convert.h"

namespace brevix::ui::qt {

QPalette paletteFor(const QWidget* widget, const Control& c) {
  // Starting from the parent's palette, not the widget's own, makes a colour disappear again once
  // the control no longer has it.
  QPalette palette = widget->parentWidget() ? widget->parentWidget()->palette() : QPalette();
  if (c.textColor) {
    const QColor text = toQColor(*c.textColor);
    // Qt widgets differ in the role they draw text with: labels use WindowText, edits Text and
    // push buttons ButtonText.
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
  }
  if (c.backgroundColor) {
    const QColor back = toQColor(*c.backgroundColor);
    palette.setColor(QPalette::Window, back);
    palette.setColor(QPalette::Base, back);
    palette.setColor(QPalette::Button, back);
  }
  return palette;
}

QPalette schemePalette() {
  QPalette p;
  auto set = [&p](QPalette::ColorRole role, SystemColor which) { p.setColor(role, toQColor(systemColor(which))); };
  set(QPalette::Window, SystemColor::ButtonFace);
  set(QPalette::Button, SystemColor::ButtonFace);
  set(QPalette::WindowText, SystemColor::WindowText);
  set(QPalette::ButtonText, SystemColor::ButtonText);
  set(QPalette::Base, SystemColor::Window);
  set(QPalette::Text, SystemColor::WindowText);
  set(QPalette::Highlight, SystemColor::Highlight);
  set(QPalette::HighlightedText, SystemColor::HighlightText);
  set(QPalette::Light, SystemColor::ButtonHighlight);
  set(QPalette::Midlight, SystemColor::Light3D);
  set(QPalette::Mid, SystemColor::ButtonShadow);
  set(QPalette::Dark, SystemColor::ButtonShadow);
  set(QPalette::Shadow, SystemColor::DarkShadow3D);
  // setColor without a group writes every colour group, so the disabled greys must follow the
  // plain text roles or they would be overwritten.
  p.setColor(QPalette::Disabled, QPalette::WindowText, toQColor(systemColor(SystemColor::GrayText)));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, toQColor(systemColor(SystemColor::GrayText)));
  p.setColor(QPalette::Disabled, QPalette::Text, toQColor(systemColor(SystemColor::GrayText)));
  p.setColor(QPalette::ToolTipBase, QColor(255, 255, 225));
  p.setColor(QPalette::ToolTipText, QColor(0, 0, 0));
  return p;
}

}  // namespace brevix::ui::qt
