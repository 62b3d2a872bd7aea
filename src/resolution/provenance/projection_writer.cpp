/*
 * Builds a listing's field provenance in layers and stores it as JSON text.
 * load_field_provenance_context gathers the listing, tuning, category aspects, template and
 * evidence into one context, which the merge steps then read without touching the database. The
 * layers go on in a fixed order: base entries unless the caller brings its own, source candidates,
 * then the newest decisions. write_field_provenance_projection runs these steps with timings and
 * saves the text after checking the input signatures, while merge_field_provenance_layers returns
 * the same merge for decisions the caller already has.
 */
#include "resolution/provenance/projection_writer.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <set>
#include <span>
#include <utility>

#include "auto_fill/model/decision_reads.hpp"
#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "db/row_columns.hpp"
#include "db/write_retry.hpp"
#include "resolution/provenance/decision_entries.hpp"
#include "resolution/provenance/source_candidates.hpp"
#include "item_specifics/category_aspect_index.hpp"
#include "records/text_helpers.hpp"
#include "resolution/scoring/tuning_loader.hpp"
#include "services/not_found.hpp"

namespace kerbonix::resolution::provenance {
namespace {

constexpr std::string_view kDistinctPathsSql =
    "SELECT DISTINCT field_path\n         FROM field_decisions\n         WHERE listing_id = ?1";
// The id breaks ties between decisions with the same created_at, so the choice is repeatable. The
// final sort in load_newest_field_decisions has to agree with this order.
constexpr std::string_view kNewestDecisionSql =
    "SELECT field_path, source, value, score, reasons_json, evidence_ref,\n"
    "                    action, actor, decision_kind, workflow_owner, created_at, id\n"
    "             FROM field_decisions\n"
    "             WHERE listing_id = ?1 AND field_path = ?2\n"
    "             ORDER BY created_at DESC, id DESC\n"
    "             LIMIT 1";
// Two statements, because a projection is stored with or without touching the listing's
// updated_at, as the request asks.
constexpr std::string_view kUpdateWithTimeSql =
    "UPDATE listings\n         SET field_provenance_json = ?1,\n             updated_at = ?2\n        WHERE id = ?3";
constexpr std::string_view kUpdateSql =
    "UPDATE listings\n         SET field_provenance_json = ?1\n        WHERE id = ?2";

using Clock = std::chrono::steady_clock;

// Negative spans count as zero, and the sum stops at the maximum instead of wrapping: with 3 left
// before the maximum, adding 5 gives the maximum. Fractions of a millisecond are cut off on each
// call.
void add_elapsed(std::uint64_t& counter, Clock::time_point since) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
  const auto add = static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0));
  counter = add > std::numeric_limits<std::uint64_t>::max() - counter ? std::numeric_limits<std::uint64_t>::max()
                                                                       : counter + add;
}

// Carries created_at and id beside the row just long enough to sort; only the row is handed out.
struct DecisionWithOrder {
  FieldDecisionRow row;
  std::string created_at;
  std::string id;
};

Result<DecisionWithOrder> read_decision(const db::Row& row) {
  const db::RowColumns col(row);
  DecisionWithOrder out;
  out.row.field_path = TRY(col.text("field_path"));
  out.row.source = TRY(col.text("source"));
  out.row.value = TRY(col.text("value"));
  // A null score leaves the field empty, which keeps "no score" apart from a number.
  if (!TRY(col.is_null("score"))) out.row.score = TRY(col.opt_double("score"));
  out.row.reasons = parse_decision_reasons_json(TRY(col.text("reasons_json")));
  out.row.evidence_ref = TRY(col.nullable_text("evidence_ref"));
  out.row.action = TRY(col.text("action"));
  out.row.actor = TRY(col.text("actor"));
  out.row.decision_kind = TRY(col.nullable_text("decision_kind"));
  out.row.workflow_owner = TRY(col.nullable_text("workflow_owner"));
  out.created_at = TRY(col.text("created_at"));
  out.id = TRY(col.text("id"));
  return out;
}

// Returns a plain row, not a Result, so unlike read_decision it has no way to report a column
// problem to the caller.
resolution::scoring::ScoringListingRow scoring_row_of(const db::Row& row) {
  resolution::scoring::ScoringListingRow out;
  out.title = row.get_text("title");
  out.item_specifics_json = row.get_text("item_specifics_json");
  out.category_id = row.opt_text("category_id");
  out.category_name = row.opt_text("category_name");
  out.category_path = row.opt_text("category_path");
  out.ai_raw_json = row.opt_text("ai_raw_json");
  out.ai_specifics_raw_json = row.opt_text("ai_specifics_raw_json");
  out.discogs_summary_json = row.opt_text("discogs_summary_json");
  out.wikipedia_summary_json = row.opt_text("wikipedia_summary_json");
  out.wikidata_summary_json = row.opt_text("wikidata_summary_json");
  out.bestbuy_summary_json = row.opt_text("bestbuy_summary_json");
  out.ebay_results_json = row.opt_text("ebay_results_json");
  out.job_updated_at = row.opt_text("job_updated_at");
  out.bestbuy_updated_at = row.opt_text("bestbuy_updated_at");
  out.ebay_results_updated_at = row.opt_text("ebay_results_updated_at");
  return out;
}

}  // namespace

