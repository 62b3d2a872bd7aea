/*
 * Checks how a photo becomes a small JPEG for upload: a file cached under the photo's hash is
 * reused, otherwise the photo is shrunk to fit 1200 pixels, re-encoded and stored. The answer
 * pairs a path with a key made from the bytes at that path, or from the supplied hash when no
 * bytes can be read. If preparing fails or the cache cannot be used, the photo's own path comes
 * back instead. Photos and cache live in separate temp folders, so tests can delete or plant files
 * on either side. The batch function is tested last, with its result order and progress calls.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kerboai/prepare_images.hpp"
#include "platform/image.hpp"
#include "support/temp_app.hpp"
#include "support/test_images.hpp"

namespace {

using namespace kerbonix;
using kerbonix::kerboai::AnalysisPhoto;
using kerbonix::kerboai::PreparedAnalysisImage;
using kerbonix::kerboai::prepare_analysis_image;
using kerbonix::kerboai::prepare_analysis_images;
using kerbonix::kerboai::prepared_image_key;
using kerbonix::platform::ImageFormat;
using kerbonix::testing::read_bytes;
using kerbonix::testing::solid_image;
using kerbonix::testing::TempDir;
using kerbonix::testing::write_bytes;
using kerbonix::testing::write_image;

// Photos with quite different pixels share this value, so the cache name has to follow the hash
// handed in, not one computed from the file.
constexpr char kHash[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// GoogleTest builds a new fixture for each test, so no cached file leaks from one test to the
// next. The cache folder itself is not created here; preparing has to make it unless a test does
// so first.
class PrepareImagesTest : public ::testing::Test {
 protected:
  TempDir photos;
  TempDir temp;
  std::filesystem::path cache_dir() const { return temp.path() / "kerbonix-kerboai-cache"; }

  // The format sets the bytes written and the name is used as given, so the two can disagree on
  // purpose.
  AnalysisPhoto photo_file(const std::string& name, std::uint32_t w, std::uint32_t h,
                           ImageFormat format = ImageFormat::jpeg, std::string hash = kHash) {
    const auto path = photos.path() / name;
    write_image(path, solid_image(w, h, {200, 40, 90}), format);
    return {path.string(), std::move(hash)};
  }
};

// The answer must name a prepared JPEG in the cache folder whose key is the
// key of exactly the bytes stored there.
void expect_prepared_file(const PreparedAnalysisImage& prepared, const std::filesystem::path& expected_path) {
  EXPECT_EQ(prepared.path, expected_path.string());
  const std::string bytes = read_bytes(expected_path);
  EXPECT_EQ(platform::sniff_image_format(bytes), ImageFormat::jpeg);
  EXPECT_EQ(prepared.key, prepared_image_key(bytes));
}

TEST(PreparedImageKey, IsTheSha256OfTheBytesInLowerHex) {
  // Published digests are used as expected values, so the key is held to the standard and not to
  // the code's own output.
  EXPECT_EQ(prepared_image_key("abc"),
            "prepared:v1:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(prepared_image_key(""),
            "prepared:v1:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(PrepareImagesTest, ShrinksToFitTheBoundAndNeverEnlarges) {
  struct Case {
    std::uint32_t w, h;
    ImageFormat format;
    std::uint32_t want_w, want_h;
  };
  // The longer side sets the scale. For 1000x1201 the width is 1000 * 1200 / 1201 = 999.17, which
  // gives 999. For 3000x1 the height would be 0.4 and round to zero, so it is held at 1.
  const std::vector<Case> cases = {
      {2400, 1800, ImageFormat::jpeg, 1200, 900},  // landscape, exact factor
      {1000, 1201, ImageFormat::jpeg, 999, 1200},  // the short side rounds to nearest
      {1201, 10, ImageFormat::png, 1200, 10},      // 9.99 rounds up, not down
      {3000, 1, ImageFormat::png, 1200, 1},        // a side never drops to zero
      {800, 600, ImageFormat::png, 800, 600},      // within the bound: kept, still re-encoded as JPEG
      {1200, 1200, ImageFormat::jpeg, 1200, 1200}, // on the bound: kept
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    // Each case needs its own hash, or the second would be answered with the first one's cached
    // file. One digit after 63 letters keeps the length at 64, which holds for up to ten cases.
    const std::string hash = std::string(63, 'a') + std::to_string(i);
    const AnalysisPhoto photo = photo_file("p" + std::to_string(i) + ".img", c.w, c.h, c.format, hash);
    const PreparedAnalysisImage prepared = prepare_analysis_image(photo, cache_dir());
    const auto target = cache_dir() / (hash + "-1200-v2.jpg");
    expect_prepared_file(prepared, target);
    auto size = platform::read_image_size(target);
    ASSERT_TRUE(size) << size.error();
    EXPECT_EQ(size->width, c.want_w);
    EXPECT_EQ(size->height, c.want_h);
  }
}

TEST_F(PrepareImagesTest, ContentDecidesTheFormatNotTheExtension) {
  // A decoder picked by the .jpg name would fail on these PNG bytes, and the photo's own path
  // would come back.
  const AnalysisPhoto photo = photo_file("really-a-png.jpg", 1600, 400, ImageFormat::png);
  const PreparedAnalysisImage prepared = prepare_analysis_image(photo, cache_dir());
  expect_prepared_file(prepared, cache_dir() / (std::string(kHash) + "-1200-v2.jpg"));
}

// The JPEG's first quantization values: the standard luminance table scaled
// for quality 78 begins 7 5 5 6 5 4 in zig-zag order (quality 85 would give 5 3 4 4 4 3).
std::vector<int> first_quant_values(const std::string& jpeg, std::size_t count) {
  // The walk starts behind the two-byte start marker. A segment is 0xFF, a marker byte and a
  // big-endian length that counts its own two bytes but not the marker, hence the step of 2 +
  // length. An empty result means that no table was reached.
  for (std::size_t i = 2; i + 4 < jpeg.size();) {
    if (static_cast<unsigned char>(jpeg[i]) != 0xFF) return {};
    const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
    const std::size_t length = (static_cast<unsigned char>(jpeg[i + 2]) << 8) | static_cast<unsigned char>(jpeg[i + 3]);
    if (marker == 0xDB) {
      std::vector<int> values;
      // The values begin at i + 5, after the marker, the length and one byte for precision and
      // table number. Reading one byte per value fits 8-bit tables.
      for (std::size_t k = 0; k < count && i + 5 + k < jpeg.size(); ++k) {
        values.push_back(static_cast<unsigned char>(jpeg[i + 5 + k]));
      }
      return values;
    }
    i += 2 + length;
  }
  return {};
}

// Uses the same segment walk as first_quant_values. A byte other than 0xFF where a marker belongs
// also gives false, so false alone does not prove that the data is well formed.
bool has_app_segment(const std::string& jpeg, unsigned char marker) {
  for (std::size_t i = 2; i + 4 < jpeg.size();) {
    if (static_cast<unsigned char>(jpeg[i]) != 0xFF) return false;
    const auto m = static_cast<unsigned char>(jpeg[i + 1]);
    if (m == marker) return true;
    if (m == 0xDA) return false;  // image data follows; no more headers
    i += 2 + ((static_cast<unsigned char>(jpeg[i + 2]) << 8) | static_cast<unsigned char>(jpeg[i + 3]));
  }
  return false;
}

TEST_F(PrepareImagesTest, EncodesAtQuality78WithoutTheSourceMetadata) {
  const auto path = photos.path() / "with-exif.jpg";
  const std::string plain = kerbonix::testing::encode(solid_image(1500, 1000, {10, 120, 30}), ImageFormat::jpeg);
  const std::string tagged =
      kerbonix::testing::jpeg_with_exif(plain, {kerbonix::testing::exif_text(kerbonix::testing::kDateTimeOriginal, "2024:05:06 07:08:09")});
  // EXIF sits in the APP1 segment, marker 0xE1. Proving it present in the source gives the later
  // check for its absence a meaning.
  ASSERT_TRUE(has_app_segment(tagged, 0xE1));
  write_bytes(path, tagged);

  const PreparedAnalysisImage prepared = prepare_analysis_image({path.string(), kHash}, cache_dir());
  const std::string out = read_bytes(prepared.path);
  ASSERT_EQ(platform::sniff_image_format(out), ImageFormat::jpeg);
  EXPECT_EQ(first_quant_values(out, 6), (std::vector<int>{7, 5, 5, 6, 5, 4}));
  EXPECT_FALSE(has_app_segment(out, 0xE1)) << "EXIF block carried over";
  auto date = platform::read_exif_date_text(prepared.path);
  // The outer result tells whether the file could be read, the inner optional whether it holds a
  // date; a read error must not pass for a missing date.
  ASSERT_TRUE(date) << date.error();
  EXPECT_FALSE(date->has_value());
}

TEST_F(PrepareImagesTest, HashThatIsNotPlainHexNeverBecomesAFileName) {
  const auto outside = temp.path() / "outside";
  // The list covers path separators, dots, a letter beyond f and an overlong run of valid hex
  // digits. The explicit length 5 keeps the NUL inside the last string, which would otherwise end
  // at "ab".
  const std::vector<std::string> hashes = {
      "", "../outside", "ab/cd", "abc.def", "abcg", "..", std::string(200, 'a'), std::string("ab\0cd", 5),
  };
  for (const std::string& hash : hashes) {
    SCOPED_TRACE(::testing::PrintToString(hash));
    const AnalysisPhoto photo = photo_file("photo.jpg", 1600, 1600, ImageFormat::jpeg, hash);
    const PreparedAnalysisImage prepared = prepare_analysis_image(photo, cache_dir());
    // The fallback key comes from the photo's bytes, so an unusable hash does not matter while the
    // file can be read.
    EXPECT_EQ(prepared.path, photo.file_path);
    EXPECT_EQ(prepared.key, prepared_image_key(read_bytes(photo.file_path)));
  }
  // Joined to the cache folder, "../outside" plus the usual suffix would land exactly here.
  EXPECT_FALSE(std::filesystem::exists(outside.string() + "-1200-v2.jpg"));
  std::error_code ec;
  // Either outcome is accepted: the folder was not created, or it was created and stayed empty.
  EXPECT_TRUE(!std::filesystem::exists(cache_dir(), ec) || std::filesystem::is_empty(cache_dir(), ec));
}

TEST_F(PrepareImagesTest, PhotoThatCannotBePreparedIsSentAsItsOwnFile) {
  const auto not_image = photos.path() / "notes.jpg";
  write_bytes(not_image, "these are not pixels");
  const PreparedAnalysisImage unreadable = prepare_analysis_image({not_image.string(), kHash}, cache_dir());
  EXPECT_EQ(unreadable.path, not_image.string());
  EXPECT_EQ(unreadable.key, prepared_image_key("these are not pixels"));
  // A file left behind by a failed attempt would be taken for a finished one on the next call with
  // this hash.
  EXPECT_FALSE(std::filesystem::exists(cache_dir() / (std::string(kHash) + "-1200-v2.jpg")));

  const auto gone = photos.path() / "deleted.jpg";
  const PreparedAnalysisImage missing = prepare_analysis_image({gone.string(), kHash}, cache_dir());
  EXPECT_EQ(missing.path, gone.string());
  // With no bytes to hash, the key is built from the supplied hash. Its different prefix keeps it
  // apart from keys made from content.
  EXPECT_EQ(missing.key, std::string("photo:v1:") + kHash);
}

TEST(ShrinkImageToJpeg, FailingImageGivesAMessageSayingWhatToDo) {
  TempDir dir;
  // The first four bytes are a JPEG's start and APP0 markers, so the file looks like a JPEG by its
  // signature but cannot be decoded.
  const auto junk = dir.path() / "junk.jpg";
  write_bytes(junk, std::string("\xFF\xD8\xFF\xE0", 4) + "truncated");
  const std::vector<std::filesystem::path> paths = {junk, dir.path() / "missing.jpg"};
  for (const auto& path : paths) {
    SCOPED_TRACE(path.string());
    auto result = platform::shrink_image_to_jpeg(path, 1200, 78);
    ASSERT_FALSE(result);
    // The message has to name the file and end as a full sentence, for a damaged file as well as
    // for a missing one.
    EXPECT_NE(result.error().message.find(path.filename().string()), std::string::npos) << result.error();
    EXPECT_EQ(result.error().message.back(), '.') << result.error();
  }
}

TEST_F(PrepareImagesTest, PreparedFileIsReusedWithoutDecodingAgain) {
  const AnalysisPhoto photo = photo_file("photo.jpg", 2000, 1000);
  const PreparedAnalysisImage first = prepare_analysis_image(photo, cache_dir());
  std::filesystem::remove(photo.file_path);  // a second decode would now fail
  const PreparedAnalysisImage second = prepare_analysis_image(photo, cache_dir());
  // The comparison covers path and key, and with the source gone both must come from what the
  // first call left behind.
  EXPECT_EQ(second, first);
  EXPECT_EQ(first.path, (cache_dir() / (std::string(kHash) + "-1200-v2.jpg")).string());
}

TEST_F(PrepareImagesTest, OlderFileNameIsCopiedToTheCurrentOneAndKept) {
  std::filesystem::create_directories(cache_dir());
  const auto legacy = cache_dir() / (std::string(kHash) + "-1200.jpg");
  // These bytes are no image and the photo does not exist, so the expected content can only result
  // from a plain copy, not from decoding or re-encoding.
  write_bytes(legacy, "older prepared bytes");
  const AnalysisPhoto photo{(photos.path() / "absent.jpg").string(), kHash};
  const PreparedAnalysisImage prepared = prepare_analysis_image(photo, cache_dir());
  const auto target = cache_dir() / (std::string(kHash) + "-1200-v2.jpg");
  EXPECT_EQ(prepared.path, target.string());
  EXPECT_EQ(prepared.key, prepared_image_key("older prepared bytes"));
  EXPECT_EQ(read_bytes(target), "older prepared bytes");
  EXPECT_TRUE(std::filesystem::exists(legacy));
}

TEST_F(PrepareImagesTest, LinksInTheCacheAreNeverFollowed) {
  const auto secret = temp.path() / "secret.txt";
  write_bytes(secret, "not for upload");
  const AnalysisPhoto photo = photo_file("photo.jpg", 1300, 1300);

  // A link planted at the prepared file's name is not read through.
  std::filesystem::create_directories(cache_dir());
  std::filesystem::create_symlink(secret, cache_dir() / (std::string(kHash) + "-1200-v2.jpg"));
  const PreparedAnalysisImage at_file = prepare_analysis_image(photo, cache_dir());
  // The key shows that the linked file was not hashed, and the path shows that the photo itself is
  // used instead.
  EXPECT_NE(at_file.key, prepared_image_key("not for upload"));
  EXPECT_EQ(at_file.path, photo.file_path);

  // A link in place of the folder is not written into.
  std::filesystem::remove_all(cache_dir());
  const auto elsewhere = temp.path() / "elsewhere";
  // The link target must exist and be empty, so that a file written through the link would show up
  // in the final check.
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directory_symlink(elsewhere, cache_dir());
  const PreparedAnalysisImage at_folder = prepare_analysis_image(photo, cache_dir());
  EXPECT_EQ(at_folder.path, photo.file_path);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST_F(PrepareImagesTest, NewCacheFolderIsPrivate) {
  prepare_analysis_image(photo_file("photo.jpg", 100, 100), cache_dir());
  struct stat st {};
  ASSERT_EQ(::stat(cache_dir().c_str(), &st), 0);
  // The mask removes the file type bits; 0700 gives the owner full access and everyone else none.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PrepareImagesTest, ManyPhotosComeBackInPhotoOrderWithProgressForEach) {
  std::vector<AnalysisPhoto> list;
  for (int i = 0; i < 7; ++i) {
    // Sizes vary so the workers finish out of order.
    const std::uint32_t side = i % 2 == 0 ? 2400 : 200;
    // Distinct hashes give each photo its own cache file, so a result in the wrong position would
    // show a different path.
    list.push_back(photo_file("p" + std::to_string(i) + ".jpg", side, side, ImageFormat::jpeg,
                              std::string(63, 'b') + std::to_string(i)));
  }
  // This entry has neither a usable hash nor a file. It still gets an answer in its place and does
  // not fail the batch.
  list.push_back({(photos.path() / "gone.jpg").string(), "not hex"});

  std::vector<std::pair<std::size_t, std::size_t>> calls;
  // The callback appends to a plain vector without a lock, so the test relies on progress calls
  // not overlapping.
  auto result = prepare_analysis_images(list, cache_dir(),
                                        [&](std::size_t done, std::size_t total) { calls.emplace_back(done, total); });
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->size(), list.size());
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ((*result)[i].path, (cache_dir() / (list[i].hash + "-1200-v2.jpg")).string());
  }
  EXPECT_EQ(result->back(), (PreparedAnalysisImage{list.back().file_path, "photo:v1:not hex"}));
  // Progress counts finished photos, not list positions: with eight entries the calls run from (1,
  // 8) to (8, 8) whichever photo finishes first.
  std::vector<std::pair<std::size_t, std::size_t>> want;
  for (std::size_t d = 1; d <= list.size(); ++d) want.emplace_back(d, list.size());
  EXPECT_EQ(calls, want);

  // An empty list succeeds with an empty result and must not report progress.
  auto empty = prepare_analysis_images({}, cache_dir(), [&](std::size_t, std::size_t) { ADD_FAILURE(); });
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
