#include "sources/bestbuy/bestbuy_clear.hpp"

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "records/encode.hpp"
#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "services/app_state.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/bestbuy/bestbuy_listing_store.hpp"
#include "sources/bestbuy/bestbuy_projection.hpp"
#include "sources/bestbuy/bestbuy_records.hpp"
#include "sources/pipeline/finalize_options.hpp"
#include "sources/pipeline/source_match_clear.hpp"
#include "sources/pipeline/source_match_mutations.hpp"
#include "sources/pipeline/source_match_overrides.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "services/not_found.hpp"

namespace kerbonix::sources::bestbuy {

namespace bestbuy_clear_detail {

namespace sp = sources::pipeline;

std::string sku_text(std::int64_t sku) { return std::to_string(sku); }

// The stored summary: the idle one for a NULL column or a text that does not
// read as a summary.
Result<BestBuySummary> read_stored_summary(db::Pool& pool, const ListingId& listing_id) {
  const std::optional<std::string> text =
      TRY(sp::read_listing_source_column(pool, listing_id.str(), sp::SourceSummaryColumn::bestbuy_summary));
  if (!text) return idle_bestbuy_summary();
  auto parsed = parse_bestbuy_summary_json(*text);
  if (!parsed) return idle_bestbuy_summary();
  return std::move(*parsed);
}

// The products the summary holds as chosen: its selected results, or else
// its selected product alone; none without a match.
std::vector<BestBuyProduct> stored_products(const BestBuySummary& summary) {
  if (!summary.match_info) return {};
  const BestBuyMatch& match = *summary.match_info;
  if (!match.selected_results.empty()) return match.selected_results;
  if (match.selected) return {*match.selected};
  return {};
}

// Whether the clear set holds a key of the product's SKU (by override key form).
bool is_cleared(const std::set<std::string>& cleared, const BestBuyProduct& product) {
  const std::vector<std::string> requested{bestbuy_sku_text(product)};
  return !sp::collect_candidate_key_set(SourceId::bestbuy, requested, cleared).empty();
}

// The stored summary without the cleared products. A match keeps its kind,
// reason, candidates and query; the last remaining product is the selected
// one. Status "empty" when nothing was ever offered, else "matched" while a
// product stays selected, else "ok". Without a match the summary is idle.
BestBuySummary cleared_summary(BestBuySummary summary, const std::set<std::string>& cleared) {
  if (!summary.match_info) {
    summary.status = "idle";
    summary.fields.reset();
    return summary;
  }
  BestBuyMatch& match = *summary.match_info;
  std::vector<BestBuyProduct> remaining;
  for (const auto& product : stored_products(summary)) {
    if (!is_cleared(cleared, product)) remaining.push_back(product);
  }
  match.selected_results = std::move(remaining);
  if (match.selected_results.empty()) {
    match.selected.reset();
    summary.fields.reset();
  } else {
    match.selected = match.selected_results.back();
    summary.fields = bestbuy_product_field_values(*match.selected);
  }
  if (match.candidates.empty()) {
    summary.status = "empty";
  } else {
    summary.status = match.selected ? "matched" : "ok";
  }
  return summary;
}

template <typename T>
std::optional<std::string> text_or_none(Result<T> encoded) {
  if (!encoded) return std::nullopt;
  return std::optional<std::string>(std::move(*encoded));
}

}  // namespace bestbuy_clear_detail

Result<pipeline::SourceMutationResponse> bestbuy_clear_match(const AppState& state, platform::AppHandle& app,
                                                             const BestBuyClearMatchRequest& request) {
  using namespace bestbuy_clear_detail;
  const ListingId& listing_id = request.listing_id;
  db::Pool& pool = *state.db;

  std::optional<std::string> key;
  if (request.sku) {
    const std::string text = sku_text(*request.sku);
    key = sp::normalize_source_result_id(SourceId::bestbuy, text).value_or(text);
  }
  const SourceResultPartition scope = key ? SourceResultPartition::candidate(*key) : SourceResultPartition::results();

  // Lock order: the claim, the listing's write lock, the claim's commit lock;
  // both locks are held until this returns.
  const SourceAuthorityToken token =
      source_coordinator::claim_source_authority(*state.source_coordinator, listing_id, scope, SourceId::bestbuy);
  const auto write_lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
  std::unique_lock listing_guard(*write_lock);

  // The replies that write nothing carry what is stored.
  auto answer_with_stored = [&](sp::SourceFinalizeStatus status) -> Result<sp::SourceMutationResponse> {
    BestBuySourceState stored = TRY(load_bestbuy_source_state(pool, listing_id.str(), status));
    return sp::build_mutation_response(token, bestbuy_state_revisions(stored), stored.projection_revision, status,
                                       std::move(stored.response.projection));
  };

  const auto commit_guard = source_coordinator::lock_source_authority_token(token);
  if (!commit_guard) return answer_with_stored(sp::SourceFinalizeStatus::stale);

  const BestBuySummary stored = TRY(read_stored_summary(pool, listing_id));
  sp::SourceMatchClearTarget target =
      TRY(sp::load_selected_candidate_keys(pool, listing_id.str(), SourceId::bestbuy,
                                           request.origin == sp::SourceMatchClearOrigin::automation,
                                           request.scope == sp::SourceSelectionClearScope::all));
  // A listing without a stored source result has no stored selections: the
  // products its summary holds as chosen stand for them.
  if (!target.has_stored_result && target.covers_all_origins) {
    for (const auto& product : stored_products(stored)) {
      if (auto product_key = sp::into_normalized_key(bestbuy_sku_text(product)))
        target.candidate_keys.insert(std::move(*product_key));
    }
  }

  std::vector<std::string> requested;
  if (request.sku) requested.push_back(sku_text(*request.sku));
  const std::set<std::string> cleared =
      sp::collect_candidate_key_set(SourceId::bestbuy, requested, target.candidate_keys);
  if (cleared.empty()) return answer_with_stored(sp::SourceFinalizeStatus::unchanged);

  std::vector<sp::SourceMatchOverrideMutation> overrides;
  overrides.reserve(cleared.size());
  for (const auto& cleared_key : cleared)
    overrides.emplace_back(sp::SourceMatchOverrideClear{cleared_key, request.origin});

  BestBuySummary summary = cleared_summary(stored, cleared);
  const std::string updated_at = now_rfc3339();
  const std::optional<std::string> match_text = text_or_none(encode_bestbuy_match_json(summary.match_info));
  const std::optional<std::string> summary_text = encode_bestbuy_summary_json(summary);
  const sp::SourceResultSnapshot rebuilt =
      build_bestbuy_source_snapshot(summary, updated_at, sp::SourceSelectionUseOrigin::manual);

  const sp::SourceMatchClearWrite write = [&](db::Connection& conn) -> db::DbResult<void> {
    return write_bestbuy_match_json(conn, listing_id.str(), overrides, match_text, summary_text, updated_at);
  };
  const sp::SourceFinalizeOptions options = sp::new_source_finalize_options_with_event("finalized");
  const sp::SourceResultRevisions written = TRY(sp::commit_source_match_clear(
      state, app, listing_id, SourceId::bestbuy, target, cleared, rebuilt, options, write));
  return sp::build_mutation_response(token, written, written.projection_revision, sp::SourceFinalizeStatus::applied,
                                     records::encode(summary));
}

}  // namespace kerbonix::sources::bestbuy