// The entries are replaced last, so the evidence passed in takes the place of whatever the
// comparison built from the listing.
resolution::scoring::SourcePanelComparison prepare_source_panel_comparison(const resolution::scoring::ScoringListingRow& listing,
                                                                const resolution::scoring::ResolverTuning& tuning,
                                                                std::vector<resolution::scoring::SourceEvidenceEntry> entries,
                                                                const std::vector<std::string>& evidence_sources) {
  resolution::scoring::SourcePanelComparison comparison = resolution::scoring::build_source_panel_comparison(listing, tuning, std::nullopt);
  resolution::scoring::exclude_panel_sources(comparison, evidence_sources);
  comparison.entries = std::move(entries);
  return comparison;
}

// The evidence is taken by value because its entries end up in two places: a copy in
// source_evidence for the candidates and decisions, and the original in the comparison.
Result<FieldProvenanceContext> load_field_provenance_context(db::Pool& pool, std::string_view listing_id,
                                                             ContextEvidence evidence) {
  FieldProvenanceContext context;
  item_specifics::CategoryListingKey category;
  {
    // The connection is held only for this block; the tuning and aspect loaders below take the
    // pool and should not have to wait for one held here.
    auto conn = TRY(pool.acquire());
    const auto row = TRY(conn->query_one("SELECT * FROM listings WHERE id = ?1", listing_id));
    if (!row) return fail(std::string(services::kListingNotFound));
    context.listing.id = TRY(row->text("id"));
    context.listing.description = TRY(row->text("description"));
    context.listing.template_id = TRY(row->nullable_text("template_id"));
    context.listing.updated_at = TRY(row->text("updated_at"));
    context.listing.scoring = scoring_row_of(*row);
    // The aspects are looked up by category together with eBay site and marketplace, so all three
    // are taken from the same listing row.
    category.category_id = context.listing.scoring.category_id;
    category.ebay_site_id = row->get_int("ebay_site_id");
    category.ebay_marketplace_id = row->get_text("ebay_marketplace_id");
  }
  context.tuning = TRY(resolution::scoring::load_resolver_tuning(pool, listing_id, std::nullopt));
  resolution::scoring::CategoryAspectIndex aspects = TRY(item_specifics::load_cached_category_aspect_index(pool, category));
  {
    auto conn = TRY(pool.acquire());
    if (context.listing.template_id) {
      const auto row = TRY(conn->query_one("SELECT * FROM templates WHERE id = ?1", *context.listing.template_id));
      // A template id whose row is gone is not an error: context.template_id stays empty and there
      // are no field keys, though context.listing.template_id still holds the id.
      if (row) {
        context.template_id = TRY(row->text("id"));
        context.template_field_keys = records::parse_field_keys_json(TRY(row->text("fields_json")));
      }
    }
    context.auto_fill_title = TRY(auto_fill::model::read_auto_fill_title_pick(*conn, listing_id));
  }

  // This copy must come before the move in the next statement, which empties evidence.entries.
  context.source_evidence = evidence.entries;
  resolution::scoring::SourcePanelComparison comparison = prepare_source_panel_comparison(
      context.listing.scoring, context.tuning, std::move(evidence.entries), evidence.evidence_sources);
  // A view into context.auto_fill_title, valid here because that string is not changed while the
  // view is in use.
  std::optional<std::string_view> picked;
  if (context.auto_fill_title) picked = *context.auto_fill_title;
  comparison.listing_title = records::text_unless_same_as(comparison.listing_title, picked);
  // The aspect index moves into the comparison here; the candidate and decision steps later read
  // it from there as category_aspects.
  comparison = resolution::scoring::with_resolve_fields_options(std::move(comparison), std::move(aspects));
  context.comparison = resolution::scoring::with_requested_field_keys(std::move(comparison), context.template_field_keys);
  return context;
}

// Finds the distinct paths first and then queries the newest decision for each, so a listing costs
// one query plus one per path. An unreadable row fails the whole load.
Result<std::vector<FieldDecisionRow>> load_newest_field_decisions(db::Connection& conn, std::string_view listing_id) {
  const auto paths = TRY(conn.query(kDistinctPathsSql, listing_id));
  std::vector<DecisionWithOrder> rows;
  rows.reserve(paths.size());
  for (const auto& path_row : paths) {
    const std::string path = TRY(path_row.text("field_path"));
    const auto row = TRY(conn.query_one(kNewestDecisionSql, listing_id, path));
    if (!row) continue;
    rows.push_back(TRY(read_decision(*row)));
  }
  // The rows arrive in path order as the database gave it. They must be newest first, because
  // overlay_newest_decisions keeps the first decision it meets for a key.
  std::stable_sort(rows.begin(), rows.end(), auto_fill::model::newest_field_decision_first<DecisionWithOrder>);
  std::vector<FieldDecisionRow> out;
  out.reserve(rows.size());
  for (auto& row : rows) out.push_back(std::move(row.row));
  return out;
}

