// The image layer: formats told by their bytes, header sizes, the pixel
// bound, baking crops and turns into new JPEGs.

#include <gtest/gtest.h>

#include <set>

#include "platform/image.hpp"
#include "support/temp_app.hpp"
#include "support/test_images.hpp"

namespace kerbonix::platform {
namespace {

using kerbonix::testing::Rgb;
namespace t = kerbonix::testing;

constexpr Rgb kRed{220, 30, 30};
constexpr Rgb kBlue{30, 30, 220};

class ImageLayer : public ::testing::Test {
 protected:
  std::filesystem::path file(const std::string& name) const { return dir_.path() / name; }
  kerbonix::testing::TempDir dir_;
};

TEST_F(ImageLayer, EveryDecodedFormatReadsBackAsAJpegOfTheSameSizeAndColours) {
  struct Case {
    ImageFormat format;
    const char* name;
  };
  for (const Case c : {Case{ImageFormat::jpeg, "a.jpg"}, Case{ImageFormat::png, "a.png"},
                       Case{ImageFormat::webp, "a.webp"}, Case{ImageFormat::bmp, "a.bmp"}}) {
    SCOPED_TRACE(c.name);
    t::write_image(file(c.name), t::split_image(40, 20, kRed, kBlue), c.format);
    auto size = read_image_size(file(c.name));
    ASSERT_TRUE(size) << size.error();
    EXPECT_EQ(size->width, 40u);
    EXPECT_EQ(size->height, 20u);

    auto jpeg = reencode_image_as_jpeg(file(c.name));
    ASSERT_TRUE(jpeg) << jpeg.error();
    EXPECT_EQ(jpeg->width, 40u);
    EXPECT_EQ(jpeg->height, 20u);
    EXPECT_EQ(sniff_image_format(jpeg->bytes), ImageFormat::jpeg);
    t::write_bytes(file("out.jpg"), jpeg->bytes);
    const PixelImage back = t::decode(file("out.jpg"));
    EXPECT_TRUE(t::near(t::pixel_at(back, 5, 10), kRed));
    EXPECT_TRUE(t::near(t::pixel_at(back, 35, 10), kBlue));
  }
}

TEST_F(ImageLayer, TheContentDecidesTheFormatNotTheName) {
  t::write_image(file("really-a-png.jpg"), t::solid_image(8, 6, kRed), ImageFormat::png);
  EXPECT_EQ(image_format_of_file(file("really-a-png.jpg")), ImageFormat::png);
  auto jpeg = reencode_image_as_jpeg(file("really-a-png.jpg"));
  ASSERT_TRUE(jpeg) << jpeg.error();
  EXPECT_EQ(jpeg->width, 8u);
}

TEST_F(ImageLayer, OtherFormatsAndBrokenFilesFailWithAMessageNotACrash) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  };
  const std::string jpeg = t::encode(t::solid_image(16, 16, kRed), ImageFormat::jpeg);
  for (const Case& c : {Case{"a.gif", "GIF89a\x01\x00\x01\x00", "GIF"},
                        Case{"a.png", std::string("II*\0\x08\0\0\0", 8), "TIFF"},
                        Case{"notes.txt", "just some words", "not an image"},
                        Case{"empty.jpg", "", "Could not read the image"},
                        Case{"cut.jpg", jpeg.substr(0, jpeg.size() / 2), "Could not read the image"}}) {
    SCOPED_TRACE(c.name);
    t::write_bytes(file(c.name), c.bytes);
    auto result = reencode_image_as_jpeg(file(c.name));
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find(c.says), std::string::npos) << result.error();
  }
  auto missing = reencode_image_as_jpeg(file("nowhere.jpg"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("does not exist"), std::string::npos) << missing.error();
}

TEST_F(ImageLayer, AnImageOverThePixelBoundIsRefusedFromItsHeader) {
  // 10,001 x 10,000 claims just over 100 megapixels, with no pixel data at all:
  // a decoder that went ahead would fail on the data, not on the size.
  t::write_bytes(file("huge.png"), t::png_header_only(10'001, 10'000));
  for (auto result : {reencode_image_as_jpeg(file("huge.png")), bake_image(file("huge.png"), std::nullopt, 90)}) {
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("100 megapixels"), std::string::npos) << result.error();
  }
  auto pixels = decode_image_pixels(file("huge.png"), 64);
  ASSERT_FALSE(pixels);
  EXPECT_NE(pixels.error().message.find("100 megapixels"), std::string::npos) << pixels.error();

  t::write_bytes(file("fine.png"), t::png_header_only(10'000, 10'000));
  auto size = read_image_size(file("fine.png"));
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ(size->width, 10'000u);
}

