#pragma once
// The learned auto-crop profile: running averages of how the user corrects
// detected crops, over all photos and per aspect (square, landscape, portrait).
// Kept as compact JSON in the setting "auto_crop_learned_profile_json".

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "listings/photo.hpp"
#include "photos/crop.hpp"
#include "records/fields.hpp"

namespace kerbonix::photos {

inline constexpr std::uint32_t kLearnedSampleCap = 600;

struct LearnedCropOffset {
  std::uint32_t samples = 0;
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;

  CropOffset offset() const { return {x, y, width, height}; }
};

struct LearnedAutoCropProfile {
  LearnedCropOffset global;
  LearnedCropOffset square;
  LearnedCropOffset landscape;
  LearnedCropOffset portrait;
};

enum class AspectBucket { square, landscape, portrait };

// width / height in 32-bit floats: 0.9..1.1 square, above landscape, below
// portrait; a photo without a recorded size is square.
AspectBucket aspect_bucket(const listings::Photo& photo);
LearnedCropOffset& bucket_offset(LearnedAutoCropProfile& profile, AspectBucket bucket);
const LearnedCropOffset& bucket_offset(const LearnedAutoCropProfile& profile, AspectBucket bucket);

// The photo's bucket blended with the global entry by their sample counts.
CropOffset learned_offset_for_photo(const LearnedAutoCropProfile& profile, const listings::Photo& photo);

// Folds one sample into a running average; the count stops at 600, after
// which each sample weighs 1/601.
void add_learned_sample(LearnedCropOffset& entry, const CropOffset& sample);

Result<LearnedAutoCropProfile> parse_learned_auto_crop_profile(std::string_view text);
std::string learned_profile_json(const LearnedAutoCropProfile& profile);

}  // namespace kerbonix::photos

namespace kerbonix::records {
template <>
inline constexpr auto kFields<photos::LearnedCropOffset> = fields(
    "LearnedCropOffset", field("samples", &photos::LearnedCropOffset::samples, default_value),
    field("x", &photos::LearnedCropOffset::x, default_value), field("y", &photos::LearnedCropOffset::y, default_value),
    field("width", &photos::LearnedCropOffset::width, default_value),
    field("height", &photos::LearnedCropOffset::height, default_value));
template <>
inline constexpr auto kFields<photos::LearnedAutoCropProfile> =
    fields("LearnedAutoCropProfile", field("global", &photos::LearnedAutoCropProfile::global, default_value),
           field("square", &photos::LearnedAutoCropProfile::square, default_value),
           field("landscape", &photos::LearnedAutoCropProfile::landscape, default_value),
           field("portrait", &photos::LearnedAutoCropProfile::portrait, default_value));
}  // namespace kerbonix::records
