#include "platform/ui/window_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace brevix::ui {
namespace {

constexpr int kEdit = 1027;
constexpr int kButton = 1019;
constexpr int kCombo = 1078;
constexpr int kBar = 1002;
constexpr int kProgress = 1031;
constexpr int kGrid = 1057;
constexpr int kRadioA = 1079;
constexpr int kRadioB = 1080;
constexpr int kOtherGroupRadio = 1090;

Control make(int id, ControlKind kind) {
  Control c;
  c.id = id;
  c.kind = kind;
  return c;
}

// Records every notification the model raises.
struct Recorder {
  std::mutex mutex;
  std::vector<std::vector<Change>> calls;

  Observer observer() {
    return [this](const WindowModel&, const std::vector<Change>& changes) {
      std::lock_guard lock(mutex);
      calls.push_back(changes);
    };
  }
  std::vector<Change> all() {
    std::lock_guard lock(mutex);
    std::vector<Change> out;
    for (const auto& call : calls) out.insert(out.end(), call.begin(), call.end());
    return out;
  }
  void reset() {
    std::lock_guard lock(mutex);
    calls.clear();
  }
};

class WindowModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model.addControl(make(kEdit, ControlKind::Edit));
    model.addControl(make(kButton, ControlKind::IconButton));
    model.addControl(make(kCombo, ControlKind::ComboBox));
    Control bar = make(kBar, ControlKind::ScrollBar);
    bar.range = Range{0, 100, 1, 0};
    model.addControl(bar);
    model.addControl(make(kProgress, ControlKind::ProgressBar));
    Control a = make(kRadioA, ControlKind::RadioButton);
    a.radioGroup = 1;
    a.checked = true;
    Control b = make(kRadioB, ControlKind::RadioButton);
    b.radioGroup = 1;
    Control other = make(kOtherGroupRadio, ControlKind::RadioButton);
    other.radioGroup = 2;
    other.checked = true;
    model.addControl(a);
    model.addControl(b);
    model.addControl(other);
    model.addControl(make(kGrid, ControlKind::Grid));
    // The hex view's layout: 22 x 18, a header row and column, and a
    // trailing fixed ASCII column.
    model.setGridSize(kGrid, 22, 18, 1, 1, 1);
    model.setColumnWidth(kGrid, 0, 80);
    for (int c = 1; c <= 16; ++c) model.setColumnWidth(kGrid, c, 25);
    model.setColumnWidth(kGrid, 17, 132);
    model.setMenu(menuBar());
    token = model.addObserver(recorder.observer());
  }

  static MenuItem item(int id, const char* text) {
    MenuItem m;
    m.id = id;
    m.text = text;
    return m;
  }

  static Menu menuBar() {
    MenuItem open = item(1004, "Open(&O)");
    MenuItem save = item(1075, "Save(&S)");
    save.grayed = true;
    save.enabled = false;
    MenuItem separator;
    separator.separator = true;
    MenuItem sound = item(32810, "Notifysound");
    sound.checked = true;
    MenuItem file = item(0, "File");
    file.items = {open, save, separator};
    MenuItem nested = item(0, "More");
    nested.items = {sound};
    MenuItem set = item(0, "Set");
    set.items = {nested};
    Menu menu;
    menu.popups = {file, set};
    return menu;
  }

  WindowModel model;
  Recorder recorder;
  WindowModel::ObserverToken token = 0;
};

struct ChangeCase {
  const char* name;
  std::function<bool(WindowModel&)> change;
  Change expected;
};

