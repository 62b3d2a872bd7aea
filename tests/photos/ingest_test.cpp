// Photo ingest: a source file becomes a stored JPEG and a `photos` row.

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "db/pool_statements.hpp"
#include "photos/exif_time.hpp"
#include "photos/ingest.hpp"
#include "photos/photo_files.hpp"
#include "platform/image.hpp"
#include "services/app_state.hpp"
#include "support/temp_app.hpp"
#include "support/time_zone.hpp"
#include "support/test_images.hpp"

namespace kerbonix::photos {
namespace {

namespace t = kerbonix::testing;
using platform::ImageFormat;

constexpr t::Rgb kRed{220, 30, 30};

// gtest builds this fixture anew for each test, so a test starts with its own database, its own
// photo store and a separate folder for source files. Row and file counts can therefore be
// compared with fixed numbers, and nothing written as a source is counted as a stored photo.
class Ingest : public ::testing::Test {
 protected:
  db::Pool& pool() { return *app_.state().db; }
  std::filesystem::path source(const std::string& name) const { return sources_.path() / name; }
  // A failed query or a missing row gives -1, so a database error can't pass for an empty table
  // where a test expects 0.
  std::int64_t photo_rows() {
    auto row = db::pool_query_one(pool(), "SELECT COUNT(*) FROM photos");
    return row && *row ? (*row)->get_int(0) : -1;
  }
  // The folder may not exist before the first photo is stored, and that counts as 0 files, as does
  // a store path that can't be worked out. The count takes in whatever lies directly in the
  // folder, so a half-written leftover would show up too.
  std::size_t store_files() {
    auto store = project_photos_dir(app_.app(), "default");
    if (!store || !std::filesystem::exists(*store)) return 0;
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(*store), {}));
  }

  t::TempApp app_;
  t::TempDir sources_;
};

TEST_F(Ingest, StoresAJpegCopyAndARowDescribingTheSource) {
  // A PNG with an alpha channel: stored as a three-channel JPEG, named as the source.
  platform::PixelImage rgba = t::solid_image(30, 20, kRed);
  // The channel count and the pixel data have to change together: 30 x 20 pixels of four samples
  // make 2,400 values. The alpha of 0 is deliberate, because blending with a background would lose
  // the red entirely. Finding red in the stored JPEG later shows that the alpha channel is dropped
  // and the colour kept.
  rgba.channels = 4;
  rgba.pixels.clear();
  for (int i = 0; i < 30 * 20; ++i) rgba.pixels.insert(rgba.pixels.end(), {220, 30, 30, 0});
  t::write_image(source("item.png"), rgba, ImageFormat::png);
  // Taken from the PNG on disk, since the row's size describes the source, while its hash
  // describes the stored JPEG.
  const auto source_size = static_cast<std::int64_t>(std::filesystem::file_size(source("item.png")));

  auto photo = ingest_image_file(pool(), app_.app(), source("item.png"), std::nullopt, std::nullopt, 7);
  ASSERT_TRUE(photo) << photo.error();
  // The pattern is that of a random (version 4) UUID: the third group starts with 4 and the fourth
  // with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(photo->id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  const auto store = project_photos_dir(app_.app(), "default");
  ASSERT_TRUE(store);
  EXPECT_EQ(photo->file_path, (*store / (photo->id + ".jpg")).string());
  EXPECT_TRUE(photo->file_path.starts_with(app_.data_dir().string()));
  EXPECT_EQ(photo->file_name, "item.png");
  EXPECT_EQ(photo->file_size_bytes, source_size);
  EXPECT_TRUE(photo->file_modified_at && photo->file_modified_at->ends_with("+00:00"));
  EXPECT_FALSE(photo->exif_captured_at);
  EXPECT_EQ(photo->image_width, 30);
  EXPECT_EQ(photo->image_height, 20);
  EXPECT_EQ(photo->order_index, 7);

  const std::string stored = t::read_bytes(photo->file_path);
  EXPECT_EQ(platform::sniff_image_format(stored), ImageFormat::jpeg);
  EXPECT_EQ(photo->hash, sha256_hex(stored));
  // JPEG is lossy, so the centre pixel is compared with a tolerance instead of for equality.
  EXPECT_TRUE(t::near(t::pixel_at(t::decode(photo->file_path), 15, 10), kRed));
  EXPECT_TRUE(std::filesystem::exists(source("item.png")));  // the source is only read

  // The returned photo and the saved row could differ, so the row is read back and decoded on its
  // own. The outer value says that the query worked, the inner one that a row was found.
  auto row = db::pool_query_one(pool(), "SELECT * FROM photos WHERE id = ?1", photo->id);
  ASSERT_TRUE(row && *row);
  auto stored_row = listings::decode_photo_row(**row);
  ASSERT_TRUE(stored_row) << stored_row.error();
  EXPECT_EQ(stored_row->file_path, photo->file_path);
  EXPECT_EQ(stored_row->hash, photo->hash);
  EXPECT_EQ(stored_row->rotation_degrees, 0);
  EXPECT_FALSE(stored_row->crop_x);
  EXPECT_EQ(stored_row->auto_crop_skip_on_assign, 0);
  EXPECT_EQ(stored_row->created_at, photo->created_at);
}

