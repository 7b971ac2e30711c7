// The window's owner-drawn buttons: an icon (or a picture) and a caption on
// a flat face that raises a thin border under the mouse and sinks it while
// pressed; check-style buttons keep the pressed look while checked.
// paintFace is the one place a textured face (the shaded buttons) plugs in.
#pragma once

#include <QAbstractButton>

#include "platform/ui/window_model.h"

namespace brevix::ui::qt {

class IconButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit IconButton(QWidget* parent);
  void setState(const Control& control);
  bool hovered() const { return hovered_; }
  QSize sizeHint() const override;

 protected:
  // The background of the face, before border, icon and caption.
  virtual void paintFace(QPainter& painter, bool pressed);
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void paintBorder(QPainter& painter, bool pressed);
  QRect paintImage(QPainter& painter, bool pressed);
  void paintCaption(QPainter& painter, bool pressed, const QRect& image);

  Control control_;
  bool hovered_ = false;
};

}  // namespace brevix::ui::qt
