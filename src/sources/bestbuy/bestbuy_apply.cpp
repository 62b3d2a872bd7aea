#include "sources/bestbuy/bestbuy_apply.hpp"

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/canonical_json.hpp"
#include "core/clock.hpp"
#include "records/encode.hpp"
#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "services/app_state.hpp"
#include "services/cloud_endpoints.hpp"
#include "services/http_client.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/bestbuy/bestbuy_listing_store.hpp"
#include "sources/bestbuy/bestbuy_projection.hpp"
#include "sources/bestbuy/bestbuy_records.hpp"
#include "sources/bestbuy/bestbuy_products.hpp"
#include "sources/pipeline/finalize_options.hpp"
#include "sources/pipeline/material_commit.hpp"
#include "sources/pipeline/source_match_mutations.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "sources/pipeline/source_selection_helpers.hpp"

namespace kerbonix::sources::bestbuy {

namespace bestbuy_apply_detail {

namespace sp = sources::pipeline;

// The SKU in decimal as the Best Buy result key; for the text of an integer
// that is the text itself.
std::string sku_candidate_key(std::int64_t sku) {
  const std::string text = std::to_string(sku);
  return sp::normalize_source_result_id(SourceId::bestbuy, text).value_or(text);
}

// The stored summary, read again under the lock: none for a NULL column or
// for a text that does not read as a summary.
Result<std::optional<BestBuySummary>> read_stored_summary(db::Pool& pool, const ListingId& listing_id) {
  const std::optional<std::string> text =
      TRY(sp::read_listing_source_column(pool, listing_id.str(), sp::SourceSummaryColumn::bestbuy_summary));
  if (!text) return std::optional<BestBuySummary>{};
  auto parsed = parse_bestbuy_summary_json(*text);
  if (!parsed) return std::optional<BestBuySummary>{};
  return std::optional<BestBuySummary>(std::move(*parsed));
}

// Of two or more selected products the one whose candidate scope was claimed
// last becomes the selected one; without claims the stored order stands, the
// newest last.
void promote_latest_claimed_product(SourceCoordinator& coordinator, const ListingId& listing_id,
                                    BestBuySummary& summary) {
  if (!summary.match_info) return;
  BestBuyMatch& match = *summary.match_info;
  if (match.selected_results.size() >= 2) {
    sp::sort_by_latest_claim(coordinator, listing_id, SourceId::bestbuy, match.selected_results,
                             [](const BestBuyProduct& product) { return bestbuy_sku_text(product); });
  }
  if (match.selected_results.empty()) {
    match.selected.reset();
    summary.fields.reset();
    return;
  }
  match.selected = match.selected_results.back();
  summary.fields = bestbuy_product_field_values(*match.selected);
}

// Nothing written: what is stored, answered under the operation's claim.
Result<sp::SourceMutationResponse> stale_reply(db::Pool& pool, const ListingId& listing_id,
                                               const SourceCandidateOperation& operation) {
  BestBuySourceState stored =
      TRY(load_bestbuy_source_state(pool, listing_id.str(), sp::SourceFinalizeStatus::stale));
  return sp::build_mutation_response(operation.authority, bestbuy_state_revisions(stored), stored.projection_revision,
                                     sp::SourceFinalizeStatus::stale, std::move(stored.response.projection));
}

template <typename T>
std::optional<std::string> text_or_none(Result<T> encoded) {
  if (!encoded) return std::nullopt;
  return std::optional<std::string>(std::move(*encoded));
}

}  // namespace bestbuy_apply_detail

Result<pipeline::SourceMutationResponse> bestbuy_apply_match(
    const AppState& state, platform::AppHandle& app, const ListingId& listing_id, std::int64_t sku,
    std::optional<pipeline::SourceSelectionUseOrigin> use_origin) {
  using namespace bestbuy_apply_detail;
  db::Pool& pool = *state.db;
  const sp::SourceSelectionUseOrigin origin = use_origin.value_or(sp::SourceSelectionUseOrigin::observed);
  const std::string key = sku_candidate_key(sku);

  // The claim comes first: a lookup, search or clear of the source that starts
  // while the product is fetched makes this apply stale. A lookup or search
  // moves the pair's material on, which the candidate claim alone does not
  // see: its sequence is read before the claim, so one begun at the same
  // time counts as later.
  const SourceClaimCounterPtr material = source_coordinator::material_operation_counter_for(
      *state.source_coordinator, listing_id, SourceId::bestbuy, SourceMaterialLane::results());
  const std::uint64_t material_seen = material->generation.load();
  const std::vector<SourceResultPartition> scopes{SourceResultPartition::candidate(key)};
  const std::vector<SourceCandidateOperation> operations =
      source_coordinator::begin_source_candidate_operations(*state.source_coordinator, listing_id, SourceId::bestbuy,
                                                            scopes);
  const SourceCandidateOperation& operation = operations.front();

  // The fetch, holding no lock.
  const services::CloudIntegrationsAccess access = TRY(services::require_cloud_integrations_access(pool));
  const Json answer =
      TRY(send_bestbuy_sku_request(pool, services::shared_http_client(), access.base_url, access.token, sku));
  std::optional<BestBuyProduct> product = parse_bestbuy_api_product(answer);
  if (!product) return fail(ErrorKind::not_found, std::string(kBestBuyMatchNotFound));

  // Lock order: the listing's write lock, then the operation's commit
  // boundary; both are held until this returns.
  const auto write_lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
  std::unique_lock listing_guard(*write_lock);
  const std::vector<std::vector<SourceResultPartition>> no_further_keys;
  SourceCandidateOperationsLock boundary =
      TRY(source_coordinator::lock_source_candidate_operations(operations, no_further_keys));
  if (boundary.current_positions.empty() || material->generation.load() != material_seen)
    return stale_reply(pool, listing_id, operation);

  const std::optional<BestBuySummary> previous = TRY(read_stored_summary(pool, listing_id));
  BestBuySummary summary = TRY(build_bestbuy_manual_summary(previous, std::vector<BestBuyProduct>{*product}));
  promote_latest_claimed_product(*state.source_coordinator, listing_id, summary);

  const std::string updated_at = now_rfc3339();
  const std::optional<std::string> match_text = text_or_none(encode_bestbuy_match_json(summary.match_info));
  const std::optional<std::string> summary_text = encode_bestbuy_summary_json(summary);
  const std::optional<std::string> raw_text = common::canonical_json_string(answer);
  const std::vector<sp::SourceMatchOverrideMutation> restores =
      bestbuy_override_restores(std::vector<BestBuyProduct>{*product});

  sp::MaterialCommit commit;
  commit.listing_id = listing_id;
  commit.source = SourceId::bestbuy;
  commit.listing_write_lock = sp::ListingWriteLockHold::held_by_caller;
  commit.snapshot = build_bestbuy_source_snapshot(summary, updated_at, origin);
  commit.options =
      sp::new_finalized_source_operation("finalized", origin == sp::SourceSelectionUseOrigin::observed);
  if (origin == sp::SourceSelectionUseOrigin::manual) commit.options.seller_picks = {bestbuy_sku_text(*product)};
  // A listing deleted while the product was fetched gets no source result;
  // the stale answer then reports it gone.
  commit.currency = sp::listing_row_still_there(listing_id);
  commit.pre_finalize = [&](db::Connection& conn, sp::SourceResultSnapshot&) -> db::DbResult<void> {
    return write_bestbuy_source_json(conn, listing_id.str(), restores, raw_text, match_text, summary_text,
                                     updated_at);
  };

  auto committed = sp::commit_source_material_operation(state, app, commit);
  if (!committed) return fail(sp::to_error(std::move(committed.error())));
  // The held boundary cannot be overtaken, so only a vanished listing lands
  // here: loading its state answers "Listing not found. Refresh the list.".
  if (committed->superseded) return stale_reply(pool, listing_id, operation);

  return sp::build_mutation_response(operation.authority, committed->revisions,
                                     committed->revisions.projection_revision, sp::SourceFinalizeStatus::applied,
                                     records::encode(summary));
}

}  // namespace kerbonix::sources::bestbuy
