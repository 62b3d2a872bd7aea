#include "commands/field_confidence/field_confidence_commands.hpp"

#include <string>

#include "resolution/runs/confidence_switch_preview.hpp"
#include "resolution/runs/confidence_table.hpp"
#include "resolution/runs/runs_state.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"

namespace kerbonix::commands {

namespace {

Result<services::CommandAnswer> get_listing_field_confidence_table(services::CommandContext& ctx) {
  const ListingId listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  AppState* state = TRY(ctx.state());
  const resolution::runs::SharedFieldConfidenceTable table =
      TRY(resolution::runs::compute_listing_field_confidence_table(
          *state->db, resolution::runs::resolution_runs_state(*state).confidence_tables, listing_id));
  // The shared table stays as built; the answer is written from a copy.
  const resolution::runs::ListingFieldConfidenceTable copy = resolution::runs::clone_listing_field_confidence_table(*table);
  return services::RawJsonText{TRY(resolution::runs::encode_field_confidence_table(copy))};
}

Result<services::CommandAnswer> get_listing_field_confidence_switch_preview(services::CommandContext& ctx) {
  const ListingId listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  const std::string source_id = TRY(services::arg<std::string>(ctx, "sourceId"));
  const bool enabled = TRY(services::arg<bool>(ctx, "enabled"));
  AppState* state = TRY(ctx.state());
  const resolution::runs::FieldConfidenceSwitchPreview preview =
      TRY(resolution::runs::preview_field_confidence_switch(
          *state->db, resolution::runs::resolution_runs_state(*state).confidence_previews, listing_id, source_id,
          enabled));
  return services::RawJsonText{TRY(resolution::runs::encode_field_confidence_switch_preview(preview))};
}

}  // namespace

void register_field_confidence_commands(services::CommandTable& table) {
  table.add("get_listing_field_confidence_table", get_listing_field_confidence_table);
  table.add("get_listing_field_confidence_switch_preview", get_listing_field_confidence_switch_preview);
}

}  // namespace kerbonix::commands
