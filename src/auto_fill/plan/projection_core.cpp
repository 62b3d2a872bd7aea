/*
 * Builds the table that tells, for each safety step and values-per-field limit, which rows a
 * projection would write, and holds helpers for indexing and comparing such data. Each step is
 * assessed once by its own worker, which stores rows and row sets under local ids. A pooling pass
 * then takes the steps in order, renumbers their rows and sets into one core and stores equal ones
 * once. Ids start at 1 and follow insertion order, so 0 can mean "not assigned yet". An interner
 * belongs to the vectors it was filled with and must not be used with others.
 */
#include "auto_fill/plan/projection_core.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include "auto_fill/model/projection_ids.hpp"
#include "auto_fill/plan/foundation.hpp"
#include "auto_fill/plan/gates.hpp"
#include "common/cpu_pool.hpp"
#include "core/utf8_text.hpp"
#include "records/encode.hpp"
#include "records/text_helpers.hpp"
#include "resolution/runs/review.hpp"
#include "auto_fill/inputs/records.hpp"
#include "resolution/inputs/value_support.hpp"

namespace kerbonix::auto_fill::plan {

namespace {

// Ids are size() + 1, so stopping at this count makes 4294967295 the last id and keeps the sum
// from wrapping to 0.
constexpr std::uint64_t kU32Limit = std::numeric_limits<std::uint32_t>::max();

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

// Tests before adding: `a > max - b` holds exactly when the sum would wrap, and the result then
// stays at the maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// An absent score passes; NaN and the infinities fail.
bool finite_or_absent(const std::optional<double>& score) { return !score || std::isfinite(*score); }

// A row whose scores can't be written as numbers has no identity: such a row
// is stored on its own, never merged with another.
bool row_scores_finite(const AutoFillProjectionRow& row) {
  if (!finite_or_absent(row.provenance.score)) return false;
  return std::ranges::all_of(row.provenance.candidates,
                             [](const decision_ledger::FieldDecisionCandidateInput& c) { return finite_or_absent(c.score); });
}

}  // namespace

// ---- safety steps ----

auto_fill::model::AutoFillPolicy safety_step_policy(const auto_fill::model::AutoFillPolicy& listing_policy, std::size_t step_index,
                                             std::uint64_t max_values_per_field) {
  // at() throws for an index past the last step, so callers check the index first or have to be
  // ready for the exception.
  const SafetyStep& step = kSafetySteps.at(step_index);
  auto_fill::model::AutoFillPolicy policy = listing_policy;
  policy.support_kind = step.support_kind;
  policy.min_sources = step.min_sources;
  policy.consensus_min_support = step.consensus_min_support;
  // A limit of 0 becomes 1, and one above the maximum becomes the maximum.
  policy.max_values_per_field = std::clamp<std::uint64_t>(max_values_per_field, 1, auto_fill::model::kMaxValuesPerFieldLimit);
  return policy;
}

// ---- rows and row sets ----

AutoFillProjectionRow make_projection_row(const auto_fill::inputs::AutoFillPlanRow& plan_row) {
  AutoFillProjectionRow row;
  // Stays 0 until interning assigns the real id.
  row.row_id = 0;
  // The key derived from the path wins; the plan row's own id is used only when the path has no
  // key.
  row.field_id = auto_fill::inputs::auto_fill_field_key(plan_row.field_path).value_or(plan_row.field_id);
  row.field_path = plan_row.field_path;
  row.final_value = plan_row.final_value;
  row.ranked_values = plan_row.ranked_values;
  row.reason = plan_row.reason;
  // An empty map is left absent, so the identity text has one form, null, for rows without related
  // values.
  if (!plan_row.related_values.empty()) row.related_values = plan_row.related_values;
  row.provenance = plan_row.provenance;
  return row;
}

// Leaves out row_id, so rows from different steps with the same content get the same text whatever
// their numbers. A member added to the row must be added here as well, or rows that differ only in
// it would be merged and one of them lost.
std::optional<std::string> projection_row_identity_json(const AutoFillProjectionRow& row) {
  if (!row_scores_finite(row)) return std::nullopt;
  Json identity = Json::object();
  identity["field_id"] = row.field_id;
  identity["field_path"] = row.field_path;
  identity["final_value"] = row.final_value;
  identity["ranked_values"] = row.ranked_values;
  identity["reason"] = row.reason;
  if (row.related_values) {
    // Pairs in key order, so the map's own order never splits two equal rows.
    std::vector<std::pair<std::string, std::string>> pairs(row.related_values->begin(), row.related_values->end());
    std::ranges::sort(pairs);
    Json list = Json::array();
    for (const auto& [key, value] : pairs) list.push_back(Json::array({key, value}));
    identity["related_values"] = std::move(list);
  } else {
    identity["related_values"] = nullptr;
  }
  identity["provenance"] = records::encode(row.provenance);
  return records::json_text(identity);
}

// Returns the id of an equal row already stored, or appends this one. `identity` has to describe
// `row`, since equal texts are taken as equal rows without another look. `identities` grows only
// when a row is stored, which keeps it parallel to `rows`: interning A, B, A returns 1, 2, 1 and
// leaves two rows and two identities.
Result<std::uint32_t> intern_projection_row_with_identity(std::vector<AutoFillProjectionRow>& rows,
                                                          ProjectionInterner& interner, AutoFillProjectionRow row,
                                                          std::optional<std::string> identity,
                                                          std::vector<std::optional<std::string>>* identities) {
  row.row_id = 0;
  if (identity) {
    if (const auto it = interner.row_ids_by_identity.find(*identity); it != interner.row_ids_by_identity.end()) {
      return it->second;
    }
  }
  // Checked after the lookup, so a row that is already stored still resolves when the table is
  // full.
  if (rows.size() >= kU32Limit) {
    return fail(std::string("prepared Auto Fill projection row count must fit u32"));
  }
  const auto id = static_cast<std::uint32_t>(rows.size() + 1);
  row.row_id = id;
  rows.push_back(std::move(row));
  // The map takes a copy because the next line may move the identity away.
  if (identity) interner.row_ids_by_identity.emplace(*identity, id);
  if (identities != nullptr) identities->push_back(std::move(identity));
  return id;
}

Result<std::uint32_t> intern_projection_row(std::vector<AutoFillProjectionRow>& rows, ProjectionInterner& interner,
                                            AutoFillProjectionRow row) {
  row.row_id = 0;
  // Computed in a statement of its own. As an argument of the call below it could be evaluated
  // after the row had been moved from.
  auto identity = projection_row_identity_json(row);
  return intern_projection_row_with_identity(rows, interner, std::move(row), std::move(identity), nullptr);
}

// The key is the list in its order, so [1, 2] and [2, 1] are two sets. Asking again for a known
// list returns its id without adding anything.
Result<std::uint32_t> intern_projection_row_set(std::vector<AutoFillProjectionRowSet>& row_sets,
                                                ProjectionInterner& interner, std::vector<std::uint32_t> row_ids) {
  if (const auto it = interner.row_set_ids_by_rows.find(row_ids); it != interner.row_set_ids_by_rows.end()) {
    return it->second;
  }
  if (row_sets.size() >= kU32Limit) {
    return fail(std::string("prepared Auto Fill projection row-set count must fit u32"));
  }
  const auto id = static_cast<std::uint32_t>(row_sets.size() + 1);
  // Has to come before `row_ids` is moved into the set below.
  interner.row_set_ids_by_rows.emplace(row_ids, id);
  AutoFillProjectionRowSet row_set;
  row_set.row_set_id = id;
  row_set.row_ids = std::move(row_ids);
  row_sets.push_back(std::move(row_set));
  return id;
}

// Translates a step's local row ids into ids of the shared rows, keeping their order. `pooling`
// remembers the translation between the row sets of one step, so a row used under several limits
// is interned once. That matters for rows without an identity, which would otherwise be stored
// again for each set.
Result<std::vector<std::uint32_t>> map_local_row_set(const AutoFillProjectionRowSet& local_row_set,
                                                     std::span<const AutoFillProjectionRow> local_rows,
                                                     std::vector<AutoFillProjectionRow>& rows,
                                                     ProjectionInterner& interner, LocalRowPooling* pooling) {
  std::vector<std::uint32_t> pooled;
  pooled.reserve(local_row_set.row_ids.size());
  // The stored identities are used only when there is one for each local row; with any other count
  // they are computed again.
  const bool known_identities = pooling != nullptr && pooling->identities.size() == local_rows.size();
  for (const std::uint32_t local_id : local_row_set.row_ids) {
    // Indexed by the local id itself. Slot 0 stays unused because ids start at 1, and a 0 in a
    // slot means not translated yet.
    if (pooling != nullptr && local_id < pooling->pooled_by_local.size() && pooling->pooled_by_local[local_id] != 0) {
      pooled.push_back(pooling->pooled_by_local[local_id]);
      continue;
    }
    // Local rows are kept in id order; look further only if that was broken.
    std::size_t position = local_rows.size();
    if (local_id >= 1 && local_id <= local_rows.size() && local_rows[local_id - 1].row_id == local_id) {
      position = local_id - 1;
    } else {
      const auto it = std::ranges::find(local_rows, local_id, &AutoFillProjectionRow::row_id);
      position = static_cast<std::size_t>(it - local_rows.begin());
    }
    // A failed search leaves the position at size(), so this test also catches an id that is in no
    // row.
    if (position >= local_rows.size()) {
      return fail(std::string("prepared Auto Fill local row set must reference an existing row"));
    }
    const AutoFillProjectionRow& local = local_rows[position];
    const std::uint32_t id =
        known_identities
            ? TRY(intern_projection_row_with_identity(rows, interner, local, pooling->identities[position], nullptr))
            : TRY(intern_projection_row(rows, interner, local));
    // Remembered for the step's later row sets, which often name the same row.
    if (pooling != nullptr && local_id < pooling->pooled_by_local.size()) pooling->pooled_by_local[local_id] = id;
    pooled.push_back(id);
  }
  return pooled;
}

// ---- one safety step ----

namespace {

// Rows are paired with changes by position alone, so with unequal counts a row could be taken for
// another field's change.
constexpr std::string_view kRowsFollowChanges = "prepared Auto Fill plan rows must follow the plan's changes";

// The first `count` values joined as a multi-valued field writes them.
std::string join_leading_values(std::span<const std::string> values, std::size_t count) {
  // For red, blue, green and a count of 2 this gives "red, blue"; a count above the length joins
  // all of them.
  std::string joined;
  for (std::size_t i = 0; i < std::min(count, values.size()); ++i) {
    if (i > 0) joined += ", ";
    joined += values[i];
  }
  return joined;
}

decision_ledger::FieldDecisionCandidateInput candidate_input(const auto_fill::model::AutoFillPlanSnapshotCandidate& c,
                                                             const std::unordered_set<std::string>& kept_tokens) {
  decision_ledger::FieldDecisionCandidateInput input;
  input.source = c.source;
  input.value = c.value;
  input.score = c.score;
  input.reasons = c.reasons;
  input.evidence_ref = c.evidence_ref;
  input.support_count = c.support_count;
  input.source_result_count = c.source_result_count;
  input.result_id = c.result_id;
  // Decided afresh against the shortened value, not copied from the plan. One kept token is
  // enough, so a candidate offering several values wins even if the others were cut.
  bool won = false;
  for (const auto& token : resolution::inputs::value_token_set(c.value, true)) {
    if (kept_tokens.contains(token)) {
      won = true;
      break;
    }
  }
  input.won = won;
  return input;
}

// Reworks a multi-valued field's change for a smaller values-per-field limit:
// the first `limit` ranked values, the candidates that offer one of them, and
// the review of the shorter value. False when the change stays as planned.
bool rework_change_for_limit(decision_ledger::ApplyFieldChange& change, const std::vector<std::string>& ranked,
                             std::size_t limit, std::string_view field_key, const AutoFillPlanFoundation& foundation,
                             const auto_fill::model::AutoFillPolicy& policy, auto_fill::inputs::AutoFillReviewMap& review) {
  const std::string joined = join_leading_values(ranked, limit);
  // Equal apart from whitespace means the limit cuts nothing, so the planned change and its row
  // can be reused.
  if (records::collapse_whitespace(joined) == records::collapse_whitespace(change.value)) return false;
  // Only multi-valued fields may be rewritten. A single-valued field planned as "A" with ranked
  // values A and B would join to "A, B" at limit 2; finding no multi-valued field here keeps it at
  // "A".
  const auto field = std::ranges::find_if(foundation.fields, [&](const auto_fill::inputs::AutoFillFieldRow& f) {
    return f.multi_value && auto_fill::inputs::auto_fill_field_paths_match(f.field_path, change.field_path);
  });
  if (field == foundation.fields.end()) return false;
  const auto selected = select_auto_fill_value(*field, policy);
  // The last exit that leaves the change as planned; neither `change` nor `review` has been
  // modified up to here.
  if (!selected) return false;

  std::unordered_set<std::string> kept_tokens;
  for (std::size_t i = 0; i < std::min(limit, ranked.size()); ++i) {
    // Normalized because candidates are matched by token, not by their written form. A value
    // without a token is left out, so it can't make a candidate win.
    auto token = resolution::inputs::normalize_value_token(ranked[i]);
    if (!token.empty()) kept_tokens.insert(std::move(token));
  }
  // Support is passed for the whole ranked list, while the value under review is the shortened
  // one.
  std::vector<resolution::inputs::ValueSupportRow> support_rows;
  support_rows.reserve(field->ranked_values.size());
  for (const auto& value_row : field->ranked_values) support_rows.push_back({value_row.value_key, value_row.support});
  const auto assessment = resolution::runs::assess_field_review(field->candidates, support_rows, *selected,
                                                          change.field_path, joined, true, policy.require_identifier);

  change.value = joined;
  std::vector<decision_ledger::FieldDecisionCandidateInput> candidates;
  candidates.reserve(field->candidates.size());
  for (const auto& candidate : field->candidates) candidates.push_back(candidate_input(candidate, kept_tokens));
  change.candidates = std::move(candidates);
  change.confidence_formula_json = assessment.explain_json;
  // The review is kept per field key, so it also affects other changes of the same field. The
  // caller therefore rebuilds the rows of all of them.
  review[std::string(field_key)] = assessment.review_needed;
  return true;
}

}  // namespace

// Assesses the step once at the largest limit and derives the smaller limits by shortening that
// plan, instead of assessing it again for each limit. The result uses ids local to this step,
// which mean nothing until they are pooled.
Result<SafetyStepProjection> build_safety_step_projection(std::size_t step_index,
                                                          const ProjectionCoreBuildInputs& inputs,
                                                          std::string_view core_id) {
  if (step_index >= kSafetyStepCount || !inputs.foundation) {
    return fail(std::string("prepared Auto Fill safety step needs a step index and a plan foundation"));
  }
  const SafetyStep& step = kSafetySteps[step_index];
  const AutoFillPlanFoundation& foundation = *inputs.foundation;

  // Custom item specifics stay in the rows; the overlay variants hide them.
  auto base_policy = safety_step_policy(inputs.policy, step_index, auto_fill::model::kMaxValuesPerFieldLimit);
  base_policy.create_custom_item_specifics = true;
  const AutoFillPlanContext context{inputs.listing, inputs.template_row, inputs.aspect_index};
  const auto_fill::inputs::AutoFillDecisionActor actor{"system", "system_pick"};
  // Left empty, so this assessment applies no user clears.
  const auto_fill::inputs::AutoFillUserBlocks no_clears;
  const AutoFillPlanAssessment plan = assess_auto_fill_plan_fields(foundation, base_policy, context, actor, no_clears);

  // Limits above the longest ranked list can't change the plan.
  std::size_t longest = 1;
  // Starts at 1 so that the loop below runs, and a row set exists, even when no field has ranked
  // values. If the longest list has 3 values, limits 1 to 3 are built and the higher ones share
  // the set of limit 3.
  for (const auto& [key, values] : plan.ranked_values) longest = std::max(longest, values.size());
  longest = std::min<std::size_t>(longest, auto_fill::model::kMaxValuesPerFieldLimit);

  SafetyStepProjection projection;
  ProjectionInterner interner;
  // The rows of the plan as assessed, one per change; a limit rebuilds only
  // the rows of the fields it reworks.
  const auto base_rows =
      auto_fill::inputs::build_auto_fill_plan_rows({}, {}, plan.changes, {}, {}, plan.ranked_values, plan.review);
  if (base_rows.size() != plan.changes.size()) return fail(std::string(kRowsFollowChanges));
  std::vector<std::optional<std::string>> change_keys;
  change_keys.reserve(plan.changes.size());
  for (const auto& change : plan.changes) change_keys.push_back(auto_fill::inputs::auto_fill_field_key(change.field_path));
  // Shared by all limits, with 0 for not stored yet. An untouched row is thus interned once even
  // when it has no identity to be found by.
  std::vector<std::uint32_t> base_row_ids(base_rows.size(), 0);

  std::vector<std::uint32_t> row_set_by_limit;  // [limit - 1]
  row_set_by_limit.reserve(longest);
  for (std::size_t limit = 1; limit <= longest; ++limit) {
    const auto policy = safety_step_policy(inputs.policy, step_index, limit);
    // Copied from the plan for each limit, so the review of a shorter value doesn't carry over to
    // the next limit.
    auto_fill::inputs::AutoFillReviewMap review = plan.review;
    std::map<std::size_t, decision_ledger::ApplyFieldChange> reworked_by_position;
    std::set<std::string> touched_keys;
    for (std::size_t i = 0; i < plan.changes.size(); ++i) {
      // Without a key there are no ranked values to shorten, so the change keeps its base row.
      if (!change_keys[i]) continue;
      const auto ranked = plan.ranked_values.find(*change_keys[i]);
      if (ranked == plan.ranked_values.end()) continue;
      // A copy, because the next limit has to start again from the planned change.
      auto change = plan.changes[i];
      if (rework_change_for_limit(change, ranked->second, limit, *change_keys[i], foundation, policy, review)) {
        touched_keys.insert(*change_keys[i]);
        reworked_by_position.emplace(i, std::move(change));
      }
    }
    // Every change of a touched field gets its row again: its review moved.
    std::vector<decision_ledger::ApplyFieldChange> reworked;
    std::vector<std::size_t> rebuilt_positions;
    // Goes through the changes in plan order, so the rebuilt positions ascend; the merge below
    // relies on that.
    for (std::size_t i = 0; i < plan.changes.size(); ++i) {
      if (!change_keys[i] || !touched_keys.contains(*change_keys[i])) continue;
      const auto own = reworked_by_position.find(i);
      // A change that wasn't shortened itself goes in as planned, and its row then picks up the
      // new review.
      reworked.push_back(own != reworked_by_position.end() ? std::move(own->second) : plan.changes[i]);
      rebuilt_positions.push_back(i);
    }
    const auto rebuilt_rows =
        auto_fill::inputs::build_auto_fill_plan_rows({}, {}, reworked, {}, {}, plan.ranked_values, review);
    if (rebuilt_rows.size() != reworked.size()) return fail(std::string(kRowsFollowChanges));

    std::vector<std::uint32_t> row_ids;
    row_ids.reserve(base_rows.size());
    // Walks the rebuilt rows alongside the base rows. With four changes and rebuilt positions 1
    // and 3, the set takes base row 0, rebuilt row 0, base row 2 and rebuilt row 1, which keeps
    // the plan's order.
    std::size_t next_rebuilt = 0;
    for (std::size_t i = 0; i < base_rows.size(); ++i) {
      if (next_rebuilt < rebuilt_positions.size() && rebuilt_positions[next_rebuilt] == i) {
        const auto& plan_row = rebuilt_rows[next_rebuilt++];
        auto row = make_projection_row(plan_row);
        auto identity = projection_row_identity_json(row);
        row_ids.push_back(TRY(intern_projection_row_with_identity(projection.rows, interner, std::move(row),
                                                                  std::move(identity), &projection.row_identities)));
        continue;
      }
      if (base_row_ids[i] == 0) {
        auto row = make_projection_row(base_rows[i]);
        auto identity = projection_row_identity_json(row);
        base_row_ids[i] = TRY(intern_projection_row_with_identity(projection.rows, interner, std::move(row),
                                                                  std::move(identity), &projection.row_identities));
      }
      row_ids.push_back(base_row_ids[i]);
    }
    // Limits that end up with the same list of rows share one row set.
    row_set_by_limit.push_back(TRY(intern_projection_row_set(projection.row_sets, interner, std::move(row_ids))));
  }

  auto& variant = projection.variant;
  variant.safety_step = std::string(step.safety_step);
  variant.value_support_mode = std::string(auto_fill::model::auto_fill_support_kind_label(step.support_kind));
  variant.min_sources = step.min_sources;
  variant.consensus_min_support = step.consensus_min_support;
  variant.max_values_projection_ids.reserve(auto_fill::model::kMaxValuesPerFieldLimit);
  // There is an entry for each allowed limit, also for those that had no row set of their own, so
  // a lookup by any allowed limit finds an id.
  for (std::uint64_t limit = 1; limit <= auto_fill::model::kMaxValuesPerFieldLimit; ++limit) {
    auto_fill::inputs::AutoFillMaxValuesProjection entry;
    entry.max_values_per_field = limit;
    // Made from the caller's policy, not from `base_policy`, whose custom item specifics were
    // switched on just for the assessment.
    entry.projection_id =
        auto_fill::model::auto_fill_policy_operation_id(core_id, safety_step_policy(inputs.policy, step_index, limit));
    // With a longest list of 3, limit 2 reads index 1, while limit 5 is cut to 3 and reads index
    // 2.
    entry.row_set_id = row_set_by_limit[std::min<std::size_t>(limit, longest) - 1];
    variant.max_values_projection_ids.push_back(std::move(entry));
  }
  // One assessment, however many limits were derived from it.
  projection.plan_build_count = 1;
  return projection;
}

// ---- the step workers ----

Result<std::array<SafetyStepProjection, kSafetyStepCount>> run_safety_step_workers(
    const ProjectionCoreBuildInputs& inputs, std::string_view core_id, const SafetyStepBuilder& step_builder) {
  // Each step writes its own slot and no other, so the workers need no lock. The slots are read
  // after the steps have run.
  std::array<std::optional<Result<SafetyStepProjection>>, kSafetyStepCount> results;
  const auto run_step = [&](std::size_t step) {
    // Exceptions become results here, so that none leaves a worker; the builder is passed in and
    // may throw.
    try {
      results[step].emplace(step_builder(step, inputs, core_id));
    } catch (const std::exception& e) {
      results[step].emplace(
          fail("prepared Auto Fill safety-step build must not panic: " + std::string(e.what())));
    } catch (...) {
      results[step].emplace(fail(std::string("prepared Auto Fill safety-step build must not panic")));
    }
  };
  auto& pool = common::CpuPool::shared();
  // With fewer than two threads the pool would bring no parallel work, so the steps run here one
  // after another.
  if (pool.size() >= 2) {
    pool.run_all(kSafetyStepCount, run_step);
  } else {
    for (std::size_t step = 0; step < kSafetyStepCount; ++step) run_step(step);
  }
  std::array<SafetyStepProjection, kSafetyStepCount> steps;
  for (std::size_t step = 0; step < kSafetyStepCount; ++step) {
    // Read in step order, so when several steps fail the lowest one is reported, whichever
    // finished first.
    if (!*results[step]) return std::unexpected(results[step]->error());
    steps[step] = std::move(**results[step]);
  }
  return steps;
}

// ---- pooling ----

Result<PreparedCoreBuild> pool_safety_step_projections(std::string_view core_id,
                                                       std::array<SafetyStepProjection, kSafetyStepCount> steps) {
  auto core = std::make_shared<AutoFillPreparedProjectionCore>();
  core->core_id = std::string(core_id);
  // Starts empty and is shared by all steps, which lets equal rows from different steps meet.
  ProjectionInterner interner;
  std::uint64_t plan_build_count = 0;
  // Taken in step order rather than in order of completion, so the pooled ids don't depend on the
  // timing of the workers.
  for (auto& step : steps) {
    // Made anew for each step, because local row set ids start again at 1.
    std::map<std::uint32_t, std::uint32_t> pooled_row_set_ids;
    // One slot more than there are rows, so that a local id can be the index.
    LocalRowPooling pooling{step.row_identities, std::vector<std::uint32_t>(step.rows.size() + 1, 0)};
    for (const auto& local_row_set : step.row_sets) {
      auto row_ids = TRY(map_local_row_set(local_row_set, step.rows, core->rows, interner, &pooling));
      // Equality is judged on the shared ids. Local sets [1, 2] of two steps become one set only
      // if their rows were pooled to the same ids; [1, 2] and [1, 3] stay apart.
      const std::uint32_t pooled = TRY(intern_projection_row_set(core->row_sets, interner, std::move(row_ids)));
      pooled_row_set_ids.emplace(local_row_set.row_set_id, pooled);
    }
    AutoFillProjectionRuleVariant variant = std::move(step.variant);
    for (auto& projection : variant.max_values_projection_ids) {
      const auto it = pooled_row_set_ids.find(projection.row_set_id);
      if (it == pooled_row_set_ids.end()) {
        return fail(std::string("prepared Auto Fill variant must reference an existing local row set"));
      }
      // Only the row set reference is rewritten; the projection ids were final when the step was
      // built.
      projection.row_set_id = it->second;
    }
    core->variants.push_back(std::move(variant));
    plan_build_count = saturating_add(plan_build_count, step.plan_build_count);
  }
  return PreparedCoreBuild{std::move(core), plan_build_count};
}

Result<PreparedCoreBuild> build_prepared_projection_core(std::string_view core_id,
                                                         const ProjectionCoreBuildInputs& inputs,
                                                         const SafetyStepBuilder& step_builder) {
  // A failed step ends the build here, so a core is never made from only some of the steps.
  auto steps = TRY(run_safety_step_workers(inputs, core_id, step_builder));
  return pool_safety_step_projections(core_id, std::move(steps));
}

// Replaces row ids by positions in `rows`, so that readers can go straight to a row. Positions are
// looked up by id, not assumed to be id - 1, and a row set naming an unknown row fails the whole
// index.
Result<AutoFillPreparedCoreIndex> index_projection_core(const AutoFillPreparedProjectionCore& core) {
  AutoFillPreparedCoreIndex index;
  std::unordered_map<std::uint32_t, std::size_t> positions;
  positions.reserve(core.rows.size());
  index.row_field_keys.reserve(core.rows.size());
  for (std::size_t i = 0; i < core.rows.size(); ++i) {
    const auto& row = core.rows[i];
    positions.emplace(row.row_id, i);
    // The same fallback as when the row was made: the key of the path, else the stored field id.
    index.row_field_keys.push_back(auto_fill::inputs::auto_fill_field_key(row.field_path).value_or(row.field_id));
  }
  index.row_sets.reserve(core.row_sets.size());
  for (const auto& row_set : core.row_sets) {
    AutoFillPreparedCoreIndex::RowSetPositions entry;
    entry.row_set_id = row_set.row_set_id;
    entry.positions.reserve(row_set.row_ids.size());
    for (const std::uint32_t row_id : row_set.row_ids) {
      const auto it = positions.find(row_id);
      if (it == positions.end()) {
        return fail(std::string("prepared Auto Fill row-set references an interned row"));
      }
      entry.positions.push_back(it->second);
    }
    index.row_sets.push_back(std::move(entry));
  }
  return index;
}

// ---- overlay helpers ----

std::vector<AutoFillProjectionHiddenValue> number_hidden_values(
    std::vector<std::pair<std::string, AutoFillProjectionHiddenValue>> keyed_values, std::uint32_t& counter) {
  // The counter belongs to the caller and runs on between calls, which keeps ids distinct across
  // all lists numbered with it. Starting from 4, two values get 5 and 6 and the counter is left at
  // 6. The keys are dropped and the order given is kept.
  std::vector<AutoFillProjectionHiddenValue> numbered;
  numbered.reserve(keyed_values.size());
  for (auto& [key, value] : keyed_values) {
    // Tested before the increment, so the counter can't wrap to 0 and give out used ids again.
    if (counter == std::numeric_limits<std::uint32_t>::max()) fatal("prepared Auto Fill hidden-value count must fit u32");
    ++counter;
    value.hidden_value_id = counter;
    numbered.push_back(std::move(value));
  }
  return numbered;
}

// Compares the custom specifics switch, the suppressed rows and the hidden values, and nothing
// else. Suppressed rows have to be in the same order, while the order in which row sets are listed
// doesn't matter.
bool overlay_variants_equal(const AutoFillProjectionOverlayVariant& first,
                            const AutoFillProjectionOverlayVariant& second) {
  if (first.allow_custom_item_specifics != second.allow_custom_item_specifics) return false;
  if (first.suppressed_row_ids != second.suppressed_row_ids) return false;
  if (first.hidden_values_by_row_set.size() != second.hidden_values_by_row_set.size()) return false;
  const auto by_row_set = [](const auto& entries) {
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> sorted;
    sorted.reserve(entries.size());
    for (const auto& entry : entries) sorted.emplace_back(entry.row_set_id, entry.hidden_value_ids);
    // Sorts by row set id alone, so the hidden ids inside an entry still count in their order.
    // Being stable, it leaves entries of the same row set as they were listed.
    std::ranges::stable_sort(sorted, {}, &std::pair<std::uint32_t, std::vector<std::uint32_t>>::first);
    return sorted;
  };
  return by_row_set(first.hidden_values_by_row_set) == by_row_set(second.hidden_values_by_row_set);
}

// ---- source components ----

namespace {

// One source's component on either side of a changed source snapshot hash.
struct SourceComponentDifference {
  std::string source_id;
  // Absent when the source was not part of that side, which tells an added or removed source from
  // a changed one.
  std::optional<SourceSnapshotComponent> expected;
  std::optional<SourceSnapshotComponent> current;
};

}  // namespace
}  // namespace kerbonix::auto_fill::plan

