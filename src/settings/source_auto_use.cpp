#include "settings/source_auto_use.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"
#include "settings/automation_setting_reads.hpp"
#include "source_pipeline/resolver_panel_result.hpp"
#include "source_pipeline/source_selection_keys.hpp"

namespace kerbonix::settings {

namespace {

using source_pipeline::ScoreCohortMember;

constexpr std::string_view kCohortQuery =
    "SELECT request_signature, candidate_key, source_id, persist_keys_json, confidence_json\n"
    "  FROM resolver_panel_score_snapshots\n"
    " WHERE listing_id = ?1 AND score_authority_active = 1 AND request_signature = (\n"
    "   SELECT cohort.request_signature FROM resolver_panel_score_snapshots AS cohort\n"
    "    WHERE cohort.listing_id = ?1 AND cohort.score_authority_active = 1\n"
    "    GROUP BY cohort.request_signature\n"
    "    ORDER BY MAX(cohort.request_sequence) DESC, MAX(cohort.updated_at) DESC, cohort.request_signature DESC\n"
    "    LIMIT 1)\n"
    " ORDER BY request_sequence DESC, updated_at DESC, candidate_key ASC";

std::vector<std::string> read_persist_keys(std::string_view text) {
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return {};
  std::vector<std::string> keys;
  for (const auto& entry : parsed) {
    if (!entry.is_string()) return {};
    keys.push_back(entry.get<std::string>());
  }
  return keys;
}

}  // namespace

source_pipeline::SourceAutoUseThresholds build_source_auto_use_thresholds(const AutomationSettingValues& settings,
                                                                          const SourceAvailability& availability) {
  const double threshold = read_threshold_setting(settings, "source_panel_auto_use_threshold",
                                                  "source_panel_auto_use_threshold_enabled", 70.0, true)
                               .effective_value;
  const SourceAutomationGates gates = build_source_automation_gates(settings, availability);
  source_pipeline::SourceAutoUseThresholds out;
  std::vector<SourceId> on;
  for (SourceId source : kGateSourceOrder) {
    if (automation_gate_enabled(gates, AutomationGateKind::auto_use, source)) on.push_back(source);
  }
  out.auto_use_active = !on.empty();
  for (SourceId source : kGateSourceOrder) {
    if (!out.auto_use_active || std::ranges::find(on, source) != on.end()) {
      out.source_thresholds[std::string(source_id_text(source))] = threshold;
    }
  }
  return out;
}

Result<source_pipeline::SourceAutoUseThresholds> load_source_auto_use_thresholds(db::Pool& pool,
                                                                                 std::string_view listing_id) {
  const auto keys = source_auto_use_setting_keys();
  AutomationSettingValues settings = TRY(load_automation_setting_values(pool, listing_id, keys));
  auto availability = TRY(load_listing_source_availability(pool, listing_id));
  return build_source_auto_use_thresholds(settings, availability.value_or(SourceAvailability{}));
}

Result<source_pipeline::SelectionAuthorityContext> load_selection_score_cohort(
    db::Connection& conn, std::string_view listing_id, const SourceAvailability& availability,
    const AutomationSettingValues& settings) {
  source_pipeline::SelectionAuthorityContext context;
  auto rows = TRY(conn.query(kCohortQuery, listing_id));
  for (const auto& row : rows) {
    const std::string signature = TRY(row.text(0));
    const std::string candidate_key = TRY(row.text(1));
    const std::string source_id = TRY(row.text(2));
    const std::string persist_json = TRY(row.text(3));
    const std::string confidence_json = TRY(row.text(4));

    const std::vector<std::string> persist_keys = read_persist_keys(persist_json);
    auto source = source_pipeline::source_id_from_scope_keys(source_id, persist_keys);
    if (!source) continue;
    ScoreCohortMember member;
    member.source = *source;
    member.request_signature = std::string(trim_unicode_whitespace(signature));
    member.candidate_key = std::string(trim_unicode_whitespace(candidate_key));
    member.persist_keys = source_pipeline::collect_cohort_scope_keys(*source, candidate_key, persist_keys);

    // An unreadable or saturated stored result counts as none.
    std::optional<source_pipeline::ResolverPanelConfidenceResult> result;
    if (auto parsed = source_pipeline::parse_resolver_panel_confidence_json(confidence_json)) result = *parsed;
    if (!source_pipeline::check_bucket_scores_unsaturated(result)) result.reset();
    if (result && result->percent >= 0 && result->percent <= 100) {
      member.score = static_cast<double>(result->percent);
    }
    const auto used = source_pipeline::collect_used_source_families(std::string(source_id_text(*source)), result);
    member.supporting_source_ids =
        source_pipeline::sorted_source_family_keys(std::vector<std::string>(used.begin(), used.end()));
    member.auto_usable = !source_pipeline::score_result_review_reason(result).has_value();
    context.cohort_members.push_back(std::move(member));
  }
  context.auto_use_thresholds = build_source_auto_use_thresholds(settings, availability);
  source_pipeline::extend_source_family_key_set(availability, context.auto_use_families);
  return context;
}

}  // namespace kerbonix::settings
