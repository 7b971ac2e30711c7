// The view's controls: one Qt widget per control of the model, made to
// match it, and the user's input on it written back and posted.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include "platform/ui/input_messages.h"
#include "platform/ui/qt/grid_widget.h"
#include "platform/ui/qt/icon_button.h"
#include "platform/ui/qt/qt_convert.h"
#include "platform/ui/qt/text_progress.h"
#include "platform/ui/qt/view_palette.h"
#include "platform/ui/qt/window_view.h"

namespace brevix::ui::qt {

namespace {

using platform::WPARAM;

// Actions without a case of their own, such as SliderNoAction, come out as SCROLL_END.
unsigned scrollCodeOf(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return SCROLL_LINE_UP;
    case QAbstractSlider::SliderSingleStepAdd: return SCROLL_LINE_DOWN;
    case QAbstractSlider::SliderPageStepSub: return SCROLL_PAGE_UP;
    case QAbstractSlider::SliderPageStepAdd: return SCROLL_PAGE_DOWN;
    case QAbstractSlider::SliderToMinimum: return SCROLL_TOP;
    case QAbstractSlider::SliderToMaximum: return SCROLL_BOTTOM;
    case QAbstractSlider::SliderMove: return SCROLL_THUMB_TRACK;
    default: return SCROLL_END;
  }
}

Qt::Alignment alignmentOf(TextAlign align) {
  switch (align) {
    case TextAlign::Center: return Qt::AlignHCenter | Qt::AlignVCenter;
    case TextAlign::Right: return Qt::AlignRight | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

// Without a selection QLineEdit gives -1 as its start, so the caret stands for both ends: a caret
// at 3 gives {3, 3}. The end is one past the last selected character, so characters 2 to 4 give
// {2, 5}.
Selection selectionOf(const QLineEdit* edit) {
  if (!edit->hasSelectedText()) return Selection{edit->cursorPosition(), edit->cursorPosition()};
  return Selection{edit->selectionStart(), edit->selectionEnd()};
}

}  // namespace

// Makes the widget and connects its signals but sets no state; syncWidget must follow. The
// handlers capture the id and not c, since the reference need not outlive this call.
QWidget* WindowView::createWidget(const Control& c) {
  const int id = c.id;
  switch (c.kind) {
    case ControlKind::Button: {
      auto* b = new QPushButton(client_);
      connect(b, &QPushButton::clicked, this, [this, id] { clicked(id); });
      return b;
    }
    case ControlKind::CheckBox: {
      auto* b = new QCheckBox(client_);
      // clicked, unlike toggled, is not emitted by setChecked, so syncing the check state never
      // counts as a click.
      connect(b, &QCheckBox::clicked, this, [this, id, b] {
        model_.setChecked(id, b->isChecked());
        clicked(id);
      });
      return b;
    }
    case ControlKind::RadioButton: {
      auto* b = new QRadioButton(client_);
      b->setAutoExclusive(false);  // the model keeps the groups
      connect(b, &QRadioButton::clicked, this, [this, id] {
        model_.setChecked(id, true);
        clicked(id);
      });
      return b;
    }
    case ControlKind::GroupBox: return new QGroupBox(client_);
    case ControlKind::Edit: {
      auto* e = new QLineEdit(client_);
      // textEdited is not emitted by setText, so neither a sync nor the upper-casing below leads
      // back in here.
      connect(e, &QLineEdit::textEdited, this, [this, id, e](const QString& typed) {
        const std::optional<Control> c = model_.control(id);
        if (!c) return;
        if (c->upperCase && typed != typed.toUpper()) {
          // setText moves the cursor to the end. Typing x after AB in ABCD gives ABXCD with the
          // cursor at 3; without putting it back, the next letter would land at 5.
          const int cursor = e->cursorPosition();
          e->setText(typed.toUpper());
          e->setCursorPosition(cursor);
        }
        const Selection s = selectionOf(e);
        // The message carries only the id and the selection, so the text has to be in the model
        // before it is posted.
        model_.userEdit(id, e->text().toStdString(), s);
        poster_.post(UI_EDIT_CHANGE, static_cast<WPARAM>(id), packSelection(s.start, s.end));
      });
      auto noteSelection = [this, id, e] {
        // Setting the text in syncWidget moves the caret and raises these signals too. Without
        // this test that passing position would replace the model's selection before it is
        // applied.
        if (!syncing_) model_.setSelection(id, selectionOf(e));
      };
      connect(e, &QLineEdit::cursorPositionChanged, this, noteSelection);
      connect(e, &QLineEdit::selectionChanged, this, noteSelection);
      return e;
    }
    case ControlKind::ComboBox: {
      auto* box = new QComboBox(client_);
      // activated reports only the user's choice, not setCurrentIndex, so no syncing_ test is
      // needed here.
      connect(box, &QComboBox::activated, this, [this, id](int index) {
        model_.setCurrentItem(id, index);
        poster_.post(UI_SELECTION_CHANGE, static_cast<WPARAM>(id), index);
      });
      return box;
    }
    case ControlKind::ListBox: {
      auto* list = new QListWidget(client_);
      connect(list, &QListWidget::currentRowChanged, this, [this, id](int row) {
        // currentRowChanged also fires when syncWidget clears, fills or selects, and those must
        // not be posted as the user's choice.
        if (syncing_) return;
        model_.setCurrentItem(id, row);
        poster_.post(UI_SELECTION_CHANGE, static_cast<WPARAM>(id), row);
      });
      return list;
    }
    case ControlKind::ProgressBar: return new TextProgress(client_);
    case ControlKind::ScrollBar: {
      auto* bar = new QScrollBar(Qt::Vertical, client_);
      bar->setFocusPolicy(Qt::ClickFocus);
      connect(bar, &QScrollBar::actionTriggered, this, [this, id, bar](int action) {
        const unsigned code = scrollCodeOf(action);
        // While this signal runs, sliderPosition already holds the target of the action but value
        // does not, so the message tells where the user wants to go.
        poster_.post(UI_SCROLL, static_cast<WPARAM>(id), packScroll(code, bar->sliderPosition()));
        // The owner moves the thumb; only a drag follows the mouse meanwhile.
        if (code != SCROLL_THUMB_TRACK) {
          // Putting the position back cancels Qt's own step. With the model at 10 and a page of 5,
          // a page down posts 15 and the thumb stays at 10 until the model moves it.
          if (const auto r = model_.range(id)) bar->setSliderPosition(r->position);
        }
      });
      connect(bar, &QScrollBar::sliderReleased, this, [this, id, bar] {
        poster_.post(UI_SCROLL, static_cast<WPARAM>(id), packScroll(SCROLL_THUMB_POSITION, bar->sliderPosition()));
        poster_.post(UI_SCROLL, static_cast<WPARAM>(id), packScroll(SCROLL_END, bar->sliderPosition()));
        // syncWidget leaves the thumb alone while it is held, so the bar catches up with the model
        // once the drag is over.
        syncControl(id);
      });
      return bar;
    }
    case ControlKind::Grid: return new GridWidget(poster_, id, client_);
    case ControlKind::IconButton: {
      auto* b = new IconButton(client_);
      connect(b, &IconButton::clicked, this, [this, id] {
        const std::optional<Control> c = model_.control(id);
        // The new state is worked out from the model, not from the button, and only for the check
        // style; other icon buttons just report the click.
        if (c && c->look.checkStyle) model_.setChecked(id, !c->checked);
        clicked(id);
      });
      return b;
    }
    case ControlKind::Hyperlink: {
      auto* link = new QLabel(client_);
      link->setTextFormat(Qt::RichText);
      link->setCursor(Qt::PointingHandCursor);
      // QLabel leaves external links unopened by default and emits linkActivated instead, so the
      // click reaches the owner like a button's.
      connect(link, &QLabel::linkActivated, this, [this, id] { clicked(id); });
      return link;
    }
    case ControlKind::StaticText: break;
  }
  auto* label = new QLabel(client_);
  // By default QLabel guesses whether its text is markup; plain text shows angle brackets as they
  // are.
  label->setTextFormat(Qt::PlainText);
  return label;
}

void WindowView::syncControl(int id) {
  QWidget* w = controlWidget(id);
  const std::optional<Control> c = model_.control(id);
  // Either can be gone by the time a queued change is applied.
  if (!w || !c) return;
  const bool wasSyncing = std::exchange(syncing_, true);
  syncWidget(w, *c);
  // The earlier value is restored, not simply false: inside applyPending the flag has to stay set
  // for the rest of the pass.
  syncing_ = wasSyncing;
}

// Applies the whole state of the control, whatever has changed. The casts are tested one after
// another and not as alternatives, so a check box passes through both the general button step and
// its own. Callers set syncing_ first, as many of these setters raise signals.
void WindowView::syncWidget(QWidget* w, const Control& c) {
  w->setGeometry(toQRect(c.rect));
  w->setEnabled(c.enabled);
  w->setToolTip(toQString(c.tooltip));
  w->setFont(c.font ? toQFont(*c.font) : QFont());  // an empty font inherits the window's
  w->setPalette(paletteFor(w, c));
  const QString text = toQString(c.text);
  if (auto* b = qobject_cast<QAbstractButton*>(w); b && c.kind != ControlKind::IconButton) {
    b->setText(text);
    b->setChecked(c.checked);
  }
  if (auto* b = qobject_cast<QCheckBox*>(w)) b->setCheckable(true), b->setChecked(c.checked);
  if (auto* b = qobject_cast<QRadioButton*>(w)) b->setCheckable(true), b->setChecked(c.checked);
  if (auto* b = qobject_cast<IconButton*>(w)) b->setState(c);
  if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(text);
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (c.kind == ControlKind::Hyperlink) {
      // Escaping keeps quotes and angle brackets in either string from breaking the tag. The
      // two-argument arg fills both places in one pass, so a %2 inside the target is not replaced.
      label->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(toQString(c.linkTarget).toHtmlEscaped(), text.toHtmlEscaped()));
    } else {
      label->setText(text);
    }
    label->setAlignment(alignmentOf(c.align));
    label->setAutoFillBackground(c.backgroundColor.has_value());
    label->setFrameStyle(c.border ? (QFrame::Panel | QFrame::Sunken) : QFrame::NoFrame);
  }
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    // A limit of 0 or less gives QLineEdit's own default, 32767. It is set before the text, which
    // would otherwise be cut at the previous limit.
    e->setMaxLength(c.textLimit > 0 ? c.textLimit : 32767);
    e->setReadOnly(c.readOnly);
    e->setFrame(c.border);
    e->setAlignment(alignmentOf(c.align));
    // setText drops the undo history and moves the caret, so it is called only for a real
    // difference.
    if (e->text() != text) e->setText(text);
    if (selectionOf(e) != c.selection) {
      // Equal ends are a bare caret: {4, 4} puts the cursor at 4, while {2, 5} selects three
      // characters from 2.
      if (c.selection.start == c.selection.end) {
        e->setCursorPosition(c.selection.end);
      } else {
        e->setSelection(c.selection.start, c.selection.end - c.selection.start);
      }
    }
  }
  if (auto* box = qobject_cast<QComboBox*>(w)) {
    QStringList items;
    for (const std::string& item : c.items) items << toQString(item);
    QStringList shown;
    for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
    // Refilling only on a difference leaves the box undisturbed when something else about the
    // control changed. clear also loses the current index, so that is set afterwards.
    if (shown != items) {
      box->clear();
      box->addItems(items);
    }
    box->setCurrentIndex(c.currentItem);
  }
  if (auto* list = qobject_cast<QListWidget*>(w)) {
    QStringList items;
    for (const std::string& item : c.items) items << toQString(item);
    if (list->count() != items.size()) {
      list->clear();
      list->addItems(items);
    }
    list->setCurrentRow(c.currentItem);
  }
  if (auto* progress = qobject_cast<TextProgress*>(w)) progress->setState(c);
  if (auto* bar = qobject_cast<QScrollBar*>(w)) {
    // The model's max is the last position in the content, Qt's the furthest the thumb may go.
    // With min 0, max 99 and page 10 the bar ends at 90; with max 5 and page 10 the result would
    // be -4 and is held at min, so the bar cannot move.
    bar->setRange(c.range.min, std::max(c.range.min, c.range.max - std::max(c.range.page - 1, 0)));
    bar->setPageStep(std::max(c.range.page, 1));
    bar->setSingleStep(1);
    if (!bar->isSliderDown()) bar->setValue(c.range.position);
  }
  if (auto* grid = qobject_cast<GridWidget*>(w)) {
    grid->setAcceptsDrops(c.acceptsDrops);
    grid->reloadLayout();
  }
  // A child created under a window already on screen stays hidden until it is shown, so this also
  // makes rebuilt controls appear, with their state in place.
  w->setVisible(c.visible);
}

}  // namespace brevix::ui::qt
