/*
 * Turns a listing's settings and stored scores into the selections that automation would make. The
 * auto-use gates give the thresholds, the cohort loader joins these with the newest active score
 * rows in one context, and the last function plays that context over the stored results. The
 * statements here are all SELECTs: changed snapshots go back to the caller and are not saved. A
 * failed read ends the call, while a cohort row with unreadable JSON only loses its score, its
 * keys or its turn.
 */
#include "settings/source_auto_use.hpp"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "db/row_columns.hpp"
#include "settings/automation_setting_reads.hpp"
#include "sources/pipeline/authorizing_scores.hpp"
#include "sources/pipeline/resolver_panel_result.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::settings {

namespace {

using sources::pipeline::ScoreCohortMember;

// The text is put together once, on first use, because part of it is a constant of the score
// pipeline. The caller binds only the listing id, so the embedded subquery has to manage with ?1.
// The sort ends on candidate_key to settle ties, which matters because members are later applied
// in this order to the same snapshot.
const std::string& cohort_query() {
  static const std::string sql =
      "SELECT request_signature, candidate_key, source_id, persist_keys_json, confidence_json\n"
      "  FROM resolver_panel_score_snapshots\n"
      " WHERE listing_id = ?1 AND score_authority_active = 1 AND request_signature = (" +
      std::string(sources::pipeline::kNewestActiveCohortSignatureSql) +
      ")\n ORDER BY request_sequence DESC, updated_at DESC, candidate_key ASC";
  return sql;
}

// All or nothing: one entry that is not a string empties the whole list, so ["a", 1] gives no
// keys, not "a". Parsing does not throw, and the caller cannot tell a broken list from an empty
// one.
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

// With a threshold of 70 and two gates on, the map holds those two sources at 70. With no gate on,
// it holds every source of kGateSourceOrder at 70 and auto_use_active is false. An entry in the
// map therefore does not prove that auto use is on; check the flag first.
sources::pipeline::SourceAutoUseThresholds build_source_auto_use_thresholds(const AutomationSettingValues& settings,
                                                                          const SourceAvailability& availability) {
  const double threshold = read_threshold_setting(settings, "source_panel_auto_use_threshold",
                                                  "source_panel_auto_use_threshold_enabled", 70.0, true)
                               .effective_value;
  const SourceAutomationGates gates = build_source_automation_gates(settings, availability);
  sources::pipeline::SourceAutoUseThresholds out;
  std::vector<SourceId> on;
  // Asks automation_gate_enabled and not the gate map, because kerboai can be on through another
  // source while its own switch is off.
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

// A listing id without a row is not an error: availability is then an empty set, without even
// kerboai, and the thresholds follow from the settings alone.
Result<sources::pipeline::SourceAutoUseThresholds> load_source_auto_use_thresholds(db::Pool& pool,
                                                                                 std::string_view listing_id) {
  const auto keys = source_auto_use_setting_keys();
  AutomationSettingValues settings =
      TRY(load_automation_setting_values(pool, ListingId::trusted(std::string(listing_id)), keys));
  auto availability = TRY(load_listing_source_availability(pool, listing_id));
  return build_source_auto_use_thresholds(settings, availability.value_or(SourceAvailability{}));
}

// Reads on the connection it is given, so a caller inside a transaction also sees its own
// uncommitted rows. Settings and availability come from the caller and must belong to the same
// listing.
Result<sources::pipeline::SelectionAuthorityContext> load_selection_score_cohort(
    db::Connection& conn, std::string_view listing_id, const SourceAvailability& availability,
    const AutomationSettingValues& settings) {
  sources::pipeline::SelectionAuthorityContext context;
  auto rows = TRY(conn.query(cohort_query(), listing_id));
  for (const auto& row : rows) {
    const std::string signature = TRY(row.text("request_signature"));
    const std::string candidate_key = TRY(row.text("candidate_key"));
    const std::string source_id = TRY(row.text("source_id"));
    const std::string persist_json = TRY(row.text("persist_keys_json"));
    const std::string confidence_json = TRY(row.text("confidence_json"));

    const std::vector<std::string> persist_keys = read_persist_keys(persist_json);
    auto source = sources::pipeline::source_id_from_scope_keys(source_id, persist_keys);
    // A row whose source cannot be told from its source id and persist keys is left out and does
    // not fail the load.
    if (!source) continue;
    ScoreCohortMember member;
    member.source = *source;
    member.request_signature = std::string(trim_unicode_whitespace(signature));
    member.candidate_key = std::string(trim_unicode_whitespace(candidate_key));
    member.persist_keys = sources::pipeline::collect_cohort_scope_keys(*source, candidate_key, persist_keys);

    // An unreadable or saturated stored result counts as none.
    std::optional<sources::pipeline::ResolverPanelConfidenceResult> result;
    if (auto parsed = sources::pipeline::parse_resolver_panel_confidence_json(confidence_json)) result = *parsed;
    if (!sources::pipeline::check_bucket_scores_unsaturated(result)) result.reset();
    // Both ends count, so 0 and 100 are valid scores. A percent outside the range leaves the
    // member without a score, yet the result still feeds the source families and the review check
    // below.
    if (result && result->percent >= 0 && result->percent <= 100) {
      member.score = static_cast<double>(result->percent);
    }
    const auto used = sources::pipeline::collect_used_source_families(std::string(source_id_text(*source)), result);
    member.supporting_source_ids =
        sources::pipeline::sorted_source_family_keys(std::vector<std::string>(used.begin(), used.end()));
    // Any reason for review bars the member from automatic use. It stays in the cohort all the
    // same, so code that takes the whole context still sees it.
    member.auto_usable = !sources::pipeline::score_result_review_reason(result).has_value();
    context.cohort_members.push_back(std::move(member));
  }
  context.auto_use_thresholds = build_source_auto_use_thresholds(settings, availability);
  sources::pipeline::extend_source_family_key_set(availability, context.auto_use_families);
  return context;
}

// A result is looked at for either of two reasons: its source is stopping, or auto use is active
// and its source has a threshold. Withdrawals run first, then the cohort members in query order,
// each on the snapshot the one before left behind. The settings are the caller's, so they may
// differ from the stored ones, while availability is read from the database.
Result<std::vector<ConfidenceSourceResult>> load_source_field_values_for_confidence(
    db::Pool& pool, std::string_view listing_id, const AutomationSettingValues& settings,
    const std::set<SourceId>& switched_sources, const std::set<SourceId>& stopping_sources) {
  namespace sp = sources::pipeline;
  const SourceAvailability availability =
      TRY(load_listing_source_availability(pool, listing_id)).value_or(SourceAvailability{});
  sp::SelectionAuthorityContext context;
  {
    // The inner scope gives the connection back before the pool queries below, which would
    // otherwise ask for another while this one is still held.
    auto conn = TRY(pool.acquire());
    context = TRY(load_selection_score_cohort(*conn, listing_id, availability, settings));
  }
  std::set<std::string> auto_use_sources;
  // The flag has to be tested before the map is copied, since an inactive map lists every source.
  // With auto use off and nothing stopping, no result could change, so the remaining reads are
  // skipped.
  if (context.auto_use_thresholds.auto_use_active) {
    for (const auto& [source, _] : context.auto_use_thresholds.source_thresholds) auto_use_sources.insert(source);
  } else if (stopping_sources.empty()) {
    return std::vector<ConfidenceSourceResult>{};
  }
  // The thresholds chose the sources; any finite cohort score may now act.
  for (auto& [_, threshold] : context.auto_use_thresholds.source_thresholds) threshold = 0.0;

  std::vector<SourceResultPartition> cleared;
  auto overrides = TRY(db::pool_query(
      pool, "SELECT source_id, candidate_key FROM listing_source_match_overrides WHERE listing_id = ?1 AND action = 'cleared'",
      listing_id));
  for (const auto& row : overrides) {
    auto source = parse_source_id(TRY(row.text("source_id")));
    if (!source || switched_sources.contains(*source)) continue;
    const std::string key = TRY(row.text("candidate_key"));
    // The lot form is tried first because it carries a lot index, which the plain form would lose.
    // A key that is not a lot key goes on to the normalisation below, and one that cannot be
    // normalised is dropped.
    if (*source == SourceId::discogs) {
      if (auto lot = sp::parse_discogs_lot_candidate_key(key)) {
        cleared.push_back(SourceResultPartition::discogs_lot_candidate(lot->lot_index, lot->candidate_key));
        continue;
      }
    }
    if (auto canonical = sp::normalize_source_result_id(*source, key)) {
      cleared.push_back(SourceResultPartition::candidate(*canonical));
    }
  }

  // The left join keeps results that have no authority row. Their authority columns are null,
  // hence the nullable reads below and the fallback revisions at the end.
  auto rows = TRY(db::pool_query(
      pool,
      "SELECT result.source_id, result.snapshot_json, result.material_revision, result.updated_at,\n"
      "       authority.authority_json, authority.authority_revision, authority.based_on_material_revision\n"
      "  FROM listing_source_results AS result\n"
      "  LEFT JOIN listing_source_selection_authority AS authority\n"
      "    ON authority.listing_id = result.listing_id AND authority.source_id = result.source_id\n"
      " WHERE result.listing_id = ?1",
      listing_id));
  std::vector<ConfidenceSourceResult> out;
  for (const auto& row : rows) {
    const db::RowColumns col(row);
    const std::string source_text = TRY(col.text("source_id"));
    auto source = parse_source_id(trim_unicode_whitespace(source_text));
    // Availability wins over both sets: a stopping source that the listing cannot use is passed
    // over too.
    if (!source || !availability.contains(*source)) continue;
    const std::string canonical(source_id_text(*source));
    const bool stopping = stopping_sources.contains(*source);
    const bool auto_use = auto_use_sources.contains(canonical);
    if (!stopping && !auto_use) continue;
    const std::string snapshot_json = TRY(col.text("snapshot_json"));
    const std::int64_t material_revision = TRY(col.get_int("material_revision"));
    const std::string updated_at = TRY(col.text("updated_at"));
    const auto authority_json = TRY(col.nullable_text("authority_json"));
    const auto authority_revision = TRY(col.opt_int("authority_revision"));
    const auto based_on = TRY(col.opt_int("based_on_material_revision"));
    sp::SourceResultSnapshot snapshot = TRY(sp::effective_source_snapshot(listing_id, canonical, snapshot_json,
                                                                          material_revision, authority_json, based_on));
    // Must come before the selections below, or it would withdraw what they have just chosen. A
    // source that is both stopping and in auto use is thus cleared and then chosen afresh.
    bool changed = stopping && sp::clear_snapshot_selections(snapshot, *source, context);
    if (auto_use) {
      for (const auto& member : context.cohort_members) {
        if (member.source != *source || !member.auto_usable) continue;
        // One scope shared with a cleared override is enough to keep the member out.
        if (std::ranges::any_of(member.persist_keys, [&](const SourceResultPartition& p) {
              return source_scope_keys_contain(p, cleared);
            })) {
          continue;
        }
        // The candidate key is itself JSON.
        // {"resultKey":"r1","fieldValues":[["year","1999"],["year","2000"]]} selects r1 with year
        // 2000, as a later pair replaces an earlier one. Malformed pairs are passed over, but
        // without a text resultKey the member is skipped.
        Json candidate = Json::parse(member.candidate_key, nullptr, false);
        if (candidate.is_discarded() || !candidate.is_object()) continue;
        auto result_key = candidate.find("resultKey");
        if (result_key == candidate.end() || !result_key->is_string()) continue;
        std::map<std::string, std::string> pairs;
        if (auto values = candidate.find("fieldValues"); values != candidate.end() && values->is_array()) {
          for (const auto& pair : *values) {
            if (pair.is_array() && pair.size() >= 2 && pair[0].is_string() && pair[1].is_string()) {
              pairs[pair[0].get<std::string>()] = pair[1].get<std::string>();
            }
          }
        }
        sp::SourceResultSelectionUseOriginUpdate update;
        update.sourceId = canonical;
        update.resultId = result_key->get<std::string>();
        update.useOrigin = sp::SourceSelectionUseOrigin::observed;
        update.used = true;
        update.assessmentRefreshOnly = false;
        update.assessmentScore = member.score;
        if (!pairs.empty()) update.evidence = sp::SourceResultSelectionEvidenceUpdate{std::move(pairs), std::nullopt};
        // The call stands before the || on purpose: with changed first, a true value would
        // short-circuit and the remaining members would never be applied to the snapshot.
        changed = sp::evaluate_source_selection_update(snapshot, *source, update, context).selection_changed || changed;
      }
    }
    // The flag gathers what each step reported and does not compare snapshots, so a withdrawal
    // followed by the same selection still counts as a change.
    if (!changed) continue;
    out.push_back({std::move(snapshot), canonical, updated_at, material_revision, authority_revision.value_or(1),
                   based_on.value_or(material_revision)});
  }
  return out;
}

}  // namespace kerbonix::settings
