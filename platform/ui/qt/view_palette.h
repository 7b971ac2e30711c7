// The colours of the view's widgets: the classic desktop scheme, and a
// control's own text and background colours over it.
#pragma once

#include <QPalette>
#include <QWidget>

#include "platform/ui/window_model.h"

namespace brevix::ui::qt {

QPalette schemePalette();
QPalette paletteFor(const QWidget* widget, const Control& c);

}  // namespace brevix::ui::qt