namespace {

// Provenance given by the caller replaces the base even when it is an empty object; only an absent
// value makes the base be built.
Json projection_with_source_candidates(std::optional<Json> provenance, const FieldProvenanceContext& context) {
  Json merged = provenance ? std::move(*provenance)
                           : build_base_field_provenance(context.listing, context.tuning, context.comparison);
  return build_source_provenance_candidates(std::move(merged), context.source_evidence,
                                            context.comparison.category_aspects);
}

// One decision per key, the newest; a key whose newest decision the evidence
// drops gets no older one instead.
Json overlay_newest_decisions(Json provenance, const FieldProvenanceContext& context,
                              std::span<const FieldDecisionRow> newest_decisions) {
  if (newest_decisions.empty()) return provenance;
  std::set<std::string> seen;
  std::vector<FieldDecisionRow> kept;
  for (const auto& decision : newest_decisions) {
    const std::string key = decision_provenance_key(decision.field_path);
    // Different paths can lead to the same key, and the first to arrive, the newest, claims it.
    // The key is claimed before the evidence check, so a dropped decision still blocks the older
    // ones.
    if (trim_unicode_whitespace(key).empty() || !seen.insert(key).second) continue;
    if (auto reconciled = reconcile_decision_with_source_evidence(decision, context.source_evidence,
                                                                  context.comparison.category_aspects)) {
      kept.push_back(std::move(*reconciled));
    }
  }
  // Runs even if every decision was dropped; only an empty input list returns the provenance
  // early.
  return build_decision_provenance_entry(std::move(provenance), kept);
}

}  // namespace

// Touches no database. The caller must pass decisions newest first, as load_newest_field_decisions
// returns them.
Json merge_field_provenance_layers(std::optional<Json> provenance, const FieldProvenanceContext& context,
                                   std::span<const FieldDecisionRow> newest_decisions) {
  return overlay_newest_decisions(projection_with_source_candidates(std::move(provenance), context), context,
                                  newest_decisions);
}

Result<std::optional<std::string>> write_field_provenance_projection(resolution::inputs::SignatureHashMemo& memo,
                                                                     db::Pool& pool,
                                                                     const ProjectionWriteRequest& request) {
  // The context is required: the pointer is followed without a check, although it defaults to
  // null.
  const FieldProvenanceContext& context = *request.context;
  auto started = Clock::now();
  // The request is const, so its provenance is copied here and stays usable for the caller.
  Json merged = projection_with_source_candidates(request.provenance, context);
  if (request.timings) add_elapsed(request.timings->provenance_projection, started);

  started = Clock::now();
  std::vector<FieldDecisionRow> decisions;
  {
    // The decisions are read on a connection of their own, scoped so that it is given up before
    // the write below asks the pool for one.
    auto conn = TRY(pool.acquire());
    decisions = TRY(load_newest_field_decisions(*conn, request.listing_id));
  }
  merged = overlay_newest_decisions(std::move(merged), context, decisions);
  if (request.timings) add_elapsed(request.timings->decision_overlay, started);

  // The save time covers serialisation, the signature check, the write and any retries.
  started = Clock::now();
  // Serialised once, outside the transaction, so the write lock is held for less time and a
  // repeated attempt stores the same text.
  const std::string text = serialize_field_provenance(merged);
  const std::string listing_id(request.listing_id);
  // The signature check and the write share one immediate transaction on one
  // connection: inputs that moved since the projection was computed are seen
  // here and nothing is stored.
  auto written = db::run_write_with_retry([&] {
    return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<bool> {
      // Without expected signatures there is nothing to compare, and the text is written
      // unconditionally.
      if (request.expected_signatures) {
        auto current = resolution::inputs::load_resolution_input_signatures_on_connection(memo, conn, listing_id);
        if (!current) return std::unexpected(db::db_error(std::move(current.error())));
        if (!resolution::inputs::resolution_input_signatures_equal(*current, *request.expected_signatures)) {
          // False is a normal outcome, not an error: the transaction ends with no update made, and
          // the caller gets an empty optional.
          return false;
        }
      }
      if (request.write_updated_at) {
        // The time is taken inside the attempt, so after a retry it belongs to the attempt that
        // succeeded.
        TRY(conn.execute(kUpdateWithTimeSql, text, now_rfc3339(), listing_id));
      } else {
        TRY(conn.execute(kUpdateSql, text, listing_id));
      }
      return true;
    });
  });
  // Three outcomes leave here: an error when the check or write failed, an empty optional when the
  // inputs had moved, and the stored text otherwise. The save time is added only in the last case.
  if (!written) return std::unexpected(std::move(written.error()));
  if (!*written) return std::optional<std::string>{};
  if (request.timings) add_elapsed(request.timings->provenance_save, started);
  return std::optional<std::string>{text};
}

}  // namespace kerbonix::resolution::provenance
