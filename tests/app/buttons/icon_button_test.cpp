// The program's side of the owner-drawn buttons: what CIconButton and
// CShadedButton write into the window model for the view to draw and play.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/buttons/icon_button.h"
#include "platform/ui/image_registry.h"

namespace brevix::app {
namespace {

// Ids of the three controls in the model; 99, used below, is deliberately none of them.
constexpr int kPush = 10;
constexpr int kCheck = 11;
constexpr int kDefault = 12;

// Builds a fresh model with a push button, a check box and a default button for each test. The
// tests attach a button object to one of these, change it through that object, and read the result
// back from the model with Shown().
class IconButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Add(kPush, ui::ControlKind::Button, {0, 0, 120, 30});
    Add(kCheck, ui::ControlKind::CheckBox, {0, 40, 100, 24});
    // The reference Add() returns points into controls_ and may dangle after the next Add(), so
    // the flag is set at once.
    Add(kDefault, ui::ControlKind::Button, {0, 70, 80, 26}).defaultButton = true;
    // The controls enter the model only after the default flag is set, so Attach() meets them
    // complete.
    for (const ui::Control& c : controls_) model_.addControl(c);
  }
  ui::Control& Add(int id, ui::ControlKind kind, ui::Rect rect) {
    ui::Control& c = controls_.emplace_back();
    c.id = id;
    c.kind = kind;
    c.rect = rect;
    c.text = "caption";
    return c;
  }
  // Returns a copy, so a saved result does not follow later changes. The id must be in the model,
  // because the lookup is dereferenced unchecked.
  ui::Control Shown(int id) const { return *model_.control(id); }

  std::vector<ui::Control> controls_;
  ui::WindowModel model_;
};

TEST_F(IconButtonTest, AttachMakesTheControlOwnerDrawnAndKeepsItsStyle) {
  CIconButton push, check, def, none;
  ASSERT_TRUE(push.Attach(model_, kPush));
  ASSERT_TRUE(check.Attach(model_, kCheck));
  ASSERT_TRUE(def.Attach(model_, kDefault));
  EXPECT_FALSE(none.Attach(model_, 99));

  EXPECT_EQ(Shown(kPush).kind, ui::ControlKind::IconButton);
  EXPECT_FALSE(push.IsCheckBox());
  EXPECT_EQ(Shown(kCheck).kind, ui::ControlKind::IconButton);
  EXPECT_TRUE(Shown(kCheck).look.checkStyle);  // a click toggles; checked keeps the pressed look
  EXPECT_TRUE(check.IsCheckBox());
  EXPECT_TRUE(def.IsDefaultButton());
  EXPECT_FALSE(push.IsDefaultButton());
  // The defaults: flat, with its border, icon left of the caption.
  EXPECT_TRUE(Shown(kPush).look.flat);
  EXPECT_TRUE(Shown(kPush).look.drawBorder);
  EXPECT_FALSE(Shown(kPush).look.drawFlatFocus);
  EXPECT_EQ(Shown(kPush).look.iconPlacement, 0);
}

TEST_F(IconButtonTest, OneIconServesAlwaysAndTwoSplitHoverFromRest) {
  CIconButton button;
  ASSERT_TRUE(button.Attach(model_, kPush));
  // A single icon is stored as iconOut, the rest icon, and iconIn stays 0.
  ASSERT_TRUE(button.AssignIcons(134));
  EXPECT_EQ(Shown(kPush).look.iconOut, 134);
  EXPECT_EQ(Shown(kPush).look.iconIn, 0);
  // With two icons the first argument is the hover one: 137 goes to iconIn, and 138 replaces 134
  // in iconOut.
  ASSERT_TRUE(button.AssignIcons(137, 138));
  EXPECT_EQ(Shown(kPush).look.iconIn, 137);
  EXPECT_EQ(Shown(kPush).look.iconOut, 138);
}

TEST_F(IconButtonTest, PlacementBeyondThreeIsRefused) {
  CIconButton button;
  ASSERT_TRUE(button.Attach(model_, kPush));
  ASSERT_TRUE(button.SetIconPlacement(3));
  // Placements run from 0 to 3. Both refused values leave the 3 set just before in place.
  EXPECT_FALSE(button.SetIconPlacement(4));
  EXPECT_FALSE(button.SetIconPlacement(-1));
  EXPECT_EQ(Shown(kPush).look.iconPlacement, 3);
}

TEST_F(IconButtonTest, FrameAndTooltip) {
  CIconButton button;
  ASSERT_TRUE(button.Attach(model_, kCheck));
  ASSERT_TRUE(button.EnableFrame(false));
  EXPECT_FALSE(Shown(kCheck).look.drawBorder);
  ASSERT_TRUE(button.SetButtonTip("change file mode"));
  EXPECT_EQ(Shown(kCheck).tooltip, "change file mode");
  // The false argument switches the tip off, which empties the model's tooltip even though a text
  // is passed.
  ASSERT_TRUE(button.SetButtonTip("change file mode", false));
  EXPECT_EQ(Shown(kCheck).tooltip, "");
}

