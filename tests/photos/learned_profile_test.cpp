// The learned auto-crop profile: aspect buckets, blending, running averages
// and the JSON text it is kept as.

#include <gtest/gtest.h>

#include "photos/learned_profile.hpp"

namespace kerbonix::photos {
namespace {

// The bucket is chosen from width and height alone, so the other fields keep their defaults.
listings::Photo sized(std::int64_t width, std::int64_t height) {
  listings::Photo photo;
  photo.image_width = width;
  photo.image_height = height;
  return photo;
}

// The ratio is width over height, and both limits belong to square: 1100/1000 = 1.1 and 900/1000 =
// 0.9 are square, 1.101 is landscape and 0.899 is portrait. A side of 0 has no usable ratio and
// counts as square.
TEST(LearnedProfile, AspectBuckets) {
  struct Case {
    std::int64_t w, h;
    AspectBucket want;
  };
  const Case cases[] = {{1000, 1000, AspectBucket::square},   {1090, 1000, AspectBucket::square},
                        {1100, 1000, AspectBucket::square},   {1101, 1000, AspectBucket::landscape},
                        {1120, 1000, AspectBucket::landscape}, {900, 1000, AspectBucket::square},
                        {899, 1000, AspectBucket::portrait},  {800, 1000, AspectBucket::portrait},
                        {0, 1000, AspectBucket::square},      {3000, 0, AspectBucket::square}};
  for (const Case& c : cases) EXPECT_EQ(aspect_bucket(sized(c.w, c.h)), c.want) << c.w << " x " << c.h;
}

TEST(LearnedProfile, OffsetBlendsTheBucketWithTheGlobalEntryBySampleCounts) {
  LearnedAutoCropProfile empty;
  // With no samples at all there is nothing to divide by, so the offset must be exactly zero.
  EXPECT_EQ(learned_offset_for_photo(empty, sized(3000, 2000)), (CropOffset{0, 0, 0, 0}));

  LearnedAutoCropProfile profile;
  profile.global = {3, 0.03f, 0.0f, 0.0f, 0.0f};
  profile.landscape = {1, -0.01f, 0.0f, 0.0f, 0.0f};
  // 3000 x 2000 is landscape, so the global and landscape entries are weighted by their counts: (3
  // x 0.03 + 1 x -0.01) / 4 = 0.02. Index 0 of the offset is x.
  EXPECT_NEAR(learned_offset_for_photo(profile, sized(3000, 2000))[0], 0.02f, 1e-6);
  EXPECT_NEAR(learned_offset_for_photo(profile, sized(2000, 2000))[0], 0.03f, 1e-6);  // empty bucket: global

  LearnedAutoCropProfile bucket_only;
  bucket_only.square = {2, 0.05f, 0.01f, 0.0f, 0.0f};
  // The reverse case: with an empty global entry the bucket's value comes through undiluted.
  EXPECT_NEAR(learned_offset_for_photo(bucket_only, sized(10, 10))[0], 0.05f, 1e-6);

  LearnedAutoCropProfile mixed;
  mixed.global = {2, 0.02f, 0.0f, 0.0f, 0.0f};
  mixed.square = {1, 0.05f, 0.0f, 0.0f, 0.0f};
  // (2 x 0.02 + 1 x 0.05) / 3 = 0.03.
  EXPECT_NEAR(learned_offset_for_photo(mixed, sized(1000, 1000))[0], 0.03f, 1e-6);
}

TEST(LearnedProfile, SamplesAreARunningMeanThatStopsCountingAt600) {
  LearnedCropOffset entry;
  add_learned_sample(entry, {0.1f, -0.2f, 0.0f, 0.04f});
  EXPECT_EQ(entry.samples, 1u);
  EXPECT_FLOAT_EQ(entry.x, 0.1f);
  EXPECT_FLOAT_EQ(entry.y, -0.2f);
  // The mean of both samples: x is (0.1 + 0.3) / 2 = 0.2 and y is (-0.2 + 0) / 2 = -0.1.
  add_learned_sample(entry, {0.3f, 0.0f, 0.0f, 0.0f});
  EXPECT_EQ(entry.samples, 2u);
  EXPECT_FLOAT_EQ(entry.x, 0.2f);
  EXPECT_FLOAT_EQ(entry.y, -0.1f);

  // At the cap the old mean still weighs 600 and the new sample 1, so x becomes 0.601 / 601 =
  // 0.001. As the count stays at 600, later samples keep that weight and the profile can still
  // follow a change of habit.
  LearnedCropOffset full{600, 0.0f, 0.0f, 0.0f, 0.0f};
  add_learned_sample(full, {0.601f, 0.0f, 0.0f, 0.0f});
  EXPECT_EQ(full.samples, 600u);
  EXPECT_NEAR(full.x, 0.001f, 1e-6);  // weighs 1/601

  // The largest 32-bit count: adding one in 32 bits would wrap to 0 and lose the weight of the old
  // mean. The result has to land on the cap instead.
  LearnedCropOffset most{4294967295u, 0.0f, 0.0f, 0.0f, 0.0f};
  add_learned_sample(most, {0.0f, 0.0f, 0.0f, 0.0f});
  EXPECT_EQ(most.samples, 600u);
}

TEST(LearnedProfile, WrittenCompactWithEveryKeyInOrder) {
  LearnedAutoCropProfile profile;
  profile.square = {2, 0.01f, -0.02f, 0.0f, 0.015f};
  // Compared as exact text, which pins the order of the keys, the absence of spaces, zeros written
  // as 0.0 and 32-bit values written short, as 0.01 and not as the longer digits of the widened
  // number.
  EXPECT_EQ(learned_profile_json(profile),
            R"({"global":{"samples":0,"x":0.0,"y":0.0,"width":0.0,"height":0.0},)"
            R"("square":{"samples":2,"x":0.01,"y":-0.02,"width":0.0,"height":0.015},)"
            R"("landscape":{"samples":0,"x":0.0,"y":0.0,"width":0.0,"height":0.0},)"
            R"("portrait":{"samples":0,"x":0.0,"y":0.0,"width":0.0,"height":0.0}})");
  auto back = parse_learned_auto_crop_profile(learned_profile_json(profile));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->square.samples, 2u);
  EXPECT_FLOAT_EQ(back->square.height, 0.015f);
}

// Absent keys take their defaults, unknown keys are skipped, and arrays are read by position. A
// key given twice, null, a number in quotes, text after the value and a count that is negative,
// fractional or above 4294967295 make the whole text fail.
TEST(LearnedProfile, ReadingIsLenientAboutShapeAndStrictAboutValues) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {R"({})", true},
      {R"( {"square":{"samples":3,"x":0.1}} )", true},
      {R"({"global":{"x":0.1},"extra":[1,2]})", true},
      {R"([{"samples":1,"x":0.5},[2,0.1]])", true},
      {R"({"global":{"x":1,"x":2}})", false},
      {R"({"global":{},"global":{}})", false},
      {R"({"global":{"samples":-1}})", false},
      {R"({"global":{"samples":4294967296}})", false},
      {R"({"global":{"samples":1.5}})", false},
      {R"({"global":null})", false},
      {R"({"global":{"x":"0.1"}})", false},
      {R"({} trailing)", false},
      {"not json", false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_learned_auto_crop_profile(c.text).has_value(), c.ok) << c.text;

  auto square = parse_learned_auto_crop_profile(R"({"square":{"samples":3,"x":0.1}})");
  ASSERT_TRUE(square);
  EXPECT_EQ(square->global.samples, 0u);
  EXPECT_EQ(square->square.samples, 3u);
  EXPECT_FLOAT_EQ(square->square.x, 0.1f);
  EXPECT_FLOAT_EQ(square->square.y, 0.0f);
  // Array positions follow the written key order: the first element is global, the second square.
  // In [2,0.1] the 2 is the sample count and 0.1 is x; the entries left out stay empty.
  auto arrays = parse_learned_auto_crop_profile(R"([{"samples":1,"x":0.5},[2,0.1]])");
  ASSERT_TRUE(arrays);
  EXPECT_EQ(arrays->square.samples, 2u);
  EXPECT_FLOAT_EQ(arrays->square.x, 0.1f);
  EXPECT_EQ(arrays->portrait.samples, 0u);
}

}  // namespace
}  // namespace kerbonix::photos
