#include "commands/resolution/score_commands.hpp"

#include <string>
#include <vector>

#include "resolution/runs/score_run.hpp"
#include "resolution/scoring/panel_records.hpp"
#include "resolution/scoring/tuning_records.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"

namespace kerbonix::commands {

namespace {

Result<Json> score_resolver_panel_candidates(services::CommandContext& ctx) {
  resolution::runs::ScoreCandidatesRequest request;
  request.listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  request.candidates = TRY(services::arg<std::vector<resolution::scoring::ResolverPanelCandidateInput>>(ctx, "candidates"));
  request.tuning_overrides =
      TRY(services::optional_arg<resolution::scoring::ResolverTuningOverrides>(ctx, "tuningOverrides"));
  request.listing_title_hint = TRY(services::optional_arg<std::string>(ctx, "listingTitleHint"));
  request.local_input = TRY(services::optional_arg<resolution::scoring::ResolverPanelLocalInput>(ctx, "localInput"));
  request.scoring_listing_values =
      TRY(services::optional_arg<resolution::scoring::ResolverPanelScoringListingValues>(ctx, "scoringListingValues"));
  request.score_persistence =
      TRY(services::optional_arg<resolution::scoring::ResolverPanelScorePersistenceInput>(ctx, "scorePersistence"));
  request.include_assessments = TRY(services::optional_arg<bool>(ctx, "includeAssessments")).value_or(false);
  request.include_explanation_payloads =
      TRY(services::optional_arg<bool>(ctx, "includeExplanationPayloads")).value_or(true);
  AppState* state = TRY(ctx.state());
  return resolution::runs::score_resolver_panel_candidates(ctx.app(), *state, request);
}

}  // namespace

void register_score_commands(services::CommandTable& table) {
  table.add("score_resolver_panel_candidates", score_resolver_panel_candidates);
}

}  // namespace kerbonix::commands
