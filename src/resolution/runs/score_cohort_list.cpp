/*
 * Answers from the listing's newest stored cohort, ruling it out step by step before any score is
 * read. The cohort row is fetched first, its key hash is compared with the request, and the
 * current context is loaded and hashed against the stored revision. Once these agree, the active
 * rows are read, reduced to views and assembled into one envelope. A check that does not hold ends
 * in the empty envelope, while a failed read is passed on as an error through TRY.
 */
#include "resolution/runs/score_cohort_list.hpp"

#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "core/utf8_text.hpp"
#include "resolution/runs/score_cohort_output.hpp"
#include "resolution/runs/score_context.hpp"
#include "resolution/runs/score_response.hpp"
#include "resolution/runs/score_signature.hpp"

namespace kerbonix::resolution::runs {

namespace {

// The request sequence decides which cohort is newest. On equal sequences the later updated_at
// wins, then the greater signature, so ties do not fall to storage order.
constexpr std::string_view kNewestCohort = R"sql(SELECT request_signature, request_key_hash, context_revision
         FROM resolver_panel_score_cohorts
         WHERE listing_id = ?1
         ORDER BY request_sequence DESC, updated_at DESC, request_signature DESC
         LIMIT 1)sql";

// Oldest update first, with the candidate key settling ties. The views and the entries keep this
// row order, so it is also the order of the answer.
constexpr std::string_view kActiveScores = R"sql(SELECT candidate_key, source_id, persist_keys_json, confidence_json
         FROM resolver_panel_score_snapshots
         WHERE listing_id = ?1
           AND request_signature = ?2
           AND score_authority_active = 1
         ORDER BY updated_at ASC, candidate_key ASC)sql";

Json empty_response() {
  ExplanationPayloadTable table;
  return score_response_envelope(Json::array(), table, std::nullopt, std::nullopt);
}

// One table for the whole answer, so equal explanation parts are sent once.
Result<Json> assemble_score_snapshot_list_response(std::vector<ScoreSnapshotView> views,
                                                   const std::string& revision) {
  ExplanationPayloadTable table;
  Json entries = Json::array();
  for (auto& view : views) {
    // Compaction fills the table as it goes, so the envelope can be built only after the loop. A
    // failure here fails the whole answer, unlike an unusable row, which was already dropped when
    // the views were made.
    const CompactedConfidence compacted = TRY(compact_confidence_explanations(table, std::move(view.confidence)));
    ResolverPanelScoreSnapshotEntry entry;
    entry.request_signature = std::move(view.request_signature);
    entry.candidate_key = std::move(view.candidate_key);
    entry.persist_keys = std::move(view.persist_keys);
    entry.confidence = compacted.confidence;
    // Any signature that is not a string leaves the optional empty, and the entry then carries
    // null.
    if (compacted.confidence_signature.is_string()) {
      entry.confidence_signature = compacted.confidence_signature.get<std::string>();
    }
    entry.comparison_source_family_ids = std::move(view.comparison_source_family_ids);
    entries.push_back(score_snapshot_entry_to_json(entry));
  }
  return score_response_envelope(std::move(entries), table, std::nullopt, revision);
}

}  // namespace

Result<Json> list_resolver_panel_score_snapshots(db::Pool& pool, const ScoreSnapshotListRequest& request) {
  const std::string& listing = request.listing_id.str();
  if (listing.empty()) return empty_response();

  std::optional<db::Row> cohort;
  {
    // The block ends the connection's lifetime before the context load is handed the same pool, so
    // this function does not hold one connection while that call works.
    auto conn = TRY(pool.acquire());
    cohort = TRY(conn->query_one(kNewestCohort, listing));
  }
  if (!cohort) return empty_response();
  const std::string signature = TRY(cohort->text("request_signature"));
  const std::string key_hash = TRY(cohort->text("request_key_hash"));
  const std::string context_revision = TRY(cohort->text("context_revision"));

  if (request.request_key) {
    // The key is trimmed before hashing, so " k1 " and "k1" match the same cohort.
    const std::string_view key = trim_unicode_whitespace(*request.request_key);
    if (!key.empty() && sha256_hex(key) != key_hash) return empty_response();
  }

  const auto context = TRY(load_resolver_panel_listing_context(pool, listing, std::nullopt, std::nullopt));
  if (!context) return empty_response();
  // A cohort stored under other tuning, template fields, category data or
  // sources is not what the panel would score now.
  if (compute_context_content_hash(*context) != context_revision) return empty_response();
  const std::set<std::string> families = collect_available_source_families(context->available_sources);

  std::vector<StoredScoreSnapshotRow> rows;
  {
    auto conn = TRY(pool.acquire());
    for (const auto& row : TRY(conn->query(kActiveScores, listing, signature))) {
      // A column that cannot be read fails the listing here; readable text that does not parse
      // only drops its row later.
      rows.push_back({TRY(row.text("candidate_key")), TRY(row.text("source_id")), TRY(row.text("persist_keys_json")),
                      TRY(row.text("confidence_json"))});
    }
  }
  // The cohort's signature serves twice: as each entry's requestSignature and as the envelope's
  // revision.
  return assemble_score_snapshot_list_response(
      collect_score_snapshot_views(rows, signature, request.filter, context->available_sources, families), signature);
}

}  // namespace kerbonix::resolution::runs
