/*
 * Turns a camelCase member name of a panel candidate into its enum value by scanning a small fixed
 * table in order, and gives an empty optional when no row fits.
 */
#include "resolution/scoring/panel_input_fields.hpp"

#include <array>
#include <utility>

namespace kerbonix::resolution::scoring {

std::optional<PanelCandidateMember> visit_resolver_panel_evidence_candidate_field(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, PanelCandidateMember>, 7> kMembers = {{
      {"source", PanelCandidateMember::source},
      {"fieldValues", PanelCandidateMember::field_values},
      {"sourceHint", PanelCandidateMember::source_hint},
      {"supportCount", PanelCandidateMember::support_count},
      {"sourceResultCount", PanelCandidateMember::source_result_count},
      {"createdAt", PanelCandidateMember::created_at},
      {"evidenceKey", PanelCandidateMember::evidence_key},
  }};
  // The comparison is exact and case-sensitive, so "created_at" finds nothing while "createdAt"
  // does.
  for (const auto& [text, member] : kMembers) {
    if (text == name) return member;
  }
  return std::nullopt;
}

}  // namespace kerbonix::resolution::scoring
