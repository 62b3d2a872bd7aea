/*
 * Serves three commands over a listing's stored panel scores: one clears snapshots, two list them.
 * Each handler reads its named arguments from the context, fetches the app state and hands over to
 * a resolution::runs function. TRY returns on the first failure, so no clear or listing starts
 * from half-read arguments. The clear receives the app handle and the whole state, while the two
 * lists receive just the database.
 */
#include "commands/resolution/cohort_commands.hpp"

#include <optional>
#include <string>
#include <vector>

#include "resolution/runs/cohort_clear.hpp"
#include "resolution/runs/cohort_members.hpp"
#include "resolution/runs/score_cohort_list.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"

namespace kerbonix::commands {

namespace {

Result<Json> clear_resolver_panel_score_snapshots(services::CommandContext& ctx) {
  resolution::runs::ScoreSnapshotClear clear;
  clear.listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  clear.request_signature = TRY(services::optional_arg<std::string>(ctx, "requestSignature"));
  clear.source_id = TRY(services::optional_arg<std::string>(ctx, "sourceId"));
  // A caller that leaves this flag out gets false, so retention has to be asked for.
  clear.retain_calculation_snapshots =
      TRY(services::optional_arg<bool>(ctx, "retainCalculationSnapshots")).value_or(false);
  AppState* state = TRY(ctx.state());
  TRY_VOID(resolution::runs::clear_resolver_panel_score_snapshots(ctx.app(), *state, clear));
  return Json(nullptr);
}

Result<Json> list_resolver_panel_score_cohort_members(services::CommandContext& ctx) {
  using Keys = std::vector<std::string>;
  const ListingId listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  resolution::runs::ScoreKeyFilter filter;
  // Both key lists go through the collector even when the argument is absent, so the absent case
  // is settled there and not in this handler.
  filter.candidate_keys = resolution::runs::collect_trimmed_key_set(TRY(services::optional_arg<Keys>(ctx, "candidateKeys")));
  filter.persist_keys = resolution::runs::collect_trimmed_key_set(TRY(services::optional_arg<Keys>(ctx, "persistKeys")));
  AppState* state = TRY(ctx.state());
  return resolution::runs::list_score_cohort_members(*state->db, listing_id, filter);
}

Result<Json> list_resolver_panel_score_snapshots(services::CommandContext& ctx) {
  using Keys = std::vector<std::string>;
  resolution::runs::ScoreSnapshotListRequest request;
  request.listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  // The request key stays optional, so a key that wasn't sent remains distinct from one sent as an
  // empty string.
  request.request_key = TRY(services::optional_arg<std::string>(ctx, "requestKey"));
  request.filter.candidate_keys =
      resolution::runs::collect_trimmed_key_set(TRY(services::optional_arg<Keys>(ctx, "candidateKeys")));
  request.filter.persist_keys =
      resolution::runs::collect_trimmed_key_set(TRY(services::optional_arg<Keys>(ctx, "persistKeys")));
  AppState* state = TRY(ctx.state());
  return resolution::runs::list_resolver_panel_score_snapshots(*state->db, request);
}

}  // namespace

void register_cohort_commands(services::CommandTable& table) {
  table.add("clear_resolver_panel_score_snapshots", clear_resolver_panel_score_snapshots);
  table.add("list_resolver_panel_score_cohort_members", list_resolver_panel_score_cohort_members);
  table.add("list_resolver_panel_score_snapshots", list_resolver_panel_score_snapshots);
}

}  // namespace kerbonix::commands