// Each setter raises exactly the change a view needs to repaint that part.
TEST_F(WindowModelTest, EachSetterRaisesItsOwnChange) {
  const std::vector<ChangeCase> cases = {
      {"text", [](WindowModel& m) { return m.setText(kEdit, "5A"); }, {ChangeKind::Control, kEdit, {}}},
      {"enable", [](WindowModel& m) { return m.setEnabled(kButton, false); }, {ChangeKind::Control, kButton, {}}},
      {"scroll", [](WindowModel& m) { return m.setPosition(kBar, 7); }, {ChangeKind::Control, kBar, {}}},
      {"progress text",
       [](WindowModel& m) { return m.updateControl(kProgress, [](Control& c) { c.text = "burned50%"; }); },
       {ChangeKind::Control, kProgress, {}}},
      {"cell", [](WindowModel& m) { return m.setCellText(kGrid, 3, 4, "5A"); },
       {ChangeKind::GridCells, kGrid, {3, 4, 3, 4}}},
      {"cell colour", [](WindowModel& m) { return m.setCellTextColor(kGrid, 2, 1, rgb(255, 0, 0)); },
       {ChangeKind::GridCells, kGrid, {2, 1, 2, 1}}},
      {"focus cell", [](WindowModel& m) { return m.setFocusCell(kGrid, 1, 1); }, {ChangeKind::GridFocus, kGrid, {}}},
      {"row height", [](WindowModel& m) { return m.setRowHeight(kGrid, 0, 20); }, {ChangeKind::GridLayout, kGrid, {}}},
      {"menu", [](WindowModel& m) { return m.enableMenuItem(1075, true).has_value(); }, {ChangeKind::Menu, 0, {}}},
      {"caption",
       [](WindowModel& m) {
         m.setCaption("QARM_Brevix Flash Programmer");
         return true;
       },
       {ChangeKind::Window, 0, {}}},
      {"keyboard focus",
       [](WindowModel& m) {
         m.setFocus(kEdit);
         return true;
       },
       {ChangeKind::Focus, kEdit, {}}},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.reset();
    ASSERT_TRUE(c.change(model));
    ASSERT_EQ(recorder.calls.size(), 1u);
    ASSERT_EQ(recorder.calls[0].size(), 1u);
    EXPECT_EQ(recorder.calls[0][0], c.expected);
    // The same value again changes nothing, so nothing is repainted.
    recorder.reset();
    c.change(model);
    EXPECT_TRUE(recorder.calls.empty());
  }
}

TEST_F(WindowModelTest, AGridRefreshInABatchIsOneNotificationCoveringTheChangedCells) {
  {
    BatchUpdate batch(model);
    for (int r = 1; r <= 21; ++r) {
      for (int c = 1; c <= 16; ++c) model.setCellText(kGrid, r, c, "FF");
    }
    {
      BatchUpdate nested(model);
      model.setCellText(kGrid, 0, 17, "     ASCII");
    }
    EXPECT_TRUE(recorder.calls.empty()) << "a nested batch must not deliver early";
  }
  ASSERT_EQ(recorder.calls.size(), 1u);
  ASSERT_EQ(recorder.calls[0].size(), 1u);
  EXPECT_EQ(recorder.calls[0][0], (Change{ChangeKind::GridCells, kGrid, {0, 1, 21, 17}}));
}

TEST_F(WindowModelTest, ABatchMergesChangesPerControlAndKeepsDistinctOnes) {
  {
    BatchUpdate batch(model);
    model.setText(kEdit, "5");
    model.setSelection(kEdit, {1, 1});
    model.setColors(kEdit, rgb(255, 0, 0), rgb(255, 255, 255));
    model.setEnabled(kButton, false);
  }
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0], (std::vector<Change>{{ChangeKind::Control, kEdit, {}},
                                                     {ChangeKind::Control, kButton, {}}}));
}

TEST_F(WindowModelTest, ABatchWithoutChangesIsSilentAndAnUnmatchedEndIsHarmless) {
  model.setText(kEdit, "AB");
  recorder.reset();
  {
    BatchUpdate batch(model);
    model.setText(kEdit, "AB");
  }
  model.endUpdate();
  model.setText(kEdit, "CD");
  ASSERT_EQ(recorder.calls.size(), 1u) << "the extra end must not start holding changes back";
}

TEST_F(WindowModelTest, MenuStateByCommandIdReportsThePreviousState) {
  EXPECT_FALSE(model.isMenuItemChoosable(1075));
  EXPECT_EQ(model.enableMenuItem(1075, true), std::optional<bool>(false));
  EXPECT_TRUE(model.isMenuItemChoosable(1075));
  EXPECT_EQ(model.enableMenuItem(1075, false), std::optional<bool>(true));
  const MenuItem save = *model.menuItem(1075);
  EXPECT_TRUE(save.grayed);
  EXPECT_FALSE(save.choosable());

  // An item two popups deep is found by its id alone.
  EXPECT_TRUE(model.isMenuItemChecked(32810));
  EXPECT_EQ(model.checkMenuItem(32810, false), std::optional<bool>(true));
  EXPECT_FALSE(model.isMenuItemChecked(32810));

  EXPECT_TRUE(model.setMenuItemBitmaps(1004, 185, 185));
  EXPECT_EQ(model.menuItem(1004)->bitmapChecked, 185);

  // Separators and popups carry id 0: that is no command.
  EXPECT_EQ(model.enableMenuItem(0, true), std::nullopt);
  EXPECT_EQ(model.checkMenuItem(4242, true), std::nullopt);
  EXPECT_FALSE(model.isMenuItemChecked(4242));
}

