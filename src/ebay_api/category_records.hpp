#pragma once
// Values of the category suggestion stored with a listing.

#include <cstdint>

#include "records/fields.hpp"

namespace kerbonix::ebay_api {

// Whether a category inference is the listing's stored suggestion
// (`committed`) or was overtaken by a newer run (`superseded`).
enum class EbayCategoryInferenceOutcome : std::uint8_t { committed, superseded };

}  // namespace kerbonix::ebay_api

template <>
inline constexpr auto kerbonix::records::kEnumTexts<kerbonix::ebay_api::EbayCategoryInferenceOutcome> =
    records::enum_texts<ebay_api::EbayCategoryInferenceOutcome>("committed", "superseded");
