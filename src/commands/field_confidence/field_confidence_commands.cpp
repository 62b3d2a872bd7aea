/*
 * Answers two read requests about a listing's field confidence: the table as it stands, and a
 * preview for one source with a given enabled flag. Both handlers pass the database, the signature
 * hash memo and a store from the resolution runs state to the computation, so the memo and the
 * stores are shared between calls. The result is encoded to JSON text inside the handler and
 * leaves as RawJsonText instead of a Json value.
 */
#include "commands/field_confidence/field_confidence_commands.hpp"

#include <string>

#include "resolution/inputs/inputs_state.hpp"
#include "resolution/runs/confidence_switch_preview.hpp"
#include "resolution/runs/confidence_table.hpp"
#include "resolution/runs/runs_state.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"

namespace kerbonix::commands {

namespace {

struct FieldConfidenceTableArgs {
  ListingId listing_id;
};

struct FieldConfidenceSwitchPreviewArgs {
  ListingId listing_id;
  std::string source_id;
  // The initializer keeps the flag defined until the decoder fills it in.
  bool enabled = false;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
template <>
inline constexpr auto kFields<commands::FieldConfidenceTableArgs> =
    fields("FieldConfidenceTableArgs", field("listingId", &commands::FieldConfidenceTableArgs::listing_id));
template <>
inline constexpr auto kFields<commands::FieldConfidenceSwitchPreviewArgs> =
    fields("FieldConfidenceSwitchPreviewArgs", field("listingId", &commands::FieldConfidenceSwitchPreviewArgs::listing_id),
           field("sourceId", &commands::FieldConfidenceSwitchPreviewArgs::source_id),
           field("enabled", &commands::FieldConfidenceSwitchPreviewArgs::enabled));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

// Computing the table and encoding it can each fail, and either error is returned in place of an
// answer. The local handle holds the shared table until the handler returns, so it outlives the
// clone made from it.
Result<services::CommandAnswer> get_listing_field_confidence_table(services::CommandContext& ctx,
                                                                   FieldConfidenceTableArgs&& args) {
  AppState* state = TRY(ctx.state());
  const resolution::runs::SharedFieldConfidenceTable table =
      TRY(resolution::runs::compute_listing_field_confidence_table(
          resolution::inputs::signature_hash_memo(*state), *state->db, resolution::runs::resolution_runs_state(*state).confidence_tables, args.listing_id));
  // The shared table stays as built; the answer is written from a copy.
  const resolution::runs::ListingFieldConfidenceTable copy = resolution::runs::clone_listing_field_confidence_table(*table);
  return services::RawJsonText{TRY(resolution::runs::encode_field_confidence_table(copy))};
}

// Follows the table command, but with confidence_previews as its store and without a clone, since
// the preview is encoded straight from the local value. The flag goes into the computation as
// asked for; the handler itself makes no call that would store it as a setting.
Result<services::CommandAnswer> get_listing_field_confidence_switch_preview(services::CommandContext& ctx,
                                                                            FieldConfidenceSwitchPreviewArgs&& args) {
  AppState* state = TRY(ctx.state());
  const resolution::runs::FieldConfidenceSwitchPreview preview =
      TRY(resolution::runs::preview_field_confidence_switch(
          resolution::inputs::signature_hash_memo(*state), *state->db, resolution::runs::resolution_runs_state(*state).confidence_previews, args.listing_id,
          args.source_id, args.enabled));
  return services::RawJsonText{TRY(resolution::runs::encode_field_confidence_switch_preview(preview))};
}

}  // namespace

void register_field_confidence_commands(services::CommandTable& table) {
  services::add_command<FieldConfidenceTableArgs>(table, "get_listing_field_confidence_table",
                                                  get_listing_field_confidence_table);
  services::add_command<FieldConfidenceSwitchPreviewArgs>(table, "get_listing_field_confidence_switch_preview",
                                                          get_listing_field_confidence_switch_preview);
}

}  // namespace kerbonix::commands
