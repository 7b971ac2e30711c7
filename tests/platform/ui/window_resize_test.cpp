// A resizable window model: the size the user gives it, its minimum, and
// the controls that move and stretch with it by their Follow bits.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/input_messages.h"
#include "platform/ui/window_model.h"

namespace brevix::ui {
namespace {

constexpr int kStill = 10;
constexpr int kRight = 11;
constexpr int kBottom = 12;
constexpr int kWide = 13;
constexpr int kTall = 14;
constexpr int kCorner = 15;
constexpr Rect kPlace{10, 20, 100, 30};

struct Placed {
  int id;
  std::uint8_t follow;
  Rect grown;  // after 50 wider and 40 taller
};

const std::vector<Placed>& Cases() {
  static const std::vector<Placed> cases = {
      {kStill, FOLLOW_NONE, kPlace},
      {kRight, FOLLOW_RIGHT, {60, 20, 100, 30}},
      {kBottom, FOLLOW_BOTTOM, {10, 60, 100, 30}},
      {kWide, STRETCH_WIDTH, {10, 20, 150, 30}},
      {kTall, STRETCH_HEIGHT, {10, 20, 100, 70}},
      {kCorner, FOLLOW_BOTTOM | FOLLOW_RIGHT, {60, 60, 100, 30}},
  };
  return cases;
}

class WindowResizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model.setClientSize(400, 300);
    for (const Placed& p : Cases()) {
      Control c;
      c.id = p.id;
      c.rect = kPlace;
      c.follow = p.follow;
      model.addControl(c);
    }
    Control label;  // a label without an id moves too
    label.text = "label:";
    label.rect = kPlace;
    label.follow = FOLLOW_BOTTOM;
    model.addControl(label);
    model.setResizable(true);
    model.addObserver([this](const WindowModel&, const std::vector<Change>& c) { changes.push_back(c); });
  }
  Rect LabelRect() const {
    for (const Control& c : model.controls()) {
      if (c.id == kStaticId) return c.rect;
    }
    return {};
  }

  WindowModel model;
  std::vector<std::vector<Change>> changes;
};

TEST_F(WindowResizeTest, ControlsFollowTheNewSizeAndComeBackExactly) {
  model.setClientSize(450, 340);
  for (const Placed& p : Cases()) EXPECT_EQ(*model.rect(p.id), p.grown) << p.id;
  EXPECT_EQ(LabelRect(), (Rect{10, 60, 100, 30}));
  // One notification: the window, and each control with an id that moved.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].front().kind, ChangeKind::Window);
  EXPECT_EQ(changes[0].size(), 1u + 5u);

  model.setClientSize(1000, 900);
  model.setClientSize(400, 300);
  for (const Placed& p : Cases()) EXPECT_EQ(*model.rect(p.id), kPlace) << p.id;
  EXPECT_EQ(LabelRect(), kPlace);
}

TEST_F(WindowResizeTest, NeverSmallerThanWhenItBecameResizable) {
  const WindowInfo info = model.window();
  EXPECT_TRUE(info.resizable);
  EXPECT_EQ(info.minClientWidth, 400);
  EXPECT_EQ(info.minClientHeight, 300);
  model.setClientSize(200, 100);
  EXPECT_EQ(model.window().clientWidth, 400);
  EXPECT_EQ(model.window().clientHeight, 300);
  EXPECT_TRUE(changes.empty());
  model.setClientSize(380, 500);  // each side on its own
  EXPECT_EQ(model.window().clientWidth, 400);
  EXPECT_EQ(model.window().clientHeight, 500);
  EXPECT_EQ(*model.rect(kTall), (Rect{10, 20, 100, 230}));
  EXPECT_EQ(*model.rect(kWide), kPlace);
}

// A fixed window takes any size its owner gives; controls laid out before
// the window had a size keep their places.
TEST(WindowResize, AFixedWindowOrAFirstSizeMovesNothing) {
  WindowModel model;
  Control c;
  c.id = kCorner;
  c.rect = kPlace;
  c.follow = FOLLOW_BOTTOM | FOLLOW_RIGHT | STRETCH_WIDTH | STRETCH_HEIGHT;
  model.addControl(c);
  model.setClientSize(400, 300);
  EXPECT_EQ(*model.rect(kCorner), kPlace);
  model.setClientSize(100, 50);
  EXPECT_EQ(model.window().clientWidth, 100);
  EXPECT_FALSE(model.window().resizable);
}

TEST(WindowResize, TheSizeMessageCarriesBothSides) {
  const LPARAM packed = packSize(1600, 974);
  EXPECT_EQ(sizeWidth(packed), 1600);
  EXPECT_EQ(sizeHeight(packed), 974);
}

}  // namespace
}  // namespace brevix::ui
