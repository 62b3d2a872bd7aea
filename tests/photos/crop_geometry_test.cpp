// Crop rectangles: normalisation, the stored crop, offsets, trim and the map
// from the shown (turned) frame back to the file's own.

#include <gtest/gtest.h>

#include <limits>

#include "photos/auto_crop.hpp"
#include "photos/crop.hpp"

namespace kerbonix::photos {
namespace {

void expect_rect(const CropRect& got, const CropRect& want) {
  EXPECT_NEAR(got.x, want.x, 1e-6);
  EXPECT_NEAR(got.y, want.y, 1e-6);
  EXPECT_NEAR(got.width, want.width, 1e-6);
  EXPECT_NEAR(got.height, want.height, 1e-6);
}

TEST(CropRect, Normalisation) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    CropRect in, want;
  };
  const Case cases[] = {
      {{0.5f, 0.5f, 0.8f, 0.8f}, {0.5f, 0.5f, 0.5f, 0.5f}},      // cut at the borders, not moved
      {{0.5f, 0.2f, 0.8f, 0.3f}, {0.5f, 0.2f, 0.5f, 0.3f}},
      {{1.0f, 0.0f, 0.5f, 1.0f}, {0.99f, 0.0f, 0.01f, 1.0f}},    // minimum width moves the edge back
      {{1.0f, 0.0f, 0.0f, 0.0f}, {0.99f, 0.0f, 0.01f, 0.01f}},
      {{-0.2f, 0.1f, 0.005f, 2.0f}, {0.0f, 0.1f, 0.01f, 0.9f}},
      {{0.3f, 0.3f, 0.0f, 0.0f}, {0.3f, 0.3f, 0.01f, 0.01f}},
      {{-0.1f, 1.2f, 0.0f, 2.0f}, {0.0f, 0.99f, 0.01f, 0.01f}},
      {{0.95f, 0.95f, 0.2f, 0.2f}, {0.95f, 0.95f, 0.05f, 0.05f}},
      {{0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.2f, 0.3f, 0.4f}},      // already inside: unchanged
      {{nan, nan, nan, nan}, {0.0f, 0.0f, 0.01f, 0.01f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in.x << "," << c.in.y << "," << c.in.width << "," << c.in.height);
    expect_rect(normalize_crop_rect(c.in), c.want);
  }
}

TEST(CropRect, StoredCropNeedsAllFourColumnsAndAPositiveSize) {
  listings::Photo photo;
  EXPECT_FALSE(stored_crop_rect(photo));
  photo.crop_x = 0.1;
  photo.crop_y = 0.1;
  photo.crop_width = 0.5;
  EXPECT_FALSE(stored_crop_rect(photo));  // no height
  photo.crop_height = 0.0;
  EXPECT_FALSE(stored_crop_rect(photo));
  photo.crop_height = -1.0;
  EXPECT_FALSE(stored_crop_rect(photo));
  photo.crop_height = 0.9;
  photo.crop_width = 0.95;
  auto rect = stored_crop_rect(photo);
  ASSERT_TRUE(rect);
  expect_rect(*rect, {0.1f, 0.1f, 0.9f, 0.9f});  // normalised
}

TEST(CropRect, OffsetAndTrim) {
  expect_rect(apply_crop_offset({0.1f, 0.1f, 0.8f, 0.8f}, {-0.2f, 0.0f, 0.1f, 0.3f}), {0.0f, 0.1f, 0.9f, 0.9f});
  expect_rect(apply_crop_offset({0.1f, 0.2f, 0.5f, 0.5f}, {-0.3f, 0.0f, 0.0f, 0.0f}), {0.0f, 0.2f, 0.5f, 0.5f});
  expect_rect(apply_extra_trim({0.2f, 0.2f, 0.5f, 0.5f}, 10.0f), {0.25f, 0.25f, 0.4f, 0.4f});
  expect_rect(apply_extra_trim({0.2f, 0.2f, 0.5f, 0.5f}, 20.0f), apply_extra_trim({0.2f, 0.2f, 0.5f, 0.5f}, 12.0f));
  expect_rect(apply_extra_trim({0.2f, 0.2f, 0.5f, 0.5f}, -5.0f), {0.2f, 0.2f, 0.5f, 0.5f});
}

TEST(CropRect, ShownRectanglesMapBackToTheStoredFrame) {
  // An object in the top-left quarter of the image shown turned a quarter
  // clockwise lies in the bottom-left quarter of the stored file.
  const CropRect shown{0.0f, 0.0f, 0.5f, 0.5f};
  expect_rect(map_to_stored_frame(shown, 0), shown);
  expect_rect(map_to_stored_frame(shown, 90), {0.0f, 0.5f, 0.5f, 0.5f});
  expect_rect(map_to_stored_frame(shown, 180), {0.5f, 0.5f, 0.5f, 0.5f});
  expect_rect(map_to_stored_frame(shown, 270), {0.5f, 0.0f, 0.5f, 0.5f});
  // Sizes swap with a quarter turn.
  expect_rect(map_to_stored_frame({0.1f, 0.2f, 0.3f, 0.4f}, 90), {0.2f, 0.6f, 0.4f, 0.3f});
}

}  // namespace
}  // namespace kerbonix::photos
