// Model values as Qt values: colours, rectangles, fonts and pictures.
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QString>

#include "platform/ui/ui_types.h"

namespace brevix::ui::qt {

inline QColor toQColor(Color c) {
  const Color r = resolve(c);
  return QColor(r.r, r.g, r.b);
}

inline QRect toQRect(const Rect& r) { return QRect(r.x, r.y, r.w, r.h); }

inline QString toQString(const std::string& text) { return QString::fromStdString(text); }

// Text in a sans face for Latin and a CJK face for Chinese (text_faces.h),
// hex text in a fixed-pitch face. Point sizes are taken at 96 dots per
// inch, as the dialogs were laid out.
QFont toQFont(const Font& font);

// The registered picture of an id, decoded once; a null pixmap when none.
QPixmap imagePixmap(int id);
// The same with one colour made transparent.
QPixmap imagePixmap(int id, Color transparent);

}  // namespace brevix::ui::qt