// The hash is taken over the stored JPEG, so equal hashes also show that encoding the same pixels
// twice gives the same bytes. Equal content is not merged: the second call gets its own id, file
// and row.
TEST_F(Ingest, TheSameFileTwiceGivesTwoPhotosWithOneHash) {
  t::write_image(source("a.jpg"), t::solid_image(10, 10, kRed));
  auto first = ingest_image_file(pool(), app_.app(), source("a.jpg"), std::nullopt, std::nullopt, 0);
  auto second = ingest_image_file(pool(), app_.app(), source("a.jpg"), std::nullopt, std::nullopt, 1);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->id, second->id);
  EXPECT_NE(first->file_path, second->file_path);
  EXPECT_EQ(first->hash, second->hash);
  EXPECT_EQ(photo_rows(), 2);
}

// The inputs fail in different ways: a GIF signature with no picture behind it, a PNG header that
// claims 20,000 x 20,000 pixels (400 million), and a path with no file. The counts after the loop
// cover them together, so a row or file left by one of them fails the test.
TEST_F(Ingest, AFileThatIsNoDecodedImageWritesNothing) {
  t::write_bytes(source("anim.gif"), "GIF89a\x01\x00\x01\x00\x00\x00\x00");
  t::write_bytes(source("huge.png"), t::png_header_only(20'000, 20'000));
  for (const char* name : {"anim.gif", "huge.png", "missing.jpg"}) {
    SCOPED_TRACE(name);
    auto photo = ingest_image_file(pool(), app_.app(), source(name), std::string("L1"), std::nullopt, 0);
    EXPECT_FALSE(photo);
  }
  EXPECT_EQ(photo_rows(), 0);
  EXPECT_EQ(store_files(), 0u);
}

TEST_F(Ingest, TheCaptureTimeComesFromTheExifBlock) {
  // With the zone at UTC the wall-clock time in the tag is also the instant, so the expected text
  // doesn't depend on the computer's own zone.
  t::ScopedTimeZone zone("UTC0");
  const std::string jpeg = t::encode(t::solid_image(12, 12, kRed), ImageFormat::jpeg);
  t::write_bytes(source("shot.jpg"), t::jpeg_with_exif(jpeg, {t::exif_text(t::kDateTimeOriginal, "2023:07:14 18:05:09")}));
  auto photo = ingest_image_file(pool(), app_.app(), source("shot.jpg"), std::nullopt, std::nullopt, 0);
  ASSERT_TRUE(photo) << photo.error();
  EXPECT_EQ(photo->exif_captured_at, "2023-07-14T18:05:09+00:00");
  // The stored copy keeps no metadata.
  auto stored_text = platform::read_exif_date_text(photo->file_path);
  // The outer value says the stored file could be read, the inner one whether it holds a date.
  // Checking both keeps a read error from passing as "no metadata".
  ASSERT_TRUE(stored_text);
  EXPECT_FALSE(stored_text->has_value());
}

}  // namespace
}  // namespace kerbonix::photos
