#pragma once
// A scored panel candidate as the short assessment a scoring answer carries
// when assessments are asked for: label, status, explanation and score, with
// auto-use eligibility and the evidence trace.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "resolution/scoring/panel_records.hpp"
#include "sources/pipeline/resolver_panel_result.hpp"

namespace kerbonix::resolution::provenance {

// A known source's id, anything else "kerboai".
std::string canonical_confidence_source_id(std::string_view source);

// None when the result lets some field be used automatically with a value.
std::optional<std::string> auto_use_blocked_reason(
    const std::optional<sources::pipeline::ResolverPanelConfidenceResult>& result);

// The candidate's first persist key (else its id), without its own source's prefix.
std::string confidence_result_key(const resolution::scoring::ResolverPanelCandidateInput& candidate,
                                  const std::map<std::string, std::vector<std::string>>* persist_keys);

// The assessment object, members in their fixed order.
Json compute_field_confidence_assessment(
    const resolution::scoring::ResolverPanelCandidateInput& candidate,
    const std::optional<sources::pipeline::ResolverPanelConfidenceResult>& result,
    const std::map<std::string, std::vector<std::string>>* persist_keys);

}  // namespace kerbonix::resolution::provenance
