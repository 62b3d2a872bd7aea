// EXIF capture dates: which tag counts, how its text is read, and how a
// wall-clock time becomes an instant in the computer's time zone.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "photos/exif_time.hpp"
#include "photos/ingest.hpp"
#include "platform/image.hpp"
#include "support/temp_app.hpp"
#include "support/time_zone.hpp"
#include "support/test_images.hpp"

namespace kerbonix::photos {
namespace {

namespace t = kerbonix::testing;
using kerbonix::testing::ScopedTimeZone;

// Central European time with its rules spelled out, so no zone database is needed:
// summer time starts on the last Sunday of March at 02:00 and ends on the
// last Sunday of October at 03:00.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST(ExifTime, WallClockTimesInTheLocalZone) {
  ScopedTimeZone zone(kBerlin);
  struct Case {
    const char* text;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"2024:01:15 10:00:00", "2024-01-15T09:00:00+00:00"},  // winter, one hour ahead of UTC
      {"2024:07:01 12:30:45", "2024-07-01T10:30:45+00:00"},  // summer, two hours ahead
      {"2024:03:31 02:30:00", "2024-03-31T02:30:00+00:00"},  // skipped hour: read as UTC
      {"2024:10:27 02:30:00", "2024-10-27T02:30:00+00:00"},  // repeated hour: read as UTC
      {"2024:10:27 03:30:00", "2024-10-27T02:30:00+00:00"},  // just after the repeat: one instant again
      {"2024:03:31 03:00:00", "2024-03-31T01:00:00+00:00"},
      {"  2024:01:15 10:00:00 \n", "2024-01-15T09:00:00+00:00"},
      {"2024-01-15 10:00:00", std::nullopt},
      {"2024:01:15 10:00", std::nullopt},
      {"2024:01:15 10:00:00 extra", std::nullopt},
      {"2024:02:30 10:00:00", std::nullopt},
      {"2024:01:15 24:00:00", std::nullopt},
      {"    :  :     :  :  ", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exif_capture_time_utc(c.text), c.want) << c.text;
  }
}

TEST(ExifTime, InUtcTheWallClockIsTheInstant) {
  ScopedTimeZone zone("UTC0");
  EXPECT_EQ(exif_capture_time_utc("1999:12:31 23:59:59"), "1999-12-31T23:59:59+00:00");
}

TEST(ExifTime, EveryFourDigitYearKeepsItsDate) {
  struct Case {
    const char* zone;
    const char* text;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"UTC0", "0001:01:01 00:00:00", "0001-01-01T00:00:00+00:00"},
      {"UTC0", "1000:01:01 00:00:00", "1000-01-01T00:00:00+00:00"},
      {"UTC0", "1677:09:21 00:12:43", "1677-09-21T00:12:43+00:00"},
      {"UTC0", "2262:04:11 23:47:17", "2262-04-11T23:47:17+00:00"},
      {"UTC0", "2300:06:01 12:00:00", "2300-06-01T12:00:00+00:00"},
      {"UTC0", "9999:12:31 23:59:59", "9999-12-31T23:59:59+00:00"},
      {kBerlin, "1000:01:01 00:00:00", "0999-12-31T23:00:00+00:00"},
      // West of Greenwich the last hours of 9999 are in 10000 in UTC, which
      // four year digits can't state.
      {"EST5", "9999:12:31 22:00:00", std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(exif_capture_time_utc(c.text), c.want) << c.zone << " " << c.text;
  }
}