TEST_F(WindowModelTest, GridGeometryFollowsWidthsAndHeights) {
  const Grid g = *model.grid(kGrid);
  EXPECT_EQ(g.cellRect(0, 0), (Rect{0, 0, 80, 18}));
  EXPECT_EQ(g.cellRect(2, 3), (Rect{80 + 2 * 25, 2 * 18, 25, 18}));
  EXPECT_EQ(g.cellRect(21, 17), (Rect{80 + 16 * 25, 21 * 18, 132, 18}));
  EXPECT_EQ(g.cellRect(22, 0), Rect{});
  // cellAt is the inverse, edges included.
  EXPECT_EQ(g.cellAt(80, 18), (CellPos{1, 1}));
  EXPECT_EQ(g.cellAt(79, 17), (CellPos{0, 0}));
  EXPECT_EQ(g.cellAt(80 + 16 * 25 + 131, 22 * 18 - 1), (CellPos{21, 17}));
  EXPECT_EQ(g.cellAt(80 + 16 * 25 + 132, 0), std::nullopt);
  EXPECT_EQ(g.cellAt(-1, 0), std::nullopt);
}

TEST_F(WindowModelTest, FixedCellsNeverTakeTheFocus) {
  EXPECT_FALSE(model.setFocusCell(kGrid, 0, 5));   // header row
  EXPECT_FALSE(model.setFocusCell(kGrid, 5, 0));   // address column
  EXPECT_FALSE(model.setFocusCell(kGrid, 5, 17));  // trailing ASCII column
  EXPECT_FALSE(model.setFocusCell(kGrid, 22, 5));  // outside
  EXPECT_EQ(model.focusCell(kGrid), std::nullopt);
  EXPECT_TRUE(model.setFocusCell(kGrid, 21, 16));
  EXPECT_EQ(model.focusCell(kGrid), (CellPos{21, 16}));
  // Shrinking the grid past the focus drops it.
  model.setGridSize(kGrid, 10, 18, 1, 1, 1);
  EXPECT_EQ(model.focusCell(kGrid), std::nullopt);
}

TEST_F(WindowModelTest, ResizingAGridKeepsCellsWhereTheyFit) {
  model.setCellText(kGrid, 2, 3, "5A");
  model.setCellText(kGrid, 21, 17, "gone");
  model.setGridSize(kGrid, 5, 20, 1, 1, 0);
  EXPECT_EQ(model.cellText(kGrid, 2, 3), "5A");
  EXPECT_EQ(model.cellText(kGrid, 4, 19), "");
  EXPECT_EQ(model.cell(kGrid, 21, 17), std::nullopt);
  const Grid g = *model.grid(kGrid);
  EXPECT_EQ(g.colWidths[1], 25) << "existing widths survive";
  EXPECT_EQ(g.colWidths.size(), 20u);
}

TEST_F(WindowModelTest, CellColoursFallBackToTheGridDefaults) {
  model.setGridColors(kGrid, rgb(0, 0, 255), rgb(255, 255, 255), rgb(204, 204, 204), rgb(255, 255, 255));
  model.setCellTextColor(kGrid, 1, 1, rgb(255, 255, 255));
  model.setCellBackground(kGrid, 1, 1, rgb(0, 0, 255));
  Grid g = *model.grid(kGrid);
  EXPECT_EQ(g.textColorOf(0, 3), rgb(0, 0, 255));
  EXPECT_EQ(g.textColorOf(4, 17), rgb(0, 0, 255)) << "the trailing column is drawn as fixed";
  EXPECT_EQ(g.textColorOf(4, 4), rgb(204, 204, 204));
  EXPECT_EQ(g.backgroundOf(1, 1), rgb(0, 0, 255));
  // Removing the found mark's background restores the default.
  model.setCellBackground(kGrid, 1, 1, std::nullopt);
  g = *model.grid(kGrid);
  EXPECT_EQ(g.backgroundOf(1, 1), rgb(255, 255, 255));
}