TEST_F(ImageLayer, ABmpWhoseHeightHasNoMagnitudeIsRefusedAsDamaged) {
  // Width 1000, height -2^31: a top-down image with no height an int can hold.
  std::string bmp = t::encode(t::solid_image(4, 2, kRed), ImageFormat::bmp);
  const std::string width("\xE8\x03\x00\x00", 4);
  const std::string height("\x00\x00\x00\x80", 4);
  bmp.replace(18, 4, width);
  bmp.replace(22, 4, height);
  t::write_bytes(file("tall.bmp"), bmp);
  const std::string damaged =
      "The BMP image's header is damaged or cut short, so its size can't be read. Import the photo again from a good "
      "copy.";
  auto size = read_image_size(file("tall.bmp"));
  ASSERT_FALSE(size);
  EXPECT_EQ(size.error(), damaged);
  auto jpeg = reencode_image_as_jpeg(file("tall.bmp"));
  ASSERT_FALSE(jpeg);
  EXPECT_EQ(jpeg.error(), damaged);
  auto pixels = decode_image_pixels(file("tall.bmp"), 64);
  ASSERT_FALSE(pixels);
  EXPECT_EQ(pixels.error(), damaged);
}

TEST_F(ImageLayer, HeaderSizeReadsFromBytesAndRefusesWhatIsNoImage) {
  const std::string png = t::encode(t::solid_image(3, 7, kRed), ImageFormat::png);
  auto size = read_image_size_from_bytes(png);
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ(size->width, 3u);
  EXPECT_EQ(size->height, 7u);
  EXPECT_FALSE(read_image_size_from_bytes("plain text"));

  // Each WebP layout: extended (VP8X) as the encoder writes it, and the headers
  // of a simple lossy (VP8) and a lossless (VP8L) file, whose sizes are packed
  // in 14-bit fields. Sizes above 255 need both bytes.
  PixelImage rgba = t::solid_image(300, 257, kRed);
  rgba.channels = 4;
  rgba.pixels.clear();
  for (int i = 0; i < 300 * 257; ++i) rgba.pixels.insert(rgba.pixels.end(), {220, 30, 30, 128});
  std::set<std::string> layouts;
  for (const PixelImage& image : {t::solid_image(300, 257, kRed), rgba}) {
    const std::string bytes = t::encode(image, ImageFormat::webp);
    layouts.insert(bytes.substr(12, 4));
    auto webp = read_image_size_from_bytes(bytes);
    ASSERT_TRUE(webp) << webp.error();
    EXPECT_EQ(webp->width, 300u);
    EXPECT_EQ(webp->height, 257u);
  }
  EXPECT_EQ(layouts, (std::set<std::string>{"VP8X"}));
  // Frame tag, start code, then width and height with two scale bits on top.
  std::string lossy = std::string("RIFF\0\0\0\0WEBPVP8 \0\0\0\0\0\0\0\x9d\x01\x2a", 26);
  lossy += std::string("\x2c\x41\x01\x41", 4);  // 300 and 257, scale bits set
  lossy.append(8, '\0');
  auto vp8 = read_image_size_from_bytes(lossy);
  ASSERT_TRUE(vp8) << vp8.error();
  EXPECT_EQ(vp8->width, 300u);
  EXPECT_EQ(vp8->height, 257u);
  const std::uint32_t bits = (300 - 1) | ((257 - 1) << 14);
  std::string lossless = std::string("RIFF\0\0\0\0WEBPVP8L\0\0\0\0\x2f", 21);
  for (int shift = 0; shift < 32; shift += 8) lossless.push_back(static_cast<char>((bits >> shift) & 0xFF));
  lossless.append(8, '\0');
  auto vp8l = read_image_size_from_bytes(lossless);
  ASSERT_TRUE(vp8l) << vp8l.error();
  EXPECT_EQ(vp8l->width, 300u);
  EXPECT_EQ(vp8l->height, 257u);

  // Metadata segments (a colour profile, a thumbnail) can push a JPEG's frame
  // header far past the first read.
  const std::string jpeg = t::encode(t::solid_image(9, 5, kRed), ImageFormat::jpeg);
  std::string padded = jpeg.substr(0, 2);
  for (int i = 0; i < 3; ++i) padded += std::string("\xFF\xE2\xFF\xFF", 4) + std::string(65533, 'p');
  padded += jpeg.substr(2);
  t::write_bytes(file("padded.jpg"), padded);
  auto far = read_image_size(file("padded.jpg"));
  ASSERT_TRUE(far) << far.error();
  EXPECT_EQ(far->width, 9u);
  EXPECT_EQ(far->height, 5u);
  EXPECT_FALSE(read_image_size_from_bytes(png.substr(0, 12)));
}

