#include "commands/resolution/field_resolution_commands.hpp"

#include <map>
#include <optional>
#include <string>

#include "records/encode.hpp"
#include "resolution/runs/listing_field_requests.hpp"
#include "resolution/runs/score_cohort_output.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "resolution/provenance/command_projection.hpp"
#include "resolution/provenance/evidence_loading.hpp"
#include "records/text_helpers.hpp"
#include "resolution/runs/context_load.hpp"
#include "resolution/runs/generation.hpp"
#include "resolution/runs/provenance_steps.hpp"
#include "resolution/runs/runs_state.hpp"
#include "resolution/runs/resolve_fields_result.hpp"
#include "services/not_found.hpp"
#include "settings/source_auto_use.hpp"
#include "settings/source_automation_gates.hpp"

namespace kerbonix::commands {

namespace {

struct ResolveFieldsArgs {
  ListingId listing_id;
  std::optional<std::string> template_id;
  std::optional<resolution::inputs::ResolveFieldsOptions> options;
};

struct RefreshFieldProvenanceArgs {
  ListingId listing_id;
  std::optional<std::map<std::string, std::string>> gate_settings;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
template <>
inline constexpr auto kFields<commands::ResolveFieldsArgs> =
    fields("ResolveFieldsArgs", field("listingId", &commands::ResolveFieldsArgs::listing_id),
           field("templateId", &commands::ResolveFieldsArgs::template_id),
           field("options", &commands::ResolveFieldsArgs::options));
template <>
inline constexpr auto kFields<commands::RefreshFieldProvenanceArgs> =
    fields("RefreshFieldProvenanceArgs", field("listingId", &commands::RefreshFieldProvenanceArgs::listing_id),
           field("gateSettings", &commands::RefreshFieldProvenanceArgs::gate_settings));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

Result<Json> resolve_fields(services::CommandContext& ctx, ResolveFieldsArgs&& args) {
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(resolution::runs::resolve_listing_fields(
      *state->db, args.listing_id, args.template_id,
      args.options.value_or(resolution::inputs::ResolveFieldsOptions{}))));
}

Result<Json> refresh_listing_field_provenance(services::CommandContext& ctx, RefreshFieldProvenanceArgs&& args) {
  AppState* state = TRY(ctx.state());
  return resolution::runs::provenance_refresh_answer_json(
      TRY(resolution::runs::refresh_listing_field_provenance(*state, args.listing_id, args.gate_settings)));
}

}  // namespace

void register_field_resolution_commands(services::CommandTable& table) {
  services::add_command<ResolveFieldsArgs>(table, "resolve_fields", resolve_fields);
  services::add_command<RefreshFieldProvenanceArgs>(table, "refresh_listing_field_provenance",
                                                    refresh_listing_field_provenance);
}

}  // namespace kerbonix::commands
