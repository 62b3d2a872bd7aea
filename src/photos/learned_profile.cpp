/*
 * Sorts a photo by its shape into one of three buckets and keeps capped running averages of crop
 * offsets, one for each bucket and one overall. Samples enter through add_learned_sample, and
 * learned_offset_for_photo reads them back as one blended offset. Nothing here stores the profile;
 * the last two functions only turn it into text and back.
 */
#include "photos/learned_profile.hpp"

#include <algorithm>

#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::photos {

AspectBucket aspect_bucket(const listings::Photo& photo) {
  // Also keeps a zero height out of the division below.
  if (photo.image_width < 1 || photo.image_height < 1) return AspectBucket::square;
  const float ratio = static_cast<float>(photo.image_width) / static_cast<float>(photo.image_height);
  if (ratio >= 0.9f && ratio <= 1.1f) return AspectBucket::square;
  return ratio > 1.1f ? AspectBucket::landscape : AspectBucket::portrait;
}

LearnedCropOffset& bucket_offset(LearnedAutoCropProfile& profile, AspectBucket bucket) {
  switch (bucket) {
    case AspectBucket::landscape: return profile.landscape;
    case AspectBucket::portrait: return profile.portrait;
    case AspectBucket::square: break;
  }
  return profile.square;
}

// The cast holds only while the other overload merely picks a member; if it ever wrote, a const
// profile would change.
const LearnedCropOffset& bucket_offset(const LearnedAutoCropProfile& profile, AspectBucket bucket) {
  return bucket_offset(const_cast<LearnedAutoCropProfile&>(profile), bucket);
}

CropOffset learned_offset_for_photo(const LearnedAutoCropProfile& profile, const listings::Photo& photo) {
  const LearnedCropOffset& bucket = bucket_offset(profile, aspect_bucket(photo));
  if (bucket.samples == 0) return profile.global.offset();
  if (profile.global.samples == 0) return bucket.offset();
  const float g = static_cast<float>(profile.global.samples);
  const float b = static_cast<float>(bucket.samples);
  const float total = std::max(g + b, 1.0f);
  const CropOffset go = profile.global.offset();
  const CropOffset bo = bucket.offset();
  CropOffset out{};
  // With 30 global samples at 0.02 and 10 bucket samples at 0.06, the result is (0.6 + 0.6) / 40 =
  // 0.03.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = (go[i] * g + bo[i] * b) / total;
  return out;
}

void add_learned_sample(LearnedCropOffset& entry, const CropOffset& sample) {
  const std::uint32_t n = entry.samples;
  float* values[] = {&entry.x, &entry.y, &entry.width, &entry.height};
  for (std::size_t i = 0; i < 4; ++i) {
    // The first sample replaces whatever the entry held; later ones are averaged in: 0.10 after 3
    // samples, then 0.30, gives (0.30 + 0.30) / 4 = 0.15.
    if (n == 0) {
      *values[i] = sample[i];
    } else {
      const float count = static_cast<float>(n);
      *values[i] = (sample[i] + count * *values[i]) / std::max(count + 1.0f, 1.0f);
    }
  }
  entry.samples = n >= kLearnedSampleCap ? kLearnedSampleCap : n + 1;
}

Result<LearnedAutoCropProfile> parse_learned_auto_crop_profile(std::string_view text) {
  return records::decode_text<LearnedAutoCropProfile>(text);
}

std::string learned_profile_json(const LearnedAutoCropProfile& profile) { return records::encode_text(profile); }

}  // namespace kerbonix::photos