TEST_F(ImageLayer, CropRectangleArithmetic) {
  struct Case {
    CropFractions crop;
    std::uint32_t W, H;
    PixelRect want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {{}, 100, 50, {0, 0, 100, 50}},                              // all absent: the whole image
      {{0.9f, std::nullopt, 0.5f, std::nullopt}, 100, 50, {50, 0, 50, 50}},  // moved left to fit
      {{1.0f, std::nullopt, 0.5f, std::nullopt}, 100, 50, {50, 0, 50, 50}},
      {{1.0f, std::nullopt, std::nullopt, std::nullopt}, 100, 50, {0, 0, 100, 50}},
      {{0.0f, 0.0f, 0.0f, 0.0f}, 100, 50, {0, 0, 1, 1}},           // 0.01 of the side, at least a pixel
      {{-0.5f, nan, nan, -1.0f}, 100, 50, {0, 0, 1, 1}},
      {{0.25f, 0.5f, 0.5f, 0.5f}, 200, 100, {50, 50, 100, 50}},
      {{0.125f, 0.0f, 0.25f, 1.0f}, 4, 4, {1, 0, 1, 4}},          // 0.5 rounds away from zero
  };
  for (const Case& c : cases) {
    const PixelRect r = crop_pixel_rect(c.crop, c.W, c.H);
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.width, c.want.width);
    EXPECT_EQ(r.height, c.want.height);
  }
}

TEST_F(ImageLayer, BakeCropsFirstThenTurnsClockwise) {
  // 100 x 50: red left half, blue right half.
  t::write_image(file("split.png"), t::split_image(100, 50, kRed, kBlue), ImageFormat::png);

  auto turned = bake_image(file("split.png"), std::nullopt, 90);
  ASSERT_TRUE(turned) << turned.error();
  EXPECT_EQ(turned->width, 50u);
  EXPECT_EQ(turned->height, 100u);
  t::write_bytes(file("turned.jpg"), turned->bytes);
  PixelImage px = t::decode(file("turned.jpg"));
  // A clockwise quarter turn puts the left half on top.
  EXPECT_TRUE(t::near(t::pixel_at(px, 25, 10), kRed));
  EXPECT_TRUE(t::near(t::pixel_at(px, 25, 90), kBlue));

  // The crop is measured on the stored pixels, before the turn: the right
  // half only, turned a half: all blue, 50 x 50.
  auto cropped = bake_image(file("split.png"), CropFractions{0.5f, 0.0f, 0.5f, 1.0f}, 180);
  ASSERT_TRUE(cropped) << cropped.error();
  EXPECT_EQ(cropped->width, 50u);
  EXPECT_EQ(cropped->height, 50u);
  t::write_bytes(file("cropped.jpg"), cropped->bytes);
  px = t::decode(file("cropped.jpg"));
  EXPECT_TRUE(t::near(t::pixel_at(px, 2, 2), kBlue));
  EXPECT_TRUE(t::near(t::pixel_at(px, 47, 47), kBlue));

  for (std::int64_t bad : {45, 360, -90}) {
    auto refused = bake_image(file("split.png"), std::nullopt, bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Rotation must be a multiple of 90 degrees");
  }
}

TEST_F(ImageLayer, ABakeOfAnUnreadableImageReportsTheImageBeforeTheTurn) {
  // The header of a cut JPEG reads fine; only decoding its pixels fails. That
  // failure is what the user has to act on, whatever the stored turn.
  const std::string jpeg = t::encode(t::split_image(64, 48, kRed, kBlue), ImageFormat::jpeg);
  t::write_bytes(file("cut.jpg"), jpeg.substr(0, jpeg.size() / 2));
  t::write_image(file("fine.png"), t::split_image(10, 6, kRed, kBlue), ImageFormat::png);
  struct Case {
    const char* name;
    std::optional<CropFractions> crop;
    std::int64_t turn;
    const char* says;
  };
  const Case cases[] = {
      {"cut.jpg", std::nullopt, 45, "Could not read the image"},
      {"cut.jpg", CropFractions{0.25f, 0.25f, 0.5f, 0.5f}, -90, "Could not read the image"},
      {"cut.jpg", std::nullopt, 90, "Could not read the image"},
      {"fine.png", CropFractions{0.25f, 0.25f, 0.5f, 0.5f}, 360, "Rotation must be a multiple of 90 degrees"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " turned " + std::to_string(c.turn));
    auto baked = bake_image(file(c.name), c.crop, c.turn);
    ASSERT_FALSE(baked);
    EXPECT_NE(baked.error().message.find(c.says), std::string::npos) << baked.error();
  }
}

TEST_F(ImageLayer, JpegsCarryNoMetadata) {
  const std::string with_exif = t::jpeg_with_exif(t::encode(t::solid_image(16, 16, kRed), ImageFormat::jpeg),
                                                  {t::exif_text(t::kDateTime, "2020:01:02 03:04:05")});
  t::write_bytes(file("exif.jpg"), with_exif);
  auto text = read_exif_date_text(file("exif.jpg"));
  ASSERT_TRUE(text) << text.error();
  ASSERT_TRUE(text->has_value());

  auto jpeg = reencode_image_as_jpeg(file("exif.jpg"));
  ASSERT_TRUE(jpeg) << jpeg.error();
  EXPECT_EQ(jpeg->bytes.find("Exif"), std::string::npos);
  t::write_bytes(file("out.jpg"), jpeg->bytes);
  auto none = read_exif_date_text(file("out.jpg"));
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none->has_value());
}

}  // namespace
}  // namespace kerbonix::platform
