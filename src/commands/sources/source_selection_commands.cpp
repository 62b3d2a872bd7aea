#include "commands/sources/source_selection_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "sources/pipeline/selection_hydration.hpp"
#include "sources/pipeline/source_responses.hpp"
#include "sources/selections/supersede.hpp"
#include "sources/selections/use_origin.hpp"
#include "auto_fill/plan/proposed_preparation.hpp"
#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "platform/app_handle.hpp"
#include "resolution/inputs/input_signatures.hpp"
#include "settings/automation_setting_reads.hpp"
#include "settings/source_auto_use.hpp"
#include "settings/source_automation_gates.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/listing_notifications.hpp"
#include "sources/pipeline/provenance_refresh.hpp"
#include "sources/pipeline/selection_evaluation.hpp"
#include "sources/pipeline/source_authority.hpp"
#include "sources/pipeline/source_finalize.hpp"
#include "sources/pipeline/source_match_overrides.hpp"
#include "sources/pipeline/source_selection_helpers.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::commands {

namespace {

struct SelectionUseOriginArgs {
  std::string source_id;
  ListingId listing_id;
  std::optional<std::string> result_id;
  std::optional<sources::pipeline::SourceSelectionUseOrigin> use_origin;
  std::optional<double> assessment_score;
  std::optional<std::vector<std::string>> supporting_source_ids;
  std::optional<bool> assessment_refresh_only;
  std::optional<bool> used;
  std::optional<sources::pipeline::SourceSelectionClearScope> clear_scope;
  std::optional<std::int64_t> expected_authority_revision;
};

struct SelectionsUseOriginArgs {
  ListingId listing_id;
  std::vector<sources::pipeline::SourceResultSelectionUseOriginUpdate> selections;
};

struct HydrateSelectionAuthorityArgs {
  ListingId listing_id;
};

struct SupersedeMaterialOperationArgs {
  ListingId listing_id;
  std::string source_id;
  std::optional<std::string> lane;
  std::optional<std::int64_t> lot_index;
};

struct SupersedeAuthorityClaimsArgs {
  ListingId listing_id;
  std::vector<sources::pipeline::SourceAuthoritySupersedeClaimRequest> claims;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
using commands::HydrateSelectionAuthorityArgs;
using commands::SelectionsUseOriginArgs;
using commands::SelectionUseOriginArgs;
using commands::SupersedeAuthorityClaimsArgs;
using commands::SupersedeMaterialOperationArgs;

template <>
inline constexpr auto kFields<SelectionUseOriginArgs> =
    fields("SelectionUseOriginArgs", field("sourceId", &SelectionUseOriginArgs::source_id),
           field("listingId", &SelectionUseOriginArgs::listing_id),
           field("resultId", &SelectionUseOriginArgs::result_id),
           field("useOrigin", &SelectionUseOriginArgs::use_origin),
           field("assessmentScore", &SelectionUseOriginArgs::assessment_score),
           field("supportingSourceIds", &SelectionUseOriginArgs::supporting_source_ids),
           field("assessmentRefreshOnly", &SelectionUseOriginArgs::assessment_refresh_only),
           field("used", &SelectionUseOriginArgs::used), field("clearScope", &SelectionUseOriginArgs::clear_scope),
           field("expectedAuthorityRevision", &SelectionUseOriginArgs::expected_authority_revision));
template <>
inline constexpr auto kFields<SelectionsUseOriginArgs> =
    fields("SelectionsUseOriginArgs", field("listingId", &SelectionsUseOriginArgs::listing_id),
           field("selections", &SelectionsUseOriginArgs::selections));
template <>
inline constexpr auto kFields<HydrateSelectionAuthorityArgs> =
    fields("HydrateSelectionAuthorityArgs", field("listingId", &HydrateSelectionAuthorityArgs::listing_id));
template <>
inline constexpr auto kFields<SupersedeMaterialOperationArgs> =
    fields("SupersedeMaterialOperationArgs", field("listingId", &SupersedeMaterialOperationArgs::listing_id),
           field("sourceId", &SupersedeMaterialOperationArgs::source_id),
           field("lane", &SupersedeMaterialOperationArgs::lane),
           field("lotIndex", &SupersedeMaterialOperationArgs::lot_index));
template <>
inline constexpr auto kFields<SupersedeAuthorityClaimsArgs> =
    fields("SupersedeAuthorityClaimsArgs", field("listingId", &SupersedeAuthorityClaimsArgs::listing_id),
           field("claims", &SupersedeAuthorityClaimsArgs::claims));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace sp = sources::pipeline;

namespace {

// ---- set_source_result_selection_use_origin ----

Result<Json> set_source_result_selection_use_origin(services::CommandContext& ctx, SelectionUseOriginArgs&& args) {
  sp::SourceResultSelectionUseOriginUpdate update;
  update.sourceId = std::move(args.source_id);
  update.resultId = std::move(args.result_id);
  update.useOrigin = args.use_origin;
  update.assessmentScore = args.assessment_score;
  update.supportingSourceIds = std::move(args.supporting_source_ids);
  update.assessmentRefreshOnly = args.assessment_refresh_only;
  update.used = args.used;
  update.clearScope = args.clear_scope;
  AppState& state = *TRY(ctx.state());
  return records::encode(TRY(sources::selections::set_selection_use_origin(ctx.app(), state, args.listing_id, update,
                                                                          args.expected_authority_revision)));
}

// ---- set_source_result_selections_use_origin ----

Result<Json> set_source_result_selections_use_origin(services::CommandContext& ctx, SelectionsUseOriginArgs&& args) {
  const std::int64_t ingress = epoch_ms_now();
  const SteadyTime started = now_steady();
  AppState& state = *TRY(ctx.state());
  return records::encode(TRY(sources::selections::set_selections_use_origin(ctx.app(), state, args.listing_id,
                                                                           args.selections, ingress, started)));
}

// ---- hydrate_listing_source_selection_authority ----

Result<Json> hydrate_listing_source_selection_authority(services::CommandContext& ctx,
                                                        HydrateSelectionAuthorityArgs&& args) {
  AppState& state = *TRY(ctx.state());
  auto hydration = TRY(sp::hydrate_source_selection_authority(*state.db, args.listing_id));
  return sp::source_authority_hydration_to_json(hydration);
}

// ---- supersede_source_material_operation ----

Result<Json> supersede_source_material_operation(services::CommandContext& ctx,
                                                 SupersedeMaterialOperationArgs&& args) {
  AppState& state = *TRY(ctx.state());
  TRY_VOID(sources::selections::supersede_source_material_operation(*state.source_coordinator, args.listing_id,
                                                                    args.source_id, args.lane, args.lot_index));
  return Json(nullptr);
}

// ---- supersede_source_authority_claims ----

Result<Json> supersede_source_authority_claims(services::CommandContext& ctx, SupersedeAuthorityClaimsArgs&& args) {
  const std::int64_t ingress = epoch_ms_now();
  const SteadyTime started = now_steady();
  AppState& state = *TRY(ctx.state());
  return sp::source_authority_supersede_response_to_json(TRY(sources::selections::supersede_source_authority_claims(
      *state.source_coordinator, args.listing_id, args.claims, ingress, started)));
}

}  // namespace

void register_source_selection_commands(services::CommandTable& table) {
  using services::add_command;
  add_command<SelectionUseOriginArgs>(table, "set_source_result_selection_use_origin",
                                      set_source_result_selection_use_origin);
  add_command<SelectionsUseOriginArgs>(table, "set_source_result_selections_use_origin",
                                       set_source_result_selections_use_origin);
  add_command<HydrateSelectionAuthorityArgs>(table, "hydrate_listing_source_selection_authority",
                                             hydrate_listing_source_selection_authority);
  add_command<SupersedeMaterialOperationArgs>(table, "supersede_source_material_operation",
                                              supersede_source_material_operation);
  add_command<SupersedeAuthorityClaimsArgs>(table, "supersede_source_authority_claims",
                                            supersede_source_authority_claims);
}

}  // namespace kerbonix::commands
