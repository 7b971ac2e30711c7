// A progress bar that also shows a text, centred over the whole bar.
#pragma once

#include <QWidget>

#include "platform/ui/window_model.h"

namespace brevix::ui::qt {

class TextProgress : public QWidget {
  Q_OBJECT

 public:
  explicit TextProgress(QWidget* parent);
  void setState(const Control& control);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Range range_;
  QString text_;
  Color bar_ = rgb(0, 0, 255);
  Color textColor_ = rgb(0, 0, 0);
};

}  // namespace brevix::ui::qt
