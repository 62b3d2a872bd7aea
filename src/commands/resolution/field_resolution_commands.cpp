/*
 * Runs the resolver as a preview for one listing, or recomputes the listing's stored provenance.
 * The preview loads the listing, its template and its context in turn, runs one generation over
 * them and encodes the result. The refresh has two paths: without gate settings it uses the locked
 * steps built on the shared resolution cache, and with them it goes through refresh_gated, which
 * relies on input signatures to detect a conflicting change. Both paths yield a stored string that
 * is turned into the answer in one place.
 */
#include "commands/resolution/field_resolution_commands.hpp"

#include <map>
#include <string>
#include <utility>

#include "resolution/provenance/command_projection.hpp"
#include "resolution/provenance/evidence_loading.hpp"
#include "records/encode.hpp"
#include "records/text_helpers.hpp"
#include "resolution/runs/context_load.hpp"
#include "resolution/runs/generation.hpp"
#include "resolution/runs/provenance_steps.hpp"
#include "resolution/runs/runs_state.hpp"
#include "resolution/runs/resolve_fields_result.hpp"
#include "resolution/runs/score_cohort_output.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "services/not_found.hpp"
#include "settings/source_auto_use.hpp"
#include "settings/source_automation_gates.hpp"

namespace kerbonix::commands {

namespace {

using services::kListingNotFound;
constexpr std::string_view kInputsChangedDuringRefresh = "Resolution inputs changed during provenance refresh.";
// The preview always reviews against this threshold, whatever the caller sent.
constexpr double kPreviewReviewThreshold = 80.0;

// Each load feeds the next: the listing row supplies the fallback template id, and its id and
// category select the context. A failed step ends the command with that step's error.
Result<Json> resolve_fields(services::CommandContext& ctx) {
  const ListingId listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  const auto template_id = TRY(services::optional_arg<std::string>(ctx, "templateId"));
  const auto sent = TRY(services::optional_arg<resolution::inputs::ResolveFieldsOptions>(ctx, "options"));
  AppState* state = TRY(ctx.state());
  db::Pool& pool = *state->db;

  resolution::inputs::ResolveFieldsOptions options = sent.value_or(resolution::inputs::ResolveFieldsOptions{});
  // The override has to follow the copy: a sent threshold of 50 becomes 80 here, while the other
  // options stay as sent. The same options go to the run and to the result builder, so both work
  // with 80.
  options.review_threshold = kPreviewReviewThreshold;

  const resolution::runs::LoadedResolutionListing listing = TRY(resolution::runs::load_resolution_listing(pool, listing_id));
  // A template chosen here is one of the list; otherwise it is the listing's own.
  const resolution::runs::ResolutionTemplate tmpl =
      TRY(template_id ? resolution::runs::load_template_by_id(pool, *template_id, services::kTemplateNotFound)
                      : resolution::runs::load_template_by_id(pool, listing.row.template_id.value_or(std::string())));
  // The evidence loader passed in comes from the same function that refresh_gated uses.
  const resolution::runs::ResolutionContext context = TRY(resolution::runs::load_resolution_context(
      pool, listing.row.id, listing.category, {}, resolution::runs::stored_source_evidence_loader()));

  resolution::scoring::SourcePanelComparison comparison = resolution::runs::prepare_resolution_request(context, listing.row);
  // The comparison is moved in and replaced by what comes back, so the run below sees the version
  // that carries the template's field keys.
  comparison = resolution::scoring::with_requested_field_keys(std::move(comparison), records::parse_field_keys_json(tmpl.fields_json));
  const resolution::runs::ResolutionRun run =
      TRY(resolution::runs::run_resolution_generation(options, listing.row, tmpl, context, comparison));
  return records::encode(resolution::runs::build_resolve_fields_result(*run.resolution, listing.row, options));
}

// Recomputes provenance under the caller's gate settings and returns the stored text. It takes no
// listing lock itself; the signatures loaded before the evidence and context go along with the
// write, which can then refuse a result built from outdated inputs.
Result<std::string> refresh_gated(db::Pool& pool, const std::string& listing_id,
                                  const settings::AutomationSettingValues& gate_settings) {
  // A listing without an availability record isn't an error: the thresholds are then built from a
  // default SourceAvailability.
  const auto availability = TRY(settings::load_listing_source_availability(pool, listing_id));
  const auto thresholds =
      settings::build_source_auto_use_thresholds(gate_settings, availability.value_or(settings::SourceAvailability{}));
  // Signed before anything is read, so a change while we work is caught by the write.
  const auto expected = TRY(resolution::inputs::load_resolution_input_signatures(pool, listing_id));
  // The caller's gates take effect here, through the thresholds handed to the loader. The evidence
  // is then moved into the context, so it can't be used after the next statement.
  resolution::provenance::ListingSourceEvidence evidence =
      TRY(resolution::runs::stored_source_evidence_loader()(pool, listing_id, {}, thresholds));
  resolution::provenance::FieldProvenanceContext context = TRY(resolution::provenance::load_field_provenance_context(
      pool, listing_id, resolution::runs::context_evidence_of(std::move(evidence))));
  // The request holds the context by pointer, so the context must stay alive until the write
  // returns. No finished provenance is supplied, and no updated_at write is requested.
  const resolution::provenance::ProjectionWriteRequest request{.listing_id = listing_id,
                                                         .provenance = std::nullopt,
                                                         .context = &context,
                                                         .expected_signatures = expected,
                                                         .timings = nullptr,
                                                         .write_updated_at = false};
  const std::optional<std::string> written = TRY(resolution::provenance::write_field_provenance_projection(pool, request));
  // A database failure has already returned through TRY. An empty value here means the write was
  // turned down because the inputs had changed, so the caller gets an error instead of a stale
  // result.
  if (!written) return std::unexpected(std::string(kInputsChangedDuringRefresh));
  return *written;
}

Result<Json> refresh_listing_field_provenance(services::CommandContext& ctx) {
  const ListingId listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  using GateSettings = std::map<std::string, std::string>;
  const auto gate_settings = TRY(services::optional_arg<GateSettings>(ctx, "gateSettings"));
  AppState* state = TRY(ctx.state());
  // An empty id is answered as a missing listing before either refresh path starts.
  if (listing_id.empty()) return std::unexpected(std::string(kListingNotFound));

  std::string stored;
  // Presence decides, not content: an empty gateSettings map still takes the gated path, just with
  // no settings in it.
  if (!gate_settings) {
    stored = TRY(resolution::provenance::refresh_listing_field_provenance_locked(
        *state->db, *state->listing_provenance_locks, listing_id,
        resolution::runs::listing_provenance_steps(resolution::runs::resolution_runs_state(*state).resolution_cache)));
  } else {
    const settings::AutomationSettingValues values(gate_settings->begin(), gate_settings->end());
    stored = TRY(refresh_gated(*state->db, listing_id, values));
  }
  return resolution::runs::provenance_refresh_answer_json(stored);
}

}  // namespace

void register_field_resolution_commands(services::CommandTable& table) {
  table.add("resolve_fields", resolve_fields);
  table.add("refresh_listing_field_provenance", refresh_listing_field_provenance);
}

}  // namespace kerbonix::commands
