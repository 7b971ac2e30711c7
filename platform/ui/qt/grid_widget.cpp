#include "platform/ui/qt/grid_widget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <utility>

#include "platform/ui/drop_files.h"
#include "platform/ui/input_messages.h"
#include "platform/ui/qt/qt_convert.h"

namespace brevix::ui::qt {

namespace {
constexpr int kTextMargin = 2;
}

GridWidget::GridWidget(const InputPoster& poster, int id, QWidget* parent)
    : QWidget(parent), poster_(poster), id_(id) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
  reloadLayout();
}

void GridWidget::reloadLayout() {
  grid_ = poster_.model().grid(id_).value_or(Grid{});
  font_ = toQFont(grid_.font);
  update();
}

void GridWidget::reloadCells(const CellRange& range) {
  CellRange clipped{std::max(range.top, 0), std::max(range.left, 0), std::min(range.bottom, grid_.rows - 1),
                    std::min(range.right, grid_.cols - 1)};
  if (clipped.empty()) return;
  const std::vector<Cell> cells = poster_.model().cells(id_, clipped);
  const std::size_t width = static_cast<std::size_t>(clipped.right - clipped.left + 1);
  if (cells.size() != width * static_cast<std::size_t>(clipped.bottom - clipped.top + 1)) {
    reloadLayout();  // the layout moved under us; its own change follows
    return;
  }
  std::size_t k = 0;
  for (int r = clipped.top; r <= clipped.bottom; ++r) {
    for (int c = clipped.left; c <= clipped.right; ++c) {
      grid_.cells[static_cast<std::size_t>(r * grid_.cols + c)] = cells[k++];
    }
  }
  update(cellArea(clipped));
}

void GridWidget::reloadFocus() {
  const std::optional<Grid> fresh = poster_.model().grid(id_);
  if (!fresh) return;
  // The old and the new focus cell both need repainting.
  std::optional<CellPos> before = grid_.focus;
  grid_.focus = fresh->focus;
  grid_.showFocusMark = fresh->showFocusMark;
  for (const std::optional<CellPos>& p : {before, grid_.focus}) {
    if (p) update(cellArea(CellRange{p->row, p->col, p->row, p->col}));
  }
}

void GridWidget::setAcceptsDrops(bool accept) { setAcceptDrops(accept); }

QRect GridWidget::cellArea(const CellRange& range) const {
  if (range.empty() || !grid_.inside(range.top, range.left) || !grid_.inside(range.bottom, range.right)) {
    return rect();
  }
  const Rect first = grid_.cellRect(range.top, range.left);
  const Rect last = grid_.cellRect(range.bottom, range.right);
  return QRect(QPoint(first.x + kFrame, first.y + kFrame), QPoint(last.x + last.w + kFrame, last.y + last.h + kFrame));
}

std::optional<CellPos> GridWidget::cellAt(QPoint point) const {
  return grid_.cellAt(point.x() - kFrame, point.y() - kFrame);
}

void GridWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect dirty = event->rect();
  painter.fillRect(dirty, toQColor(systemColor(SystemColor::ButtonFace)));
  painter.setFont(font_);
  // Only the rows and columns the dirty rectangle crosses.
  int y = kFrame;
  for (int r = 0; r < grid_.rows; ++r) {
    const int h = grid_.rowHeights[static_cast<std::size_t>(r)];
    if (y > dirty.bottom()) break;
    if (y + h > dirty.top()) {
      int x = kFrame;
      for (int c = 0; c < grid_.cols; ++c) {
        const int w = grid_.colWidths[static_cast<std::size_t>(c)];
        if (x > dirty.right()) break;
        if (x + w > dirty.left()) paintCell(painter, r, c);
        x += w;
      }
    }
    y += h;
  }
  // The sunken edge.
  painter.setPen(toQColor(systemColor(SystemColor::ButtonShadow)));
  painter.drawLine(0, 0, width() - 1, 0);
  painter.drawLine(0, 0, 0, height() - 1);
  painter.setPen(toQColor(systemColor(SystemColor::ButtonHighlight)));
  painter.drawLine(0, height() - 1, width() - 1, height() - 1);
  painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
}

void GridWidget::paintCell(QPainter& painter, int row, int col) {
  const Rect r = grid_.cellRect(row, col);
  const QRect box(r.x + kFrame, r.y + kFrame, r.w, r.h);
  painter.fillRect(box, toQColor(grid_.backgroundOf(row, col)));
  // Lines on the right and bottom edge of every cell.
  painter.setPen(toQColor(grid_.lineColor));
  painter.drawLine(box.right(), box.top(), box.right(), box.bottom());
  painter.drawLine(box.left(), box.bottom(), box.right(), box.bottom());
  const Cell& cell = grid_.cell(row, col);
  if (!cell.text.empty()) {
    painter.setPen(toQColor(grid_.textColorOf(row, col)));
    const QRect text = box.adjusted(kTextMargin, 0, -kTextMargin, -1);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, toQString(cell.text));
  }
  if (grid_.showFocusMark && grid_.focus == CellPos{row, col}) {
    QPen pen(toQColor(systemColor(SystemColor::WindowText)));
    pen.setWidth(2);
    painter.setPen(pen);
    painter.drawRect(box.adjusted(1, 1, -1, -1));
  }
}

void GridWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = cellAt(event->position().toPoint());
  if (pressed_) poster_.model().setFocusCell(id_, pressed_->row, pressed_->col);
  poster_.model().setFocus(id_);
}

// The click belongs to the cell pressed, which took the focus, wherever the
// button comes up: the owner's editor follows the focus and never stays
// over a cell the focus has left.
void GridWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const std::optional<CellPos> cell = std::exchange(pressed_, std::nullopt);
  if (!cell) return;
  const Rect box = grid_.cellRect(cell->row, cell->col);
  const QPoint p = event->position().toPoint();
  const int x = std::clamp(p.x() - kFrame - box.x, 0, std::max(box.w - 1, 0));
  const int y = std::clamp(p.y() - kFrame - box.y, 0, std::max(box.h - 1, 0));
  poster_.post(UI_CELL_CLICK, static_cast<platform::WPARAM>(id_), packCellClick(cell->row, cell->col, x, y));
}

namespace {

// A file dropped on the grid is opened, never taken away from its folder:
// the drop is a copy, whatever the source proposed (a file manager moves
// on Shift, or by default between folders of one disk).
bool acceptAsCopy(QDropEvent* event) {
  if (!event->mimeData()->hasUrls() || !(event->possibleActions() & Qt::CopyAction)) return false;
  event->setDropAction(Qt::CopyAction);
  event->accept();
  return true;
}

}  // namespace

void GridWidget::dragEnterEvent(QDragEnterEvent* event) { acceptAsCopy(event); }

void GridWidget::dragMoveEvent(QDragMoveEvent* event) { acceptAsCopy(event); }

void GridWidget::dropEvent(QDropEvent* event) {
  std::vector<std::string> paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  }
  if (paths.empty() || !acceptAsCopy(event)) return;
  const DropHandle drop = makeDrop(std::move(paths));
  if (!poster_.post(UI_DROP_FILES, static_cast<platform::WPARAM>(id_), dropToParam(drop))) releaseDrop(drop);
}

}  // namespace brevix::ui::qt
