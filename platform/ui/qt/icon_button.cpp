#include "platform/ui/qt/icon_button.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>

#include "platform/ui/prompter.h"
#include "platform/ui/qt/qt_convert.h"

namespace brevix::ui::qt {

namespace {

constexpr int kImageInset = 3;  // the image origin
constexpr int kPressedShift = 1;
constexpr int kFocusInset = 3;
constexpr int kCaptionGap = 4;

void frame(QPainter& painter, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
  painter.setPen(topLeft);
  painter.drawLine(r.topLeft(), r.topRight());
  painter.drawLine(r.topLeft(), r.bottomLeft());
  painter.setPen(bottomRight);
  painter.drawLine(r.bottomLeft(), r.bottomRight());
  painter.drawLine(r.topRight(), r.bottomRight());
}

QColor scheme(SystemColor which) { return toQColor(systemColor(which)); }

}  // namespace

IconButton::IconButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
}

void IconButton::setState(const Control& control) {
  // A disabled button shows no hover look, and a new entry sounds again.
  if (!control.enabled) hovered_ = false;
  control_ = control;
  setText(toQString(control.text));
  update();
}

QSize IconButton::sizeHint() const { return QSize(control_.rect.w, control_.rect.h); }

void IconButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  if (!isEnabled() || hovered_) return;
  // A drag that started elsewhere does not light the button up.
  if (QGuiApplication::mouseButtons() & Qt::LeftButton) return;
  hovered_ = true;
  update();
  if (!control_.hoverSound.empty()) prompter().playSound(control_.hoverSound);
}

void IconButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  hovered_ = false;
  update();
}

void IconButton::paintFace(QPainter& painter, bool pressed) {
  painter.fillRect(rect(), toQColor(control_.backgroundColor.value_or(systemColor(SystemColor::ButtonFace))));
  // A face the program computed (the shaded buttons): the hover face while
  // hovered, one pixel right and down while also pressed.
  const ButtonLook& look = control_.look;
  const int hoverFace = look.hoverFaceImage != 0 ? look.hoverFaceImage : look.faceImage;
  const QPixmap face = imagePixmap(hovered_ ? hoverFace : look.faceImage);
  if (face.isNull()) return;
  const int shift = hovered_ && pressed ? kPressedShift : 0;
  painter.drawPixmap(shift, shift, face);
}

void IconButton::paintBorder(QPainter& painter, bool pressed) {
  const ButtonLook& look = control_.look;
  const QRect r = rect();
  if (pressed) {
    if (look.flat && look.drawBorder) {
      frame(painter, r, scheme(SystemColor::ButtonShadow), scheme(SystemColor::ButtonHighlight));
    } else if (!look.flat) {
      painter.setPen(scheme(SystemColor::ButtonShadow));
      painter.drawRect(r.adjusted(0, 0, -1, -1));
    }
    return;
  }
  if (look.flat) {
    if (hovered_ && look.drawBorder && isEnabled()) {
      frame(painter, r, scheme(SystemColor::ButtonHighlight), scheme(SystemColor::ButtonShadow));
    }
    return;
  }
  frame(painter, r, scheme(SystemColor::ButtonHighlight), scheme(SystemColor::DarkShadow3D));
  frame(painter, r.adjusted(1, 1, -1, -1), scheme(SystemColor::Light3D), scheme(SystemColor::ButtonShadow));
}

QRect IconButton::paintImage(QPainter& painter, bool pressed) {
  const ButtonLook& look = control_.look;
  QPixmap pixmap;
  if (look.picture != 0) {
    pixmap = look.pictureTransparent ? imagePixmap(look.picture, *look.pictureTransparent) : imagePixmap(look.picture);
  } else {
    const int in = look.iconIn != 0 ? look.iconIn : look.iconOut;
    pixmap = imagePixmap((pressed || hovered_) ? in : look.iconOut);
  }
  if (pixmap.isNull()) return QRect(kImageInset, height() / 2, 0, 0);
  const int room = height() - 2 * kImageInset;
  QSize size = pixmap.size();
  if (size.height() > room && room > 0) size.scale(room, room, Qt::KeepAspectRatio);
  const int shift = pressed ? kPressedShift : 0;
  QRect place;
  if (look.picture != 0 || text().isEmpty()) {
    place = QRect(QPoint(0, 0), size);
    place.moveCenter(rect().center());
  } else {
    switch (look.iconPlacement) {
      case 1: place = QRect(width() - kImageInset - size.width(), (height() - size.height()) / 2, size.width(), size.height()); break;
      case 2: place = QRect((width() - size.width()) / 2, kImageInset, size.width(), size.height()); break;
      case 3: place = QRect((width() - size.width()) / 2, height() - kImageInset - size.height(), size.width(), size.height()); break;
      default: place = QRect(kImageInset, (height() - size.height()) / 2, size.width(), size.height()); break;
    }
  }
  const QIcon icon(pixmap);
  const QPixmap drawn = icon.pixmap(size, isEnabled() || look.picture != 0 ? QIcon::Normal : QIcon::Disabled);
  painter.drawPixmap(place.translated(shift, shift), drawn);
  // The caption is laid out against the image at rest and shifts on its own.
  return place;
}

void IconButton::paintCaption(QPainter& painter, bool pressed, const QRect& image) {
  if (text().isEmpty()) return;
  QRect area = rect().adjusted(kImageInset, kImageInset, -kImageInset, -kImageInset);
  if (image.width() > 0) {
    switch (control_.look.iconPlacement) {
      case 1: area.setRight(image.left() - kCaptionGap); break;
      case 2: area.setTop(image.bottom() + 1); break;
      case 3: area.setBottom(image.top() - 1); break;
      default: area.setLeft(image.right() + kCaptionGap); break;
    }
  }
  if (pressed) area.translate(kPressedShift, kPressedShift);
  const Color textColor = isEnabled() ? control_.textColor.value_or(systemColor(SystemColor::ButtonText))
                                      : systemColor(SystemColor::GrayText);
  painter.setPen(toQColor(textColor));
  painter.setFont(font());
  painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text());
}

void IconButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool pressed = isDown() || (control_.look.checkStyle && control_.checked);
  paintFace(painter, pressed);
  paintBorder(painter, pressed);
  const QRect image = paintImage(painter, pressed);
  paintCaption(painter, pressed, image);
  if (hasFocus() && (!control_.look.flat || control_.look.drawFlatFocus)) {
    QPen pen(scheme(SystemColor::ButtonText));
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    painter.drawRect(rect().adjusted(kFocusInset, kFocusInset, -kFocusInset - 1, -kFocusInset - 1));
  }
}

}  // namespace brevix::ui::qt
