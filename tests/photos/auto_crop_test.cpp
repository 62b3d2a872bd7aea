// Auto-crop: finding an item on a plain background, the settings that steer
// it, and the pass run over photos added to a listing.

#include <gtest/gtest.h>

#include "db/pool_statements.hpp"
#include "photos/auto_crop.hpp"
#include "photos/ingest.hpp"
#include "photos/transforms.hpp"
#include "services/app_state.hpp"
#include "services/settings_access.hpp"
#include "support/temp_app.hpp"
#include "support/test_images.hpp"

namespace kerbonix::photos {
namespace {

namespace t = kerbonix::testing;

// Tests auto-crop from the bare detector up to the pass over a listing's photos. Synthetic images
// with a dark box on a near-white ground go through detection on pixels, then on files with
// rotation, trim and offset, and finally through the pass that reads the settings and writes crops
// to the rows. Rectangles are fractions of the image, and most checks ask that the result encloses
// the box without growing far beyond it, since the exact margin is left open. The file tests share
// a temporary app whose database holds both settings and photos.
constexpr t::Rgb kWhite{250, 250, 250};
constexpr t::Rgb kDark{40, 40, 40};

// Where the box lies as fractions of a W x H image.
CropRect box_fraction(std::uint32_t W, std::uint32_t H, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                      std::uint32_t h) {
  // The casts come before the divisions, because dividing the whole numbers first would give 0 for
  // everything smaller than the image.
  return {static_cast<float>(x) / W, static_cast<float>(y) / H, static_cast<float>(w) / W,
          static_cast<float>(h) / H};
}

// The far edges get a small tolerance since adding position and width in floats can round. The
// near edges are compared directly.
void expect_encloses(const CropRect& outer, const CropRect& inner) {
  EXPECT_LE(outer.x, inner.x);
  EXPECT_LE(outer.y, inner.y);
  EXPECT_GE(outer.x + outer.width, inner.x + inner.width - 1e-6f);
  EXPECT_GE(outer.y + outer.height, inner.y + inner.height - 1e-6f);
}

// The item takes 160 of 600 in width, about 0.27, and 120 of 400 in height, 0.3. The upper limits
// of 0.45 and 0.5 leave room for a margin but not for a result that gives up and returns the
// frame.
TEST(AutoCropDetection, ADarkItemOnWhiteIsBoxedWithAMarginThatFollowsTheTightness) {
  // Large enough that the three margins differ by whole pixels.
  const auto image = t::boxed_image(600, 400, kWhite, 200, 120, 160, 120, kDark);
  const CropRect item = box_fraction(600, 400, 200, 120, 160, 120);
  auto balanced = find_item_box(image, AutoCropTightness::balanced);
  auto loose = find_item_box(image, AutoCropTightness::conservative);
  auto tight = find_item_box(image, AutoCropTightness::tight);
  ASSERT_TRUE(balanced && loose && tight);
  for (const CropRect& r : {*balanced, *loose, *tight}) {
    expect_encloses(r, item);
    EXPECT_LT(r.width, 0.45f);  // a margin, not the whole frame
    EXPECT_LT(r.height, 0.5f);
  }
  // Conservative keeps the widest margin and tight the narrowest, with balanced between them.
  EXPECT_GT(loose->width, balanced->width);
  EXPECT_LT(tight->width, balanced->width);
  EXPECT_LE(loose->x, balanced->x);
}

// Each case fails for a different reason. The small item is 20 x 20 in 200 x 200, which is 1 % of
// the frame, and the faint one differs from the ground by only 10 per channel.
TEST(AutoCropDetection, NothingWorthCroppingGivesNothing) {
  struct Case {
    const char* name;
    kerbonix::platform::PixelImage image;
  };
  // A cross through the whole frame leaves the corners as background but its
  // box covers all of it.
  auto cross = t::boxed_image(200, 200, kWhite, 0, 90, 200, 20, kDark);
  const auto upright = t::boxed_image(200, 200, kWhite, 90, 0, 20, 200, kDark);
  // Taking the lower byte lets the dark bar of either image win over the light ground, which
  // merges the two bars into a cross.
  for (std::size_t i = 0; i < cross.pixels.size(); ++i) cross.pixels[i] = std::min(cross.pixels[i], upright.pixels[i]);
  const Case cases[] = {
      {"one flat colour", t::solid_image(120, 80, kWhite)},
      {"an item under 2 % of the frame", t::boxed_image(200, 200, kWhite, 100, 100, 20, 20, kDark)},
      {"an item filling the frame", cross},
      {"an item too faint to stand out", t::boxed_image(200, 200, kWhite, 50, 50, 100, 100, {240, 240, 240})},
  };
  for (const Case& c : cases) EXPECT_FALSE(find_item_box(c.image, AutoCropTightness::balanced)) << c.name;
  // Three pixels wide: the corner squares shrink to fit.
  EXPECT_FALSE(find_item_box(t::solid_image(3, 40, kWhite), AutoCropTightness::balanced));
}

// The dark pixel at (0, 0) of a 4 x 2 image moves to (1, 0) in the 2 x 4 result of a quarter turn,
// to (3, 1) after a half turn and to (0, 3) after three quarters. An uneven size makes swapped
// sides or a turn the wrong way visible.
TEST(AutoCropDetection, TurningPixelsClockwise) {
  auto image = t::boxed_image(4, 2, kWhite, 0, 0, 1, 1, kDark);  // dark top-left pixel
  const auto turned = turn_pixels(image, 90);
  ASSERT_EQ(turned.width, 2u);
  ASSERT_EQ(turned.height, 4u);
  EXPECT_EQ(t::pixel_at(turned, 1, 0), kDark);  // top-left goes to top-right
  EXPECT_EQ(t::pixel_at(turn_pixels(image, 180), 3, 1), kDark);
  EXPECT_EQ(t::pixel_at(turn_pixels(image, 270), 0, 3), kDark);
}

class AutoCropFiles : public ::testing::Test {
 protected:
  db::Pool& pool() { return *app_.state().db; }
  std::filesystem::path path(const std::string& name) const { return app_.root() / "sources" / name; }
  // Writes the image as a source file and takes it in through the real ingest. PNG is lossless, so
  // the flat colours stay exact. On failure the error is recorded and an empty photo returned.
  listings::Photo ingest(const std::string& name, const kerbonix::platform::PixelImage& image,
                         std::optional<std::string> listing = std::nullopt) {
    t::write_image(path(name), image, kerbonix::platform::ImageFormat::png);
    auto photo = ingest_image_file(pool(), app_.app(), path(name), listing, std::nullopt, 0);
    EXPECT_TRUE(photo) << photo.error();
    return photo ? *photo : listings::Photo{};
  }
  // A failing ASSERT leaves only this helper, so the test that called it goes on.
  void set(const char* key, const char* value) { ASSERT_TRUE(services::write_setting_value(pool(), key, value)); }