TEST_F(WindowModelTest, CellsCopiesOnlyTheAskedRangeClippedToTheGrid) {
  model.setCellText(kGrid, 21, 16, "X");
  const std::vector<Cell> cells = model.cells(kGrid, CellRange{20, 15, 30, 16});
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[3].text, "X");
  EXPECT_TRUE(model.cells(kGrid, CellRange{}).empty());
}

TEST_F(WindowModelTest, SelectionCountsCharactersAndFollowsTheText) {
  model.setText(kEdit, "编程");  // two characters, six bytes
  EXPECT_TRUE(model.setSelection(kEdit, {0, 6}));
  EXPECT_EQ(model.selection(kEdit), (Selection{0, 2}));
  model.setSelection(kEdit, {-3, 1});
  EXPECT_EQ(model.selection(kEdit), (Selection{0, 1}));
  // New text from the owner puts the caret at the start...
  model.setSelection(kEdit, {2, 2});
  model.setText(kEdit, "5A");
  EXPECT_EQ(model.selection(kEdit), (Selection{0, 0}));
  // ...while the user's typing keeps the caret where the view says.
  model.userEdit(kEdit, "5", {1, 1});
  EXPECT_EQ(model.selection(kEdit), (Selection{1, 1}));
}

TEST_F(WindowModelTest, RangesClampPositions) {
  model.setRange(kBar, 0, 10);
  model.setPage(kBar, 3);
  model.setPosition(kBar, 50);
  EXPECT_EQ(model.range(kBar)->position, 8) << "a scroll bar stops a page short of the end";
  model.setPosition(kBar, -5);
  EXPECT_EQ(model.range(kBar)->position, 0);
  model.setPosition(kBar, 8);
  model.setRange(kBar, 0, 4);
  EXPECT_EQ(model.range(kBar)->position, 2) << "a shrinking range pulls the thumb along";
  model.setRange(kProgress, 0, 100);
  model.setPosition(kProgress, 150);
  EXPECT_EQ(model.range(kProgress)->position, 100);
}

TEST_F(WindowModelTest, CheckingARadioUnchecksOnlyItsGroup) {
  recorder.reset();
  EXPECT_TRUE(model.setChecked(kRadioB, true));
  EXPECT_FALSE(model.isChecked(kRadioA));
  EXPECT_TRUE(model.isChecked(kRadioB));
  EXPECT_TRUE(model.isChecked(kOtherGroupRadio));
  EXPECT_EQ(recorder.calls.size(), 1u) << "the group's change is one notification";
}

TEST_F(WindowModelTest, ComboItemsAndSelection) {
  model.setItems(kCombo, {"25X10", "25X20", "25X40", "25X80", "25X16"});
  EXPECT_EQ(model.currentItem(kCombo), -1);
  EXPECT_TRUE(model.setCurrentItem(kCombo, 4));
  EXPECT_EQ(model.currentItem(kCombo), 4);
  EXPECT_EQ(model.text(kCombo), "25X16");
  model.setCurrentItem(kCombo, 5);
  EXPECT_EQ(model.currentItem(kCombo), -1);
}

TEST_F(WindowModelTest, ControlsAreKeptByIdInCreationOrder) {
  EXPECT_FALSE(model.addControl(make(kEdit, ControlKind::Button))) << "ids are unique";
  Control label = make(kStaticId, ControlKind::StaticText);
  label.text = "type:";
  EXPECT_TRUE(model.addControl(label));
  label.text = "capa：";
  EXPECT_TRUE(model.addControl(label)) << "labels share the static id";
  EXPECT_FALSE(model.setText(kStaticId, "x")) << "labels are not addressable";
  const std::vector<Control> all = model.controls();
  EXPECT_EQ(all.front().id, kEdit);
  EXPECT_EQ(all.back().text, "capa：");

  EXPECT_FALSE(model.setText(4242, "x"));
  EXPECT_EQ(model.text(4242), "");
  EXPECT_FALSE(model.isEnabled(4242));

  // updateControl cannot change what a control is.
  model.updateControl(kEdit, [](Control& c) {
    c.id = 1;
    c.kind = ControlKind::Button;
    c.text = "ok";
  });
  EXPECT_EQ(model.control(kEdit)->kind, ControlKind::Edit);
  EXPECT_EQ(model.text(kEdit), "ok");

  model.setFocus(kEdit);
  EXPECT_TRUE(model.removeControl(kEdit));
  EXPECT_EQ(model.focus(), 0) << "a removed control cannot keep the focus";
  EXPECT_FALSE(model.removeControl(kEdit));
  model.setFocus(4242);
  EXPECT_EQ(model.focus(), 0);
}

