#include "platform/ui/qt/text_progress.h"

#include <QPainter>

#include "platform/ui/qt/qt_convert.h"

namespace brevix::ui::qt {

TextProgress::TextProgress(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void TextProgress::setState(const Control& control) {
  range_ = control.range;
  text_ = toQString(control.text);
  bar_ = control.barColor.value_or(systemColor(SystemColor::Highlight));
  textColor_ = control.textColor.value_or(systemColor(SystemColor::WindowText));
  update();
}

void TextProgress::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int span = range_.max - range_.min;
  long long filled = 0;
  if (span > 0) filled = static_cast<long long>(range_.position - range_.min) * width() / span;
  const int split = static_cast<int>(std::clamp<long long>(filled, 0, width()));
  painter.fillRect(QRect(0, 0, split, height()), toQColor(bar_));
  painter.fillRect(QRect(split, 0, width() - split, height()), toQColor(systemColor(SystemColor::ButtonFace)));
  if (!text_.isEmpty()) {
    painter.setPen(toQColor(textColor_));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
  }
}

}  // namespace brevix::ui::qt
