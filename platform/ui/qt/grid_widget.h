// The grid area: a custom-painted table that draws only the cells an
// update touches, from a copy of the model's grid kept on the GUI thread.
#pragma once

#include <QWidget>

#include <optional>

#include "platform/ui/qt/input_poster.h"
#include "platform/ui/window_model.h"

namespace brevix::ui::qt {

class GridWidget : public QWidget {
  Q_OBJECT

 public:
  GridWidget(const InputPoster& poster, int id, QWidget* parent);

  void reloadLayout();
  void reloadCells(const CellRange& range);
  void reloadFocus();
  void setAcceptsDrops(bool accept);
  // The font the cells are drawn in.
  const QFont& cellFont() const { return font_; }

  static constexpr int kFrame = kGridFrame;  // sunken edge around the cells

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QRect cellArea(const CellRange& range) const;
  std::optional<CellPos> cellAt(QPoint point) const;
  void paintCell(QPainter& painter, int row, int col);

  InputPoster poster_;
  int id_;
  Grid grid_;
  QFont font_;
  std::optional<CellPos> pressed_;
};

}  // namespace brevix::ui::qt