TEST_F(WindowModelTest, AnObserverMayReadAndChangeTheModelFromItsCallback) {
  int seen = 0;
  std::string textSeen;
  model.addObserver([&](const WindowModel& m, const std::vector<Change>& changes) {
    if (changes[0].id != kEdit) return;
    textSeen = m.text(kEdit);
    if (++seen == 1) const_cast<WindowModel&>(m).setEnabled(kButton, false);
  });
  model.setText(kEdit, "12");
  EXPECT_EQ(textSeen, "12");
  EXPECT_FALSE(model.isEnabled(kButton));
}

// Observers run on the thread that made the change: a batch that another
// thread has open neither holds the change back nor delivers it on that
// thread (where an observer waiting for the worker would stop the GUI).
TEST_F(WindowModelTest, AnotherThreadsBatchNeitherHoldsBackNorTakesOverAChange) {
  model.removeObserver(token);
  std::mutex mutex;
  std::vector<std::pair<std::thread::id, std::vector<Change>>> seen;
  model.addObserver([&](const WindowModel&, const std::vector<Change>& changes) {
    std::lock_guard lock(mutex);
    seen.emplace_back(std::this_thread::get_id(), changes);
  });
  std::thread::id workerId;
  {
    BatchUpdate batch(model);
    model.setText(kEdit, "from the GUI");
    std::thread worker([&] {
      workerId = std::this_thread::get_id();
      BatchUpdate nested(model);  // the worker's own batch ends with its own changes
      model.setText(kButton, "from the worker");
    });
    worker.join();
    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, workerId);
    EXPECT_EQ(seen[0].second, (std::vector<Change>{{ChangeKind::Control, kButton, {}}}));
  }
  std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].first, std::this_thread::get_id());
  EXPECT_EQ(seen[1].second, (std::vector<Change>{{ChangeKind::Control, kEdit, {}}}));
}

// The worker thread drives the progress bar and the status line while the
// GUI thread reads and repaints.
TEST_F(WindowModelTest, ConcurrentUpdatesAreNeitherLostNorTorn) {
  model.removeObserver(token);
  std::atomic<int> notified{0};
  model.addObserver([&](const WindowModel&, const std::vector<Change>& changes) {
    notified += static_cast<int>(changes.size());
  });
  constexpr int kSteps = 2000;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 1; i <= kSteps; ++i) {
      BatchUpdate batch(model);
      model.setPosition(kProgress, i % 101);
      model.updateControl(kProgress, [i](Control& c) { c.text = "burned" + std::to_string(i) + "%"; });
    }
    done = true;
  });
  std::thread painter([&] {
    while (!done) {
      const Control c = *model.control(kProgress);
      // A snapshot never shows half of an update.
      EXPECT_TRUE(c.text.rfind("burned", 0) == 0 || c.text.empty()) << c.text;
      model.setText(kEdit, c.text);
    }
  });
  worker.join();
  painter.join();
  EXPECT_EQ(model.text(1031), "burned2000%");
  EXPECT_EQ(model.range(kProgress)->position, kSteps % 101);
  EXPECT_GE(notified.load(), kSteps);
}

TEST_F(WindowModelTest, ARemovedObserverIsNeverCalledAgain) {
  std::atomic<bool> removed{false};
  std::atomic<bool> calledAfterRemoval{false};
  std::atomic<int> lateCalls{0};
  std::atomic<int> changes{0};
  model.addObserver([&](const WindowModel&, const std::vector<Change>&) { ++changes; });
  const auto late = model.addObserver([&](const WindowModel&, const std::vector<Change>&) {
    ++lateCalls;
    if (removed) calledAfterRemoval = true;
  });
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    for (int i = 0; !stop; ++i) model.setPosition(kProgress, i % 100);
  });
  while (lateCalls < 100) std::this_thread::yield();
  model.removeObserver(late);
  removed = true;
  // The worker goes on changing the model; the removed observer stays silent.
  const int atRemoval = changes;
  while (changes < atRemoval + 1000) std::this_thread::yield();
  stop = true;
  worker.join();
  EXPECT_FALSE(calledAfterRemoval);
}

}  // namespace
}  // namespace brevix::ui
