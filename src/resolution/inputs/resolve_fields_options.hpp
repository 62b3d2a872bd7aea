#pragma once
// The options of one resolution run (the `options` argument of resolve_fields).
// Every field is optional and no decoder default stands in for a missing one:
// what an absent option means is the run's decision.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace kerbonix::resolution::inputs {

struct ResolveFieldsOptions {
  std::optional<double> review_threshold;
  std::optional<std::uint64_t> min_sources;
  std::optional<bool> require_identifier;
  // Kept as sent: order and repeats stay, and an empty list is not none.
  std::optional<std::vector<std::string>> target_item_specific_keys;
  std::optional<bool> include_explanation_payloads;
  friend bool operator==(const ResolveFieldsOptions&, const ResolveFieldsOptions&) = default;
};

}  // namespace kerbonix::resolution::inputs

namespace kerbonix::records {

template <>
inline constexpr auto kFields<resolution::inputs::ResolveFieldsOptions> = fields(
    "ResolveFieldsOptions", field("review_threshold", &resolution::inputs::ResolveFieldsOptions::review_threshold),
    field("min_sources", &resolution::inputs::ResolveFieldsOptions::min_sources),
    field("require_identifier", &resolution::inputs::ResolveFieldsOptions::require_identifier),
    field("target_item_specific_keys", &resolution::inputs::ResolveFieldsOptions::target_item_specific_keys),
    field("include_explanation_payloads", &resolution::inputs::ResolveFieldsOptions::include_explanation_payloads));

}  // namespace kerbonix::records