  t::TempApp app_;
};

// In the stored file the item spans 0.1 to 0.4 across and 0.6 to 0.9 down. After a quarter turn it
// would start at about 0.1 from the top, so a rectangle not turned back into stored coordinates
// fails the check that y is above 0.4.
TEST_F(AutoCropFiles, TheRectangleRefersToTheStoredFileWhateverTheTurn) {
  // The item sits in the bottom-left quarter of the stored file; shown turned a
  // quarter clockwise it is in the top-left.
  t::write_image(path("item.png"), t::boxed_image(400, 300, kWhite, 40, 180, 120, 90, kDark),
                 kerbonix::platform::ImageFormat::png);
  const CropRect item = box_fraction(400, 300, 40, 180, 120, 90);
  for (std::int64_t turn : {0, 90, 180, 270}) {
    SCOPED_TRACE(turn);
    auto found = detect_auto_crop_rect(path("item.png"), turn, AutoCropSettings{}, CropOffset{});
    // The outer value tells whether detection ran without an error, the inner one whether it found
    // an item.
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(*found);
    expect_encloses(**found, item);
    EXPECT_LT((*found)->x + (*found)->width, 0.5f);
    EXPECT_GT((*found)->y, 0.4f);
  }
  auto refused = detect_auto_crop_rect(path("item.png"), 45, AutoCropSettings{}, CropOffset{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Rotation must be a multiple of 90 degrees");
}

// The item is a third of the width, so the limit of 0.45 still allows a margin. The rectangle must
// enclose the item at full size, so rounding on the smaller copy may not cut into it.
TEST_F(AutoCropFiles, LargeImagesAreAnalysedSmallAndAnsweredInFractions) {
  t::write_image(path("big.jpg"), t::boxed_image(1800, 1200, kWhite, 600, 300, 600, 500, kDark),
                 kerbonix::platform::ImageFormat::jpeg);
  auto found = detect_auto_crop_rect(path("big.jpg"), 0, AutoCropSettings{}, CropOffset{});
  ASSERT_TRUE(found && *found);
  expect_encloses(**found, box_fraction(1800, 1200, 600, 300, 600, 500));
  EXPECT_LT((*found)->width, 0.45f);
}

TEST_F(AutoCropFiles, TrimAndLearnedOffsetAreAppliedToWhatIsFound) {
  t::write_image(path("item.png"), t::boxed_image(300, 300, kWhite, 100, 100, 100, 100, kDark),
                 kerbonix::platform::ImageFormat::png);
  auto plain = detect_auto_crop_rect(path("item.png"), 0, AutoCropSettings{}, CropOffset{});
  AutoCropSettings trimmed;
  trimmed.extra_trim_percent = 10.0f;
  auto trim = detect_auto_crop_rect(path("item.png"), 0, trimmed, CropOffset{});
  auto moved = detect_auto_crop_rect(path("item.png"), 0, AutoCropSettings{}, CropOffset{-0.9f, 0.0f, 0.0f, 0.0f});
  ASSERT_TRUE(plain && *plain && trim && *trim && moved && *moved);
  EXPECT_NEAR((*trim)->x, (*plain)->x + 0.1f * (*plain)->width, 1e-5);
  EXPECT_NEAR((*trim)->width, 0.8f * (*plain)->width, 1e-5);
  EXPECT_FLOAT_EQ((*moved)->x, 0.0f);  // normalised, never negative
}

TEST_F(AutoCropFiles, SettingsFallBackRatherThanFail) {
  struct Case {
    const char* tightness;
    const char* trim;
    const char* learning;
    AutoCropTightness want_tightness;
    float want_trim;
    bool want_learning;
  };
  // Tightness ignores case and outer spaces, and unknown words mean balanced. Trim is held between
  // 0 and 12, so 15 and inf give 12, -3 gives 0, and text or NaN gives 0. Learning ignores outer
  // spaces but not case, so "TRUE" turns it off.
  const Case cases[] = {
      {" Tight ", "15", "true", AutoCropTightness::tight, 12.0f, true},
      {"Conservative", "-3", " true ", AutoCropTightness::conservative, 0.0f, true},
      {"strict", " 4.5 ", "TRUE", AutoCropTightness::balanced, 4.5f, false},
      {"", "abc", "yes", AutoCropTightness::balanced, 0.0f, false},
      {"tighter", "NaN", "false", AutoCropTightness::balanced, 0.0f, false},
      {"tight", "inf", "1", AutoCropTightness::tight, 12.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tightness);
    set("auto_crop_tightness", c.tightness);
    set("auto_crop_extra_trim_percent", c.trim);
    set("auto_crop_learning_enabled", c.learning);
    set("auto_crop_learned_profile_json", R"({"global":{"x":1,"x":2}})");
    auto settings = load_auto_crop_settings(pool());
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->tightness, c.want_tightness);
    EXPECT_FLOAT_EQ(settings->extra_trim_percent, c.want_trim);
    EXPECT_EQ(settings->learning_enabled, c.want_learning);
    // The stored profile gives x twice, and neither 1 nor 2 may come through.
    EXPECT_EQ(settings->learned_profile.global.samples, 0u);  // unreadable: the empty profile
    EXPECT_FLOAT_EQ(settings->learned_profile.global.x, 0.0f);
  }
  // A missing learning setting means on, whereas an unrecognised value means off. The last case
  // left tightness at "tight", so balanced here can only come from the default.
  ASSERT_TRUE(services::delete_setting_value(pool(), "auto_crop_learning_enabled"));
  ASSERT_TRUE(services::delete_setting_value(pool(), "auto_crop_tightness"));
  auto absent = load_auto_crop_settings(pool());
  ASSERT_TRUE(absent);
  EXPECT_TRUE(absent->learning_enabled);
  EXPECT_EQ(absent->tightness, AutoCropTightness::balanced);
}

// The list holds five croppable items at 0 to 4, a plain image at 5, one already cropped at 6 and
// one marked to be skipped at 7.
TEST_F(AutoCropFiles, ThePassCropsWhatItCanMarksWhatItCannotAndLeavesTheRest) {
  const auto item = t::boxed_image(200, 200, kWhite, 50, 50, 100, 100, kDark);
  std::vector<listings::Photo> photos;
  for (int i = 0; i < 5; ++i) photos.push_back(ingest("item" + std::to_string(i) + ".png", item));
  photos.push_back(ingest("plain.png", t::solid_image(200, 200, kWhite)));
  listings::Photo cropped = ingest("cropped.png", item);
  ASSERT_TRUE(save_photo_crop(pool(), cropped, {0.1f, 0.1f, 0.2f, 0.2f}));
  // The pass is handed these structs, so this one is loaded again to carry the crop just saved.
  // The skip mark below is set by hand for the same reason.
  cropped = *load_photo(pool(), cropped.id);
  photos.push_back(cropped);
  listings::Photo skipped = ingest("skipped.png", item);
  ASSERT_TRUE(set_auto_crop_skip_on_assign(pool(), skipped.id, true));
  skipped.auto_crop_skip_on_assign = 1;
  photos.push_back(skipped);

  // The switch must be exactly "true". Other values still return success, but leave the photos
  // uncropped.
  for (const char* off : {"True", " true", "false"}) {
    set("auto_crop_on_listing_add", off);
    ASSERT_TRUE(auto_crop_photos_for_listing(pool(), photos));
    EXPECT_FALSE(load_photo(pool(), photos[0].id)->crop_x) << off;
  }

  set("auto_crop_on_listing_add", "true");
  ASSERT_TRUE(auto_crop_photos_for_listing(pool(), photos));
  for (int i = 0; i < 5; ++i) {
    const auto now = load_photo(pool(), photos[static_cast<std::size_t>(i)].id);
    ASSERT_TRUE(now && now->crop_width) << i;
    // The item is half the width, so a crop below 0.7 has a margin and is not the whole frame.
    EXPECT_LT(*now->crop_width, 0.7);
    EXPECT_EQ(now->auto_crop_skip_on_assign, 0);
  }
  const auto plain = load_photo(pool(), photos[5].id);
  EXPECT_FALSE(plain->crop_x);
  EXPECT_EQ(plain->auto_crop_skip_on_assign, 1);
  // The crop was given as a float, and 0.2f widened to double is not equal to 0.2, so the expected
  // value takes the same route.
  EXPECT_DOUBLE_EQ(*load_photo(pool(), cropped.id)->crop_width, static_cast<double>(0.2f));
  EXPECT_FALSE(load_photo(pool(), skipped.id)->crop_x);

  // An empty list is a success, even with the setting on.
  EXPECT_TRUE(auto_crop_photos_for_listing(pool(), {}));
}

}  // namespace
}  // namespace kerbonix::photos