namespace kerbonix::records {
// The specialization has to be declared in this namespace and before the encode call below uses
// it, which is why the plan namespace is closed and opened again around it.
template <>
inline constexpr auto kFields<auto_fill::plan::SourceComponentDifference> =
    fields("SourceComponentDifference", field("sourceId", &auto_fill::plan::SourceComponentDifference::source_id),
           field("expected", &auto_fill::plan::SourceComponentDifference::expected),
           field("current", &auto_fill::plan::SourceComponentDifference::current));
}  // namespace kerbonix::records

namespace kerbonix::auto_fill::plan {

// Gives nothing when the source is on neither side or its components are equal. Otherwise both
// sides are encoded, with a missing one left absent.
std::optional<Json> source_component_difference(std::span<const SourceSnapshotComponent> expected,
                                                std::span<const SourceSnapshotComponent> current,
                                                std::string_view source_id) {
  // Returns a pointer into the caller's list, or null; if a source is listed twice, the first
  // entry counts.
  const auto find = [&](std::span<const SourceSnapshotComponent> list) -> const SourceSnapshotComponent* {
    const auto it = std::ranges::find(list, source_id, &SourceSnapshotComponent::source_id);
    return it == list.end() ? nullptr : &*it;
  };
  const auto* before = find(expected);
  const auto* after = find(current);
  if (before == nullptr && after == nullptr) return std::nullopt;
  if (before != nullptr && after != nullptr && *before == *after) return std::nullopt;
  SourceComponentDifference difference{.source_id = std::string(source_id)};
  if (before != nullptr) difference.expected = *before;
  if (after != nullptr) difference.current = *after;
  return records::encode(difference);
}

// ---- field-record steps ----

namespace {

bool key_is_excluded(std::string_view key, const std::set<std::string>& excluded_keys) {
  return auto_fill::inputs::auto_fill_field_path_matches_any(key, excluded_keys);
}

}  // namespace

// A decision whose path has no key is kept here, whereas `decision_identity_text` gives nothing
// for it. Exclusion can only be decided by key.
bool keep_unexcluded_decision(const decision_ledger::FieldDecisionRecord& decision,
                              const std::set<std::string>& excluded_keys) {
  const auto key = auto_fill::inputs::normalize_auto_unfill_field_key(decision.field_path);
  return !key || !key_is_excluded(*key, excluded_keys);
}

std::optional<std::string> decision_identity_text(const decision_ledger::FieldDecisionRecord& decision,
                                                  const std::set<std::string>& excluded_keys) {
  const auto key = auto_fill::inputs::normalize_auto_unfill_field_key(decision.field_path);
  if (!key || key_is_excluded(*key, excluded_keys)) return std::nullopt;
  // Absent and blank members both become empty text, so they don't make two decisions differ.
  const auto text = [](const std::optional<std::string>& member) { return member ? trimmed(*member) : std::string(); };
  // The order is part of the identity, and changing it would change the texts. Empty parts keep
  // their place between separators, so a value can't pass for a source when one of them is blank.
  const std::array<std::string, 9> parts = {
      *key,
      trimmed(decision.field_path),
      trimmed(decision.value),
      trimmed(decision.source),
      trimmed(decision.action),
      trimmed(decision.actor),
      text(decision.decision_kind),
      text(decision.workflow_owner),
      text(decision.evidence_ref),
  };
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += '|';
    joined += parts[i];
  }
  return joined;
}

// Pairs the change's path with what the listing holds there now, not with the value the change
// would write. A path without a key, an excluded field and a blank current value all give nothing.
std::optional<decision_ledger::FieldPathValue> current_field_value_pair(
    const decision_ledger::ApplyFieldChange& change, const listings::Listing& listing,
    const std::map<std::string, Json>& item_specifics, const std::set<std::string>& excluded_keys) {
  const auto key = auto_fill::inputs::normalize_auto_unfill_field_key(change.field_path);
  if (!key || key_is_excluded(*key, excluded_keys)) return std::nullopt;
  auto current = auto_fill::inputs::current_listing_field_text(listing, item_specifics, change.field_path);
  if (!current || trim_unicode_whitespace(*current).empty()) return std::nullopt;
  // Only the path is trimmed; the current text is handed on as it was read, with its outer
  // whitespace.
  return decision_ledger::FieldPathValue{trimmed(change.field_path), std::move(*current)};
}

}  // namespace kerbonix::auto_fill::plan
