#include "platform/ui/image_registry.h"

#include <gtest/gtest.h>

namespace brevix::ui {
namespace {

TEST(ImageRegistry, KeepsTheLatestRegistrationOfAnIdWithANewVersion) {
  forgetImages();
  EXPECT_EQ(imageSource(134), std::nullopt);
  EXPECT_EQ(imageVersion(134), 0u);
  registerImageFile(134, "icons/auto.png");
  const std::uint64_t first = imageVersion(134);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(imageSource(134)->path, "icons/auto.png");
  registerImageData(134, {0x89, 'P', 'N', 'G'});
  EXPECT_GT(imageVersion(134), first) << "views must notice the new picture";
  EXPECT_TRUE(imageSource(134)->path.empty());
  EXPECT_EQ(imageSource(134)->data.size(), 4u);
  forgetImages();
  EXPECT_EQ(imageSource(134), std::nullopt);
}

TEST(ImageRegistry, RefusesPixelsThatDoNotFillTheirSize) {
  EXPECT_FALSE(registerImagePixels(900, 2, 2, {1, 2, 3}));
  EXPECT_FALSE(registerImagePixels(900, 0, 0, {}));
  EXPECT_FALSE(registerImagePixels(900, -1, -4, {1, 2, 3, 4}));
  EXPECT_EQ(imageSource(900), std::nullopt);
  ASSERT_TRUE(registerImagePixels(900, 2, 1, {0xFF0000FF, 0xFFFF0000}));
  EXPECT_EQ(imageSource(900)->pixels[1], 0xFFFF0000u);
  forgetImages();
}

}  // namespace
}  // namespace brevix::ui
