/*
 * Scores a set of panel candidates for one listing through a single command. The field table
 * decodes the request into ScorePanelCandidatesArgs, and the handler moves those parts into a
 * ScoreCandidatesRequest, settles the defaults of two flags and passes it on with the app handle
 * and state. The scoring itself, and any storing of scores, is left to resolution::runs.
 */
#include "commands/resolution/score_commands.hpp"

#include <optional>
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

namespace scoring = resolution::scoring;

// The optional members keep "not sent" apart from a sent value, which matters for the two flags,
// as their defaults differ.
struct ScorePanelCandidatesArgs {
  ListingId listing_id;
  std::vector<scoring::ResolverPanelCandidateInput> candidates;
  std::optional<scoring::ResolverTuningOverrides> tuning_overrides;
  std::optional<std::string> listing_title_hint;
  std::optional<scoring::ResolverPanelLocalInput> local_input;
  std::optional<scoring::ResolverPanelScoringListingValues> scoring_listing_values;
  std::optional<scoring::ResolverPanelScorePersistenceInput> score_persistence;
  std::optional<bool> include_assessments;
  std::optional<bool> include_explanation_payloads;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
using commands::ScorePanelCandidatesArgs;

// Maps the camel case names of the request to the members. A new member needs an entry here as
// well as a line in the handler, or its value never reaches the scoring request.
template <>
inline constexpr auto kFields<ScorePanelCandidatesArgs> =
    fields("ScorePanelCandidatesArgs", field("listingId", &ScorePanelCandidatesArgs::listing_id),
           field("candidates", &ScorePanelCandidatesArgs::candidates),
           field("tuningOverrides", &ScorePanelCandidatesArgs::tuning_overrides),
           field("listingTitleHint", &ScorePanelCandidatesArgs::listing_title_hint),
           field("localInput", &ScorePanelCandidatesArgs::local_input),
           field("scoringListingValues", &ScorePanelCandidatesArgs::scoring_listing_values),
           field("scorePersistence", &ScorePanelCandidatesArgs::score_persistence),
           field("includeAssessments", &ScorePanelCandidatesArgs::include_assessments),
           field("includeExplanationPayloads", &ScorePanelCandidatesArgs::include_explanation_payloads));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

Result<Json> score_resolver_panel_candidates(services::CommandContext& ctx, ScorePanelCandidatesArgs&& args) {
  resolution::runs::ScoreCandidatesRequest request;
  request.listing_id = args.listing_id;
  // The arguments belong to this call, so the list and the optionals are moved instead of copied.
  // They must not be read from args after this point.
  request.candidates = std::move(args.candidates);
  request.tuning_overrides = std::move(args.tuning_overrides);
  request.listing_title_hint = std::move(args.listing_title_hint);
  request.local_input = std::move(args.local_input);
  request.scoring_listing_values = std::move(args.scoring_listing_values);
  request.score_persistence = std::move(args.score_persistence);
  // With both flags left out, assessments are off and explanation payloads are on. An explicit
  // false for the payloads still holds, because value_or replaces only an absent value.
  request.include_assessments = args.include_assessments.value_or(false);
  request.include_explanation_payloads = args.include_explanation_payloads.value_or(true);
  AppState* state = TRY(ctx.state());
  return resolution::runs::score_resolver_panel_candidates(ctx.app(), *state, request);
}

}  // namespace

void register_score_commands(services::CommandTable& table) {
  services::add_command<ScorePanelCandidatesArgs>(table, "score_resolver_panel_candidates",
                                                  score_resolver_panel_candidates);
}

}  // namespace kerbonix::commands