TEST(PhotoFileFacts, FileTimesFarFromNowKeepTheirDate) {
  t::TempDir dir;
  const auto path = dir.path() / "old.jpg";
  t::write_bytes(path, "x");
  struct Case {
    std::int64_t seconds;
    std::string want;
  };
  // Past 2262 is out of SystemTime's reach; ext4 keeps times up to 2446.
  const Case cases[] = {
      {10'453'925'248, "2301-04-10T12:07:28+00:00"},
      {15'032'385'535, "2446-05-10T22:38:55+00:00"},
  };
  for (const Case& c : cases) {
    const timespec times[2] = {{c.seconds, 0}, {c.seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << std::strerror(errno);
    EXPECT_EQ(read_photo_file_facts(path).file_modified_at, c.want) << c.seconds;
  }
}

TEST(ExifTime, TheFirstDateTagPresentDecides) {
  ScopedTimeZone zone("UTC0");
  t::TempDir dir;
  const std::string jpeg =
      t::encode(t::solid_image(8, 8, {200, 200, 200}), platform::ImageFormat::jpeg);
  const t::ExifTag original = t::exif_text(t::kDateTimeOriginal, "2021:01:01 01:01:01");
  const t::ExifTag digitized = t::exif_text(t::kDateTimeDigitized, "2022:02:02 02:02:02");
  const t::ExifTag modified = t::exif_text(t::kDateTime, "2023:03:03 03:03:03");
  const t::ExifTag original_as_number{t::kDateTimeOriginal, 3, std::string("\x01\x00", 2)};
  const t::ExifTag original_malformed = t::exif_text(t::kDateTimeOriginal, "yesterday");
  struct Case {
    const char* name;
    std::vector<t::ExifTag> tags;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"all three", {modified, digitized, original}, "2021-01-01T01:01:01+00:00"},
      {"digitized before the file date", {modified, digitized}, "2022-02-02T02:02:02+00:00"},
      {"file date alone", {modified}, "2023-03-03T03:03:03+00:00"},
      // The first present tag is not text: no date, the next tags are not tried.
      {"original not text", {modified, original_as_number}, std::nullopt},
      {"original not a date", {modified, original_malformed}, std::nullopt},
      {"no date tags", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.path() / (std::string(c.name) + ".jpg");
    t::write_bytes(path, c.tags.empty() ? jpeg : t::jpeg_with_exif(jpeg, c.tags));
    EXPECT_EQ(read_photo_file_facts(path).exif_captured_at, c.want);
  }
  const auto plain = dir.path() / "plain.png";
  const std::string png = t::encode(t::solid_image(8, 8, {1, 2, 3}), platform::ImageFormat::png);
  t::write_bytes(plain, png);
  EXPECT_EQ(read_photo_file_facts(plain).exif_captured_at, std::nullopt);
  // PNG keeps its EXIF block in a chunk of its own.
  const auto tagged = dir.path() / "tagged.png";
  t::write_bytes(tagged, t::png_with_exif(png, {modified, digitized}));
  EXPECT_EQ(read_photo_file_facts(tagged).exif_captured_at, "2022-02-02T02:02:02+00:00");
  auto decoded = platform::reencode_image_as_jpeg(tagged);  // still a valid PNG
  EXPECT_TRUE(decoded) << decoded.error();
}

// The photo library sorts and shows by this name, so a path that names a
// folder or nothing at all must not leave "." or ".." as a file name.
TEST(PhotoFileFacts, NameIsTheLastComponentThatNamesSomething) {
  const struct {
    const char* path;
    std::optional<std::string> name;
  } cases[] = {
      {"/photos/shoot/a.jpg", "a.jpg"}, {"/photos/shoot/a.jpg/.", "a.jpg"}, {"relative/b.png", "b.png"},
      {"/photos/shoot/", "shoot"},      {"/photos/..", std::nullopt},       {"/", std::nullopt},
      {".", std::nullopt},              {"", std::nullopt},                 {"/photos/\xff.jpg", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(read_photo_file_facts(c.path).file_name, c.name);
  }
}

// Missing file: its name is all there is to know.
TEST(PhotoFileFacts, AMissingFileHasOnlyItsName) {
  t::TempDir dir;
  const auto facts = read_photo_file_facts(dir.path() / "gone.jpg");
  EXPECT_EQ(facts.file_name, "gone.jpg");
  EXPECT_FALSE(facts.file_size_bytes);
  EXPECT_FALSE(facts.file_modified_at);
  EXPECT_FALSE(facts.file_created_at);
  EXPECT_FALSE(facts.exif_captured_at);
}

}  // namespace
}  // namespace kerbonix::photos
