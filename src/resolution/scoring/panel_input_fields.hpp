#pragma once
// The member names a panel candidate of the page is read by.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kerbonix::resolution::scoring {

enum class PanelCandidateMember : std::uint8_t {
  source,
  field_values,
  source_hint,
  support_count,
  source_result_count,
  created_at,
  evidence_key,
};

// The member a camelCase name names ("fieldValues"); none for any other name,
// which the reader skips.
std::optional<PanelCandidateMember> visit_resolver_panel_evidence_candidate_field(std::string_view name);

}  // namespace kerbonix::resolution::scoring
