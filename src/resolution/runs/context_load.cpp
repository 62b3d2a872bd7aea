/*
 * Reads what a resolution works on from the database and hands it back as owned values. A caller
 * starts with the listing row, whose decoding also yields the category key that the context load
 * takes, and fetches the template by id. The context load then gathers tuning, thresholds, aspects
 * and the title pick, and passes the thresholds on to the evidence loader it was given. A missing
 * row and a failed read both come back as a failed result.
 */
#include "resolution/runs/context_load.hpp"

#include <string>
#include <utility>

#include "auto_fill/model/decision_reads.hpp"
#include "resolution/scoring/tuning_loader.hpp"
#include "settings/source_auto_use.hpp"

namespace kerbonix::resolution::runs {

namespace {

// Gives the optional itself and no Result, so an absent value in one of these columns leaves the
// field empty and does not end the decoding, unlike the columns read through TRY.
std::optional<std::string> optional_text(const db::Row& row, const char* column) { return row.opt_text(column); }

}  // namespace

Result<ResolutionContext> load_resolution_context(db::Pool& pool, std::string_view listing_id,
                                                  const item_specifics::CategoryListingKey& category,
                                                  std::span<const resolution::provenance::ProposedSourceResult> proposals,
                                                  const SourceEvidenceLoader& load_evidence) {
  ResolutionContext context;
  context.tuning = TRY(resolution::scoring::load_resolver_tuning(pool, listing_id, std::nullopt));
  context.auto_use_thresholds = TRY(settings::load_source_auto_use_thresholds(pool, listing_id));
  context.category_aspect_index = TRY(item_specifics::load_cached_category_aspect_index(pool, category));
  {
    // The block ends the connection handle's life before the evidence loader runs, since that
    // loader is given the pool and may need a connection of its own.
    auto conn = TRY(pool.acquire());
    context.auto_fill_title = TRY(auto_fill::model::read_auto_fill_title_pick(*conn, listing_id));
  }
  resolution::provenance::ListingSourceEvidence evidence =
      TRY(load_evidence(pool, listing_id, proposals, context.auto_use_thresholds));
  context.evidence_entries = std::move(evidence.entries);
  context.evidence_diagnostics = std::move(evidence.diagnostics);
  context.evidence_sources = std::move(evidence.evidence_sources);
  return context;
}

Result<LoadedResolutionListing> load_resolution_listing(db::Pool& pool, std::string_view listing_id) {
  auto conn = TRY(pool.acquire());
  const auto row = TRY(conn->query_one("SELECT * FROM listings WHERE id = ?1", listing_id));
  if (!row) return fail(std::string(services::kListingNotFound));
  return decode_resolution_listing(*row);
}

Result<LoadedResolutionListing> decode_resolution_listing(const db::Row& row_ref) {
  const db::Row* row = &row_ref;
  LoadedResolutionListing out;
  // These four and the title and item specifics below go through TRY, so the first that cannot be
  // read fails the whole listing. Only the template id among them may be null.
  out.row.id = TRY(row->text("id"));
  out.row.description = TRY(row->text("description"));
  out.row.template_id = TRY(row->nullable_text("template_id"));
  out.row.updated_at = TRY(row->text("updated_at"));
  resolution::scoring::ScoringListingRow& s = out.row.scoring;
  s.title = TRY(row->text("title"));
  s.item_specifics_json = TRY(row->text("item_specifics_json"));
  s.category_id = optional_text(*row, "category_id");
  s.category_name = optional_text(*row, "category_name");
  s.category_path = optional_text(*row, "category_path");
  s.ai_raw_json = optional_text(*row, "ai_raw_json");
  s.ai_specifics_raw_json = optional_text(*row, "ai_specifics_raw_json");
  s.discogs_summary_json = optional_text(*row, "discogs_summary_json");
  s.wikipedia_summary_json = optional_text(*row, "wikipedia_summary_json");
  s.wikidata_summary_json = optional_text(*row, "wikidata_summary_json");
  s.bestbuy_summary_json = optional_text(*row, "bestbuy_summary_json");
  s.ebay_results_json = optional_text(*row, "ebay_results_json");
  s.job_updated_at = optional_text(*row, "job_updated_at");
  s.bestbuy_updated_at = optional_text(*row, "bestbuy_updated_at");
  s.ebay_results_updated_at = optional_text(*row, "ebay_results_updated_at");
  // Copied, not moved: the scoring row keeps its own category id, and both must name the same
  // category.
  out.category.category_id = s.category_id;
  out.category.ebay_site_id = row->get_int("ebay_site_id");
  out.category.ebay_marketplace_id = row->get_text("ebay_marketplace_id");
  return out;
}

Result<ResolutionTemplate> load_template_by_id(db::Pool& pool, std::string_view template_id,
                                               std::string_view not_found) {
  auto conn = TRY(pool.acquire());
  const auto row = TRY(conn->query_one("SELECT * FROM templates WHERE id = ?1", template_id));
  if (!row) return fail(std::string(not_found));
  // The fields stay undecoded JSON text here, so malformed JSON does not fail this load.
  return ResolutionTemplate{TRY(row->text("id")), TRY(row->text("fields_json"))};
}

}  // namespace kerbonix::resolution::runs
