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

using Keys = std::vector<std::string>;

struct ClearScoreSnapshotsArgs {
  ListingId listing_id;
  std::optional<std::string> request_signature;
  std::optional<std::string> source_id;
  std::optional<bool> retain_calculation_snapshots;
};

struct ScoreCohortMembersArgs {
  ListingId listing_id;
  std::optional<Keys> candidate_keys;
  std::optional<Keys> persist_keys;
};

struct ListScoreSnapshotsArgs {
  ListingId listing_id;
  std::optional<std::string> request_key;
  std::optional<Keys> candidate_keys;
  std::optional<Keys> persist_keys;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
using commands::ClearScoreSnapshotsArgs;
using commands::ListScoreSnapshotsArgs;
using commands::ScoreCohortMembersArgs;

template <>
inline constexpr auto kFields<ClearScoreSnapshotsArgs> =
    fields("ClearScoreSnapshotsArgs", field("listingId", &ClearScoreSnapshotsArgs::listing_id),
           field("requestSignature", &ClearScoreSnapshotsArgs::request_signature),
           field("sourceId", &ClearScoreSnapshotsArgs::source_id),
           field("retainCalculationSnapshots", &ClearScoreSnapshotsArgs::retain_calculation_snapshots));
template <>
inline constexpr auto kFields<ScoreCohortMembersArgs> =
    fields("ScoreCohortMembersArgs", field("listingId", &ScoreCohortMembersArgs::listing_id),
           field("candidateKeys", &ScoreCohortMembersArgs::candidate_keys),
           field("persistKeys", &ScoreCohortMembersArgs::persist_keys));
template <>
inline constexpr auto kFields<ListScoreSnapshotsArgs> =
    fields("ListScoreSnapshotsArgs", field("listingId", &ListScoreSnapshotsArgs::listing_id),
           field("requestKey", &ListScoreSnapshotsArgs::request_key),
           field("candidateKeys", &ListScoreSnapshotsArgs::candidate_keys),
           field("persistKeys", &ListScoreSnapshotsArgs::persist_keys));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

Result<Json> clear_resolver_panel_score_snapshots(services::CommandContext& ctx, ClearScoreSnapshotsArgs&& args) {
  resolution::runs::ScoreSnapshotClear clear;
  clear.listing_id = args.listing_id;
  clear.request_signature = std::move(args.request_signature);
  clear.source_id = std::move(args.source_id);
  clear.retain_calculation_snapshots = args.retain_calculation_snapshots.value_or(false);
  AppState* state = TRY(ctx.state());
  TRY_VOID(resolution::runs::clear_resolver_panel_score_snapshots(ctx.app(), *state, clear));
  return Json(nullptr);
}

Result<Json> list_resolver_panel_score_cohort_members(services::CommandContext& ctx, ScoreCohortMembersArgs&& args) {
  resolution::runs::ScoreKeyFilter filter;
  filter.candidate_keys = resolution::runs::collect_trimmed_key_set(args.candidate_keys);
  filter.persist_keys = resolution::runs::collect_trimmed_key_set(args.persist_keys);
  AppState* state = TRY(ctx.state());
  return resolution::runs::list_score_cohort_members(*state->db, args.listing_id, filter);
}

Result<Json> list_resolver_panel_score_snapshots(services::CommandContext& ctx, ListScoreSnapshotsArgs&& args) {
  resolution::runs::ScoreSnapshotListRequest request;
  request.listing_id = args.listing_id;
  request.request_key = std::move(args.request_key);
  request.filter.candidate_keys = resolution::runs::collect_trimmed_key_set(args.candidate_keys);
  request.filter.persist_keys = resolution::runs::collect_trimmed_key_set(args.persist_keys);
  AppState* state = TRY(ctx.state());
  return resolution::runs::list_resolver_panel_score_snapshots(*state->db, request);
}

}  // namespace

void register_cohort_commands(services::CommandTable& table) {
  services::add_command<ClearScoreSnapshotsArgs>(table, "clear_resolver_panel_score_snapshots",
                                                 clear_resolver_panel_score_snapshots);
  services::add_command<ScoreCohortMembersArgs>(table, "list_resolver_panel_score_cohort_members",
                                                list_resolver_panel_score_cohort_members);
  services::add_command<ListScoreSnapshotsArgs>(table, "list_resolver_panel_score_snapshots",
                                                list_resolver_panel_score_snapshots);
}

}  // namespace kerbonix::commands
