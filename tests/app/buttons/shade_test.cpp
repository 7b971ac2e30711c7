// The shaded faces: palette, noise indices and the hover blend, as pixels.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/buttons/shade.h"

namespace brevix::app {
namespace {

using ui::Color;
using ui::rgb;

// The scheme's button colours: shadow (172,168,153), face (236,233,216),
// highlight (255,255,255).
const ShadePalette& SchemePalette() {
  static const ShadePalette palette = BuildShadePalette(ui::systemColor(ui::SystemColor::ButtonShadow),
                                                        ui::systemColor(ui::SystemColor::ButtonFace),
                                                        ui::systemColor(ui::SystemColor::ButtonHighlight));
  return palette;
}

TEST(ShadeRandom, FollowsTheClassicCLibrarySequence) {
  CRandom15 random;
  const int expected[] = {41, 18467, 6334, 26500, 19169};
  for (int value : expected) EXPECT_EQ(random.Next(), value);
}

struct PaletteEntry {
  int index;
  Color color;
};

class ShadePaletteTest : public ::testing::TestWithParam<PaletteEntry> {};

TEST_P(ShadePaletteTest, RunsFromShadowThroughFaceToHighlight) {
  EXPECT_EQ(SchemePalette()[static_cast<std::size_t>(GetParam().index)], GetParam().color);
}

INSTANTIATE_TEST_SUITE_P(SchemeColours, ShadePaletteTest,
                         ::testing::Values(PaletteEntry{0, rgb(172, 168, 153)},    // the shadow
                                           PaletteEntry{64, rgb(204, 200, 184)},   // half way to the face
                                           PaletteEntry{127, rgb(235, 232, 215)},  // just below the face
                                           PaletteEntry{128, rgb(236, 233, 216)},  // just above it
                                           PaletteEntry{191, rgb(245, 244, 235)},  // half way to white
                                           PaletteEntry{255, rgb(255, 255, 255)}));  // the highlight

struct GrainCase {
  int granularity;
  int lowest;
  int highest;
  bool reachesBoth;  // the ends are rare for the finest grains
};

class ShadeGrainTest : public ::testing::TestWithParam<GrainCase> {};

TEST_P(ShadeGrainTest, FaceUsesTheEntriesAroundTheFaceColour) {
  CRandom15 random;
  ShadeParams params;
  params.granularity = GetParam().granularity;
  const auto faces = ComputeShadeFaces(200, 200, params, random);
  ASSERT_TRUE(faces);
  const auto [low, high] = std::minmax_element(faces->normal.indices.begin(), faces->normal.indices.end());
  EXPECT_GE(*low, GetParam().lowest);
  EXPECT_LE(*high, GetParam().highest);
  if (GetParam().reachesBoth) {
    EXPECT_EQ(*low, GetParam().lowest);
    EXPECT_EQ(*high, GetParam().highest);
  }
  EXPECT_EQ(faces->hover.indices, faces->normal.indices);
}

INSTANTIATE_TEST_SUITE_P(Granularities, ShadeGrainTest,
                         ::testing::Values(GrainCase{8, 120, 136, true}, GrainCase{1, 127, 129, false},
                                           GrainCase{0, 128, 129, false}, GrainCase{128, 0, 255, true}));

TEST(ShadeFaces, HoverFaceIsTheNormalOneFivePercentTowardsTheHighlight) {
  CRandom15 random;
  const auto faces = ComputeShadeFaces(16, 4, ShadeParams{}, random);
  ASSERT_TRUE(faces);
  EXPECT_EQ(faces->normal.palette, SchemePalette());  // system colours, no colouring
  EXPECT_EQ(faces->hover.palette[0], rgb(176, 172, 158));
  EXPECT_EQ(faces->hover.palette[128], rgb(236, 234, 217));
  EXPECT_EQ(faces->hover.palette[255], rgb(255, 255, 255));
}

TEST(ShadeFaces, CustomColoursAndColouringReplaceTheScheme) {
  CRandom15 random;
  ShadeParams params;
  params.customColors = true;
  params.shadow = rgb(0, 0, 0);
  params.face = rgb(128, 128, 128);
  params.highlight = rgb(255, 255, 255);
  params.coloringPercent = 50;
  params.coloringColor = rgb(0, 0, 255);
  params.highlightPercent = 0;
  const auto faces = ComputeShadeFaces(8, 8, params, random);
  ASSERT_TRUE(faces);
  EXPECT_EQ(faces->normal.palette[0], rgb(0, 0, 127));
  EXPECT_EQ(faces->normal.palette[191], rgb(95, 95, 223));  // (191, 191, 191) half way to blue
  EXPECT_EQ(faces->hover.palette, faces->normal.palette);
}

TEST(ShadeFaces, PixelsAreThePaletteColoursOfTheIndices) {
  CRandom15 random;
  auto faces = ComputeShadeFaces(3, 2, ShadeParams{}, random);
  ASSERT_TRUE(faces);
  faces->normal.indices = {0, 128, 255, 0, 128, 255};
  const std::vector<std::uint32_t> argb = faces->normal.ToArgb();
  EXPECT_EQ(argb, (std::vector<std::uint32_t>{0xFFACA899, 0xFFECE9D8, 0xFFFFFFFF, 0xFFACA899, 0xFFECE9D8,
                                              0xFFFFFFFF}));
}

struct RefusedShade {
  const char* name;
  int width;
  int height;
  int pattern;
};

class ShadeRefusedTest : public ::testing::TestWithParam<RefusedShade> {};

TEST_P(ShadeRefusedTest, BuildsNothing) {
  CRandom15 random;
  ShadeParams params;
  params.pattern = GetParam().pattern;
  EXPECT_FALSE(ComputeShadeFaces(GetParam().width, GetParam().height, params, random));
}

INSTANTIATE_TEST_SUITE_P(Cases, ShadeRefusedTest,
                         ::testing::Values(RefusedShade{"empty_width", 0, 10, 0}, RefusedShade{"negative", 10, -1, 0},
                                           RefusedShade{"metal_pattern", 10, 10, 8},
                                           RefusedShade{"unknown_pattern", 10, 10, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevix::app
