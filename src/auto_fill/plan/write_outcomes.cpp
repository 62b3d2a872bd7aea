/*
 * Works out what each projection of a cached bundle would do to a listing, and leaves no trace of
 * it in the database. The bundle supplies the inputs, and the listing's policy is loaded anew and
 * narrowed to each projection's own limits. Each narrowed policy gives a gates plan, whose text
 * decides whether a write is needed or an earlier result can serve again. The writes share one
 * transaction, which is rolled back before the outcomes are returned.
 */
#include "auto_fill/plan/write_outcomes.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "auto_fill/model/plan_timings.hpp"
#include "auto_fill/model/policy.hpp"
#include "auto_fill/model/projection_ids.hpp"
#include "auto_fill/plan/bundle.hpp"
#include "auto_fill/plan/plan_state.hpp"
#include "auto_fill/plan/gates.hpp"
#include "auto_fill/plan/overlay.hpp"
#include "auto_fill/plan/plan_write.hpp"
#include "auto_fill/plan/prepared_checks.hpp"
#include "db/pool_statements.hpp"
#include "decision_ledger/field_change.hpp"
#include "auto_fill/inputs/outcome.hpp"
#include "auto_fill/inputs/policy_loads.hpp"
#include "auto_fill/inputs/records.hpp"
#include "resolution/runs/runs_state.hpp"
#include "services/app_state.hpp"

namespace kerbonix::auto_fill::plan {

namespace {

using decision_ledger::ApplyFieldValuesResult;
using auto_fill::inputs::AutoFillWriteOutcome;

// The outcome carries the rules the projection stands for, not the listing's.
auto_fill::model::AutoFillPlanTimings projection_rules(const auto_fill::model::AutoFillPolicy& policy) {
  // Only the two rule members are filled in. The rest keep their defaults, so the summary gets no
  // timings from here.
  auto_fill::model::AutoFillPlanTimings rules;
  rules.rules_value_support_mode = std::string(auto_fill::model::auto_fill_support_kind_label(policy.support_kind));
  rules.rules_min_sources = policy.min_sources;
  return rules;
}

}  // namespace

Result<std::vector<AutoFillWriteOutcome>> compute_projection_write_outcomes(AppState& state,
                                                                            const ListingId& listing_id,
                                                                            std::string_view bundle_id,
                                                                            std::string_view source_snapshot_hash,
                                                                            bool include_all_projections) {
  // A missing bundle or an incomplete one answers with this list still empty, not with an error.
  // The caller cannot tell that from a bundle whose projections were all passed over.
  std::vector<AutoFillWriteOutcome> outcomes;
  const auto cached = find_cached_prepared_projection_bundle(auto_fill_plan_state(state).bundles, bundle_id,
                                                            source_snapshot_hash, listing_id.view());
  if (!cached) return outcomes;
  const PreparedProjectionBundleRecord& bundle = cached->record;
  // A bundle is cached only with its core and the inputs of its plan.
  if (!bundle.core || !bundle.foundation || !bundle.template_row || !bundle.aspect_index) return outcomes;

  // This depends on the bundle alone, so it is worked out once and copied into every outcome.
  const std::vector<std::string> overlay_variant_ids =
      matching_overlay_variant_ids(bundle.overlay.variants, bundle.current_overlay_variant_id);
  // This is the base for the per-projection policies below. It is loaded through the pool before
  // the transaction begins, so it is not part of the simulated work.
  const auto_fill::model::AutoFillPolicy listing_policy =
      TRY(auto_fill::inputs::load_listing_auto_fill_policy(*state.db, listing_id));

  // Every simulated write runs in this one transaction and goes with it.
  auto begun = db::Transaction::begin(*state.db);
  if (!begun) return fail(begun.error());
  db::Transaction tx = std::move(*begun);

  // What the front end's own run would record as the actor.
  const AutoFillDecisionActor actor = auto_fill_actor_for_trigger(std::string("auto"));
  // Context, actor, foundation and user blocks stay the same for the whole loop. Only the policy
  // changes from one plan to the next.
  const AutoFillPlanContext context{.listing = bundle.listing,
                                    .template_row = *bundle.template_row,
                                    .aspects = *bundle.aspect_index};
  // Different limits often come out as the same plan: each distinct plan is
  // written once.
  std::map<std::string, ApplyFieldValuesResult> written_by_plan;

  const auto_fill::inputs::AutoFillPreparedProjectionCore& core = *bundle.core;
  for (const auto_fill::inputs::AutoFillProjectionRuleVariant& variant : core.variants) {
    for (const auto_fill::inputs::AutoFillMaxValuesProjection& projection : variant.max_values_projection_ids) {
      // The filter comes before the policy and the plan, so a projection left out costs no write.
      if (!include_all_projections && !has_projection_rows(core, listing_policy, projection.projection_id)) continue;
      // The variant supplies the support mode and the projection the value limit. When the two
      // give no policy for this projection id, it gets no outcome at all.
      const std::optional<auto_fill::model::AutoFillPolicy> policy =
          policy_for_projection(listing_policy, core.core_id, variant.value_support_mode,
                                projection.max_values_per_field, projection.projection_id);
      if (!policy) continue;

      const AutoFillGatesPlan plan =
          build_auto_fill_gates_plan(*bundle.foundation, *policy, context, actor, bundle.user_blocks);
      const std::string plan_text = auto_fill_gates_plan_text(plan);
      // The plan's text is the key. If limits 3 and 5 both come out as the same text, the first
      // one writes and the second takes that stored result.
      auto found = written_by_plan.find(plan_text);
      if (found == written_by_plan.end()) {
        // The operation id is that of the first projection with this text. A later projection that
        // reuses the result still reports its own id as plan_id.
        const decision_ledger::ApplyFieldOptions options{.dry_run = true,
                                                         .force = std::nullopt,
                                                         .if_updated_at = std::nullopt,
                                                         .operation_id = projection.projection_id,
                                                         .only_empty = true};
        auto written = write_auto_fill_plan_fields(tx.connection(), listing_id, plan, options,
                                                   resolution::runs::resolution_runs_state(state).score_requests);
        // One failed write ends the whole computation, and the outcomes gathered so far are
        // dropped.
        if (!written) return fail(written.error());
        found = written_by_plan.emplace(plan_text, std::move(*written)).first;
      }

      // The tally comes from this projection's own plan, also when the write result is a reused
      // one.
      const auto tally = auto_fill::inputs::tally_auto_fill_fields(std::span<const AutoFillPlanField>(plan.eligibility));
      outcomes.push_back(AutoFillWriteOutcome{
          .plan_id = projection.projection_id,
          .overlay_variant_ids = overlay_variant_ids,
          .outcome = auto_fill::inputs::summarize_applied_auto_fill_outcome(plan.changes.size(), tally,
                                                                            projection_rules(*policy), found->second)});
    }
  }

  // The rollback is checked like any other statement: if it fails, the caller gets the error
  // instead of the outcomes.
  if (auto rolled_back = tx->exec("ROLLBACK"); !rolled_back) return fail(rolled_back.error());
  return outcomes;
}

}  // namespace kerbonix::auto_fill::plan