TEST_F(IconButtonTest, SoundsAreStoredClearedAndShownToTheView) {
  CIconButton button;
  ASSERT_TRUE(button.Attach(model_, kPush));
  // Click and hover have separate entries, so the same file is set once for each.
  ASSERT_TRUE(button.SetButtonSound("sound/mouthsound.wav", std::nullopt, BTNST_SOUND_CLICK));
  ASSERT_TRUE(button.SetButtonSound("sound/mouthsound.wav", std::nullopt, BTNST_SOUND_HOVER));
  EXPECT_EQ(Shown(kPush).clickSound, "sound/mouthsound.wav");
  EXPECT_EQ(Shown(kPush).hoverSound, "sound/mouthsound.wav");
  EXPECT_EQ(button.Sound(BTNST_SOUND_CLICK).flags, kPlayAsync | kPlayNoDefault | kPlayNoWait | kPlayFromFile);

  // No name clears the entry for the given event alone; the click sound must survive.
  ASSERT_TRUE(button.SetButtonSound(std::nullopt, std::nullopt, BTNST_SOUND_HOVER));
  EXPECT_EQ(Shown(kPush).hoverSound, "");
  EXPECT_EQ(Shown(kPush).clickSound, "sound/mouthsound.wav");
  EXPECT_TRUE(button.Sound(BTNST_SOUND_HOVER).empty());

  // A sound resource of a module cannot be played from disk: the view stays silent.
  ASSERT_TRUE(button.SetButtonSound("CLICK", "sounds.so", BTNST_SOUND_HOVER, false));
  EXPECT_EQ(Shown(kPush).hoverSound, "");
  // The module name selects kPlayFromModule in place of kPlayFromFile, and the final false
  // argument drops kPlayAsync.
  EXPECT_EQ(button.Sound(BTNST_SOUND_HOVER).flags, kPlayNoDefault | kPlayNoWait | kPlayFromModule);
}

TEST_F(IconButtonTest, OverlongSoundNameIsRefusedAndTheEntryKept) {
  CIconButton button;
  ASSERT_TRUE(button.Attach(model_, kPush));
  ASSERT_TRUE(button.SetButtonSound("sound/mouthsound.wav", std::nullopt, BTNST_SOUND_CLICK));
  // The limit is inclusive: exactly kMaxSoundNameLength characters pass and one more fails. The
  // long name that passes goes to the hover entry, so the click entry can still prove that a
  // refusal changes nothing.
  EXPECT_TRUE(button.SetButtonSound(std::string(kMaxSoundNameLength, 'a'), std::nullopt, BTNST_SOUND_HOVER));
  EXPECT_FALSE(button.SetButtonSound(std::string(kMaxSoundNameLength + 1, 'a'), std::nullopt, BTNST_SOUND_CLICK));
  EXPECT_EQ(button.Sound(BTNST_SOUND_CLICK).file, "sound/mouthsound.wav");
  EXPECT_EQ(Shown(kPush).clickSound, "sound/mouthsound.wav");
}

TEST_F(IconButtonTest, PictureReplacesTheIcon) {
  CIconButton button;
  ASSERT_TRUE(button.Attach(model_, kPush));
  ASSERT_TRUE(button.AssignPicture(208, ui::rgb(236, 233, 216)));
  EXPECT_EQ(Shown(kPush).look.picture, 208);
  EXPECT_EQ(Shown(kPush).look.pictureTransparent, ui::rgb(236, 233, 216));
}

TEST_F(IconButtonTest, ShadedButtonShowsBothFacesAtItsOwnSize) {
  CShadedButton button;
  ASSERT_TRUE(button.Attach(model_, kPush));
  ASSERT_TRUE(button.BuildShade(SHADE_NOISE, 8, 5, 0, ui::rgb(0, 0, 0)));
  const ui::ButtonLook look = Shown(kPush).look;
  EXPECT_TRUE(look.shaded);
  // Zero means no image, so both ids must be nonzero as well as different before the registry is
  // asked for them.
  ASSERT_NE(look.faceImage, 0);
  ASSERT_NE(look.hoverFaceImage, 0);
  EXPECT_NE(look.faceImage, look.hoverFaceImage);

  const auto face = ui::imageSource(look.faceImage);
  const auto hover = ui::imageSource(look.hoverFaceImage);
  ASSERT_TRUE(face && hover);
  // The faces take their size from the rectangle of kPush, 120 by 30.
  EXPECT_EQ(face->width, 120);
  EXPECT_EQ(face->height, 30);
  // The registry must hold the same pixels as the button's own bitmaps, since the model carries
  // only image ids.
  EXPECT_EQ(face->pixels, button.Faces()->normal.ToArgb());
  EXPECT_EQ(hover->pixels, button.Faces()->hover.ToArgb());
  // Entries 120..136 of the scheme palette: a faint grain around the face colour.
  const auto red = [](std::uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); };
  // ASSERT stops at the first pixel out of range instead of reporting up to 3600 of them.
  for (std::uint32_t p : face->pixels) {
    ASSERT_GE(red(p), 232);
    ASSERT_LE(red(p), 237);
  }
  // The hover face is lighter everywhere.
  long faceSum = 0, hoverSum = 0;
  // The totals are compared, not single pixels. A face adds up to at most 3600 times 255, or
  // 918000, which fits a long.
  for (std::uint32_t p : face->pixels) faceSum += red(p);
  for (std::uint32_t p : hover->pixels) hoverSum += red(p);
  EXPECT_GT(hoverSum, faceSum);
}

TEST_F(IconButtonTest, ShadeWithAnUnbuiltPatternLeavesThePlainFace) {
  CShadedButton button, detached;
  ASSERT_TRUE(button.Attach(model_, kPush));
  // The two refusals have different causes: here the button is attached but pattern 3 is not
  // built, while the next call has a usable pattern but no control. Neither may leave a half-set
  // look, so shaded stays false and faceImage stays 0.
  EXPECT_FALSE(button.BuildShade(3, 8, 5, 0, ui::rgb(0, 0, 0)));
  EXPECT_FALSE(detached.BuildShade(SHADE_NOISE, 8, 5, 0, ui::rgb(0, 0, 0)));
  EXPECT_FALSE(Shown(kPush).look.shaded);
  EXPECT_EQ(Shown(kPush).look.faceImage, 0);
}

}  // namespace
}  // namespace brevix::app
