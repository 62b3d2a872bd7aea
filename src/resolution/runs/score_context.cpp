/*
 * Gathers from several stored places what a listing's panel scores depend on, then reduces that
 * picture to a content hash or to signature inputs. Loading reads the listing row first, lays the
 * request's values over it and uses the resulting category for the aspect lookup; the template
 * columns, title pick and allowed sources follow. The loaded context is then passed to the hash
 * and signature functions, which only read it. Failures travel up through the result type, while a
 * listing without a row is an empty success.
 */
#include "resolution/runs/score_context.hpp"

#include <exception>
#include <utility>

#include "auto_fill/model/decision_reads.hpp"
#include "records/text_helpers.hpp"
#include "resolution/runs/context_load.hpp"
#include "resolution/scoring/tuning_loader.hpp"

namespace kerbonix::resolution::runs {

namespace {

// Lists the sources in the container's own iteration order, so the content hash and the signature
// inputs get the same sequence for the same context.
std::vector<SourceId> source_list(const settings::SourceAvailability& sources) {
  return std::vector<SourceId>(sources.begin(), sources.end());
}

struct TemplateColumns {
  std::string fields_json;
  std::optional<std::string> services_json;
};

// A failed query is an error, while an unknown template id is a success holding nothing, so a
// listing may point at a template that has no row.
Result<std::optional<TemplateColumns>> find_template_columns(db::Connection& conn, std::string_view template_id) {
  const auto row = TRY(conn.query_one("SELECT fields_json, services_json FROM templates WHERE id = ?1", template_id));
  if (!row) return std::nullopt;
  return TemplateColumns{row->get_text("fields_json"), row->opt_text("services_json")};
}

}  // namespace

Result<void> apply_scoring_listing_values(ScoreListingMaterial& listing,
                                          const std::optional<resolution::scoring::ResolverPanelScoringListingValues>& values) {
  if (!values) return {};
  listing.title = values->title;
  listing.description = values->description;
  listing.category_id = values->category_id;
  listing.category_name = values->category_name;
  listing.category_path = values->category_path;
  // Starting from an empty object replaces the stored specifics as a whole: a stored name that the
  // request does not carry is gone afterwards.
  Json specifics = Json::object();
  for (const auto& [key, value] : values->item_specifics) specifics[key] = value;
  try {
    listing.item_specifics_json = specifics.dump();
  } catch (const std::exception& error) {
    return fail(std::string(error.what()));
  }
  return {};
}

Result<std::optional<ResolverPanelListingContext>> load_resolver_panel_listing_context(
    db::Pool& pool, std::string_view listing_key,
    const std::optional<resolution::scoring::ResolverPanelScoringListingValues>& listing_values,
    const std::optional<resolution::scoring::ResolverTuningOverrides>& tuning_overrides) {
  ResolverPanelListingContext context;
  item_specifics::CategoryListingKey category;
  std::optional<std::string> listing_sources_override;
  {
    // The connection is held for this block only. The loaders further down are handed the pool
    // itself and a later block acquires again, so keeping this one would let a single request
    // occupy two.
    auto conn = TRY(pool.acquire());
    const auto row = TRY(conn->query_one("SELECT * FROM listings WHERE id = ?1", listing_key));
    if (!row) return std::nullopt;
    LoadedResolutionListing loaded = TRY(decode_resolution_listing(*row));
    // The cast assigns just the base part of the listing material; the description lies outside it
    // and is moved on its own.
    static_cast<resolution::scoring::ScoringListingRow&>(context.listing) = std::move(loaded.row.scoring);
    context.listing.description = std::move(loaded.row.description);
    context.template_id = std::move(loaded.row.template_id);
    listing_sources_override = row->opt_text("field_sources_override_json");
    category = std::move(loaded.category);
  }
  TRY_VOID(apply_scoring_listing_values(context.listing, listing_values));
  // The category the aspects are looked up by is the one the panel scores under.
  category.category_id = context.listing.category_id;

  context.tuning = TRY(resolution::scoring::load_resolver_tuning(pool, listing_key, tuning_overrides));
  context.category_aspects = TRY(item_specifics::load_cached_category_aspect_index(pool, category));
  std::optional<TemplateColumns> template_row;
  {
    auto conn = TRY(pool.acquire());
    if (context.template_id) template_row = TRY(find_template_columns(*conn, *context.template_id));
    context.auto_fill_title = TRY(auto_fill::model::read_auto_fill_title_pick(*conn, listing_key));
  }
  if (template_row) context.template_field_keys = records::parse_field_keys_json(template_row->fields_json);

  // These views point into template_row and listing_sources_override, which outlive the call
  // below. An empty optional keeps an absent column apart from an empty text.
  std::optional<std::string_view> services;
  if (template_row && template_row->services_json) services = *template_row->services_json;
  std::optional<std::string_view> override_text;
  if (listing_sources_override) override_text = *listing_sources_override;
  context.available_sources = settings::resolve_listing_source_availability(services, override_text);
  return context;
}

// The title, description and item specifics are not passed in, nor is the effective tuning
// fingerprint, so a difference confined to those leaves the hash as it was.
std::string compute_context_content_hash(const ResolverPanelListingContext& context) {
  return compute_score_content_hash(context.tuning.stored_settings_fingerprint,
                                    context.category_aspects.requirements_signature, context.template_field_keys,
                                    source_list(context.available_sources));
}

ScoreSignatureInputs score_signature_inputs(const ResolverPanelListingContext& context,
                                            std::optional<std::string> title_hint,
                                            const resolution::scoring::ResolverPanelLocalInput* local_input) {
  ScoreSignatureInputs inputs;
  inputs.listing = &context.listing;
  inputs.effective_tuning_fingerprint = context.tuning.effective_settings_fingerprint;
  inputs.stored_tuning_fingerprint = context.tuning.stored_settings_fingerprint;
  inputs.category_metadata = context.category_aspects.requirements_signature;
  inputs.template_field_keys = context.template_field_keys;
  inputs.available_sources = source_list(context.available_sources);
  inputs.title_hint = std::move(title_hint);
  inputs.local_input = local_input;
  inputs.auto_fill_title = context.auto_fill_title;
  return inputs;
}

}  // namespace kerbonix::resolution::runs
