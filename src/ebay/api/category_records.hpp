#pragma once
// Values of the category suggestion stored with a listing.

#include <cstdint>

#include "records/fields.hpp"

namespace kerbonix::ebay::api {

// Whether a category inference is the listing's stored suggestion
// (`committed`) or was overtaken by a newer run (`superseded`).
enum class EbayCategoryInferenceOutcome : std::uint8_t { committed, superseded };

}  // namespace kerbonix::ebay::api

template <>
inline constexpr auto kerbonix::records::kEnumTexts<kerbonix::ebay::api::EbayCategoryInferenceOutcome> =
    records::enum_texts<ebay::api::EbayCategoryInferenceOutcome>("committed", "superseded");
