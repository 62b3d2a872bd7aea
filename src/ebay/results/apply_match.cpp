/*
 * Takes chosen eBay items into a listing's stored results as its match. The apply claims a
 * candidate scope per item, gathers the details from the caller, the stored results or eBay
 * without a lock, then takes the listing's write lock and the claims' boundary, reads the row
 * again and commits. The second read matters because the row may have changed during the requests.
 * Items overtaken by then are left out of the write but still get a receipt, and when none is
 * left, the stored results are the answer. Receipts, scopes, keys and entries share one index, the
 * position of the requested id.
 */
#include "ebay/results/apply_match.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "ebay/api/account_marketplace.hpp"
#include "ebay/api/browse_client.hpp"
#include "ebay/api/marketplace_codes.hpp"
#include "ebay/api/proxy_context.hpp"
#include "ebay/api/request_fanout.hpp"
#include "ebay/results/match_helpers.hpp"
#include "ebay/results/results_snapshot.hpp"
#include "ebay/results/results_store.hpp"
#include "records/text_helpers.hpp"
#include "services/app_state.hpp"
#include "services/http_client.hpp"
#include "services/settings_access.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/finalize_options.hpp"
#include "sources/pipeline/source_match_mutations.hpp"
#include "sources/pipeline/source_match_overrides.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "sources/pipeline/source_selection_helpers.hpp"
#include "services/not_found.hpp"

namespace kerbonix::ebay::results {

namespace apply_match_detail {

using sources::pipeline::SourceFinalizeStatus;
using sources::pipeline::SourceSelectionUseOrigin;


// What the apply reads of the listing row.
struct ListingForApply {
  std::optional<api::EbayResultsPayload> payload;  // none when NULL or unreadable
  bool published = false;
  std::optional<std::string> marketplace_id;  // trimmed, upper-cased, none when blank
};

// An apply calls this twice: before the fetch, for the stored details and the marketplace, and
// again under the write lock, for the state the new match is built on.
Result<ListingForApply> read_listing(db::Pool& pool, const ListingId& listing_id) {
  const auto row = TRY(db::pool_query_one(pool, "SELECT * FROM listings WHERE id = ?1", listing_id.str()));
  if (!row) return fail(ErrorKind::not_found, std::string(services::kListingNotFound));
  ListingForApply listing;
  listing.payload = api::parse_optional_ebay_results_payload(row->opt_text("ebay_results_json"));
  // A blank item id counts as not published.
  listing.published = records::trim_optional_text(row->opt_text("ebay_item_id")).has_value();
  listing.marketplace_id = records::upper_trimmed_optional_string(row->opt_text("ebay_marketplace_id"));
  return listing;
}

// The stored results' own marketplace, then the lookup setting, then for a
// published listing its own marketplace before the default, then the default,
// then the listing's marketplace, then the fallback.
Result<std::string> resolve_marketplace(db::Pool& pool, const ListingForApply& listing,
                                        const api::EbayResultsPayload& payload) {
  // Both settings are read before any choice is made, so a failed read ends the apply even when
  // the stored results already name a marketplace.
  const auto default_marketplace =
      records::trim_optional_text(TRY(services::read_setting_value(pool, api::kDefaultMarketplaceIdKey)));
  const auto lookup_marketplace =
      records::trim_optional_text(TRY(services::read_setting_value(pool, api::kLookupMarketplaceIdKey)));
  if (auto stored = records::trim_optional_text(payload.marketplace_id)) return std::move(*stored);
  if (lookup_marketplace) return *lookup_marketplace;
  // With no stored marketplace and no lookup setting, a default of EBAY_US and a listing on
  // EBAY_DE, a published listing gives EBAY_DE and an unpublished one EBAY_US.
  if (listing.published && listing.marketplace_id) return *listing.marketplace_id;
  if (default_marketplace) return *default_marketplace;
  return api::marketplace_id_or_default(listing.marketplace_id);
}

// Fills `hydrated` from the known details, then the stored details, for each
// key not yet there.
void hydrate_from_records(HydratedEbayItems& hydrated, std::span<const std::string> item_ids,
                          std::span<const std::string> keys,
                          const std::optional<std::vector<api::EbayBrowseItemDetails>>& known_details,
                          const std::optional<std::vector<api::EbayBrowseItemDetails>>& stored_details) {
  // `item_ids` and `keys` run in parallel: keys[i] belongs to item_ids[i], so `keys` must be at
  // least as long.
  for (std::size_t i = 0; i < item_ids.size(); ++i) {
    // A key that occurs twice is filled by its first id and skipped after that.
    if (hydrated.contains(keys[i])) continue;
    const api::EbayBrowseItemDetails* found = nullptr;
    if (known_details) found = api::find_matching_browse_item(*known_details, item_ids[i]);
    if (!found && stored_details) found = api::find_matching_browse_item(*stored_details, item_ids[i]);
    if (found) hydrated.emplace(keys[i], *found);
  }
}

// Fetches the missing items four at a time, each batch done before the next
// starts; the first failure in request order ends the work.
Result<void> fetch_missing_items(const AppState& state, HydratedEbayItems& hydrated,
                                 const std::vector<std::pair<std::string, std::string>>& pairs,
                                 const std::string& marketplace_id) {
  // Returns before the proxy context is loaded, so an apply whose details are all known cannot
  // fail on it.
  if (pairs.empty()) return {};
  const services::HttpClientHandle client = services::shared_http_client();
  api::BrowseConnection connection{state.db.get(), client.get(), TRY(api::load_ebay_proxy_context(*state.db)),
                                   marketplace_id};
  // The last batch may be smaller: six missing items in chunks of four run as positions 0 to 3,
  // then 4 and 5.
  for (std::size_t start = 0; start < pairs.size(); start += api::kRequestFanoutChunk) {
    const std::size_t count = std::min(api::kRequestFanoutChunk, pairs.size() - start);
    auto answers = api::run_chunked_request_fanout<api::EbayBrowseItemDetails>(
        count, [&](std::size_t i) { return api::fetch_ebay_browse_item(connection, pairs[start + i].second); });
    for (std::size_t i = 0; i < answers.size(); ++i) {
      // The whole batch has already been answered here. Details gathered so far go no further,
      // since the caller gives up on the error before it writes anything.
      if (!answers[i]) return fail(std::move(answers[i].error()));
      hydrated.insert_or_assign(pairs[start + i].first, std::move(*answers[i]));
    }
  }
  return {};
}

// The match's items, each applied item moved to the end, then ordered by when
// each item's candidate scope was last claimed (never claimed first); the
// primary is the last.
std::vector<api::EbayBrowseItemDetails> ordered_selected_items(
    SourceCoordinator& coordinator, const ListingId& listing_id,
    const std::optional<api::EbayResultMatchInfo>& stored_match,
    const std::vector<std::pair<std::string, api::EbayBrowseItemDetails>>& applied) {
  // Starts from the match already stored, so applying an item adds to the earlier selections
  // instead of replacing them.
  std::vector<api::EbayBrowseItemDetails> items = selected_ebay_result_items(stored_match);
  for (const auto& [key, details] : applied) {
    // Removing the item before appending it keeps one entry per applied id, with the new details
    // in place of the old.
    std::erase_if(items, [&](const api::EbayBrowseItemDetails& item) { return item.item_id == details.item_id; });
    items.push_back(details);
  }
  std::vector<std::pair<std::uint64_t, std::size_t>> order;
  order.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    // An id that cannot be normalised keeps ticket 0 and so sorts with the never claimed items,
    // ahead of the claimed ones.
    std::uint64_t ticket = 0;
    if (auto key = sources::pipeline::normalize_source_result_id(SourceId::ebay, items[i].item_id))
      ticket = source_coordinator::authority_claim_ticket(coordinator, listing_id, SourceId::ebay,
                                                          SourceResultPartition::candidate(std::move(*key)));
    order.emplace_back(ticket, i);
  }
  // Ticket, then position: a total order that keeps equal tickets in list order.
  std::sort(order.begin(), order.end());
  // Items A, B and C with tickets 7, 0 and 3 come out as B, C, A, which makes A the primary. Each
  // index occurs once in `order`, so every item can be moved out.
  std::vector<api::EbayBrowseItemDetails> sorted;
  sorted.reserve(items.size());
  for (const auto& [ticket, index] : order) sorted.push_back(std::move(items[index]));
  return sorted;
}

// Each applied record replaces the stored one of the same item id in place,
// or goes in front.
void merge_applied_details(api::EbayResultsPayload& payload,
                           const std::vector<std::pair<std::string, api::EbayBrowseItemDetails>>& applied) {
  // New records go in front one by one, so the last one applied ends up first: A then B applied to
  // a list holding C gives B, A, C.
  for (const auto& [key, details] : applied) {
    if (!payload.details) {
      payload.details = std::vector<api::EbayBrowseItemDetails>{details};
      continue;
    }
    auto& list = *payload.details;
    auto same = std::find_if(list.begin(), list.end(),
                             [&](const api::EbayBrowseItemDetails& item) { return item.item_id == details.item_id; });
    if (same != list.end()) {
      *same = details;
    } else {
      list.insert(list.begin(), details);
    }
  }
}

// The values are filled in by position, so their order has to follow the fields of the result
// type.
sources::pipeline::SourceResultRevisions revisions_of(const EbayResultsSourceState& stored) {
  return {stored.material_revision, stored.projection_revision, stored.authority_revision,
          stored.based_on_material_revision};
}

// Every candidate answered "stale" with what is stored: the call was overtaken
// and wrote nothing.
Result<EbayResultSelectionsOutcome> stale_selections_outcome(db::Pool& pool, const ListingId& listing_id,
                                                            const std::vector<SourceCandidateOperation>& operations) {
  // Reads the row anew, so the revisions and the payload in the answer come from the same stored
  // state and not from what the apply had prepared.
  EbayResultsSourceState stored =
      TRY(load_ebay_results_source_state(pool, listing_id.str(), SourceFinalizeStatus::stale));
  const auto revisions = revisions_of(stored);
  EbayResultSelectionsOutcome outcome;
  outcome.receipts = sources::pipeline::build_lot_entry_responses({.entries = operations,
                                                                   .status = SourceFinalizeStatus::stale,
                                                                   .revisions = revisions});
  outcome.payload = std::move(stored.payload);
  return outcome;
}

}  // namespace apply_match_detail

Result<EbayResultSelectionsOutcome> apply_ebay_result_selections(
    const AppState& state, platform::AppHandle& app, const ListingId& listing_id,
    const std::vector<std::string>& item_ids, const std::optional<std::vector<api::EbayBrowseItemDetails>>& known_details,
    std::optional<sources::pipeline::SourceSelectionUseOrigin> use_origin) {
  using namespace apply_match_detail;
  db::Pool& pool = *state.db;
  SourceCoordinator& coordinator = *state.source_coordinator;

  std::vector<std::string> requested;
  for (const auto& id : item_ids) {
    const std::string_view trimmed = trim_unicode_whitespace(id);
    if (!trimmed.empty()) requested.emplace_back(trimmed);
  }
  // This check and the next one come before the claims, so a call with unusable ids leaves no
  // claim behind.
  if (requested.empty()) return fail(ErrorKind::invalid_input, std::string(kMissingEbayItemIdsMessage));
  const std::vector<std::string> keys = TRY(normalize_ebay_item_ids(requested));

  std::vector<SourceResultPartition> scopes;
  scopes.reserve(keys.size());
  // One scope per key in request order, which lets a position reported by the boundary index
  // `entries` and `operations` alike.
  for (const auto& key : keys) scopes.push_back(SourceResultPartition::candidate(key));
  // Registers the claims under the coordinator's locks, which it releases again.
  const std::vector<SourceCandidateOperation> operations =
      source_coordinator::begin_source_candidate_operations(coordinator, listing_id, SourceId::ebay, scopes);

  const ListingForApply listing = TRY(read_listing(pool, listing_id));
  // This copy serves only to pick the marketplace and to find known details. The payload that is
  // written is built from the later read.
  const api::EbayResultsPayload first_payload = ebay_results_payload_or_empty(listing.payload);
  const std::string marketplace_id = TRY(resolve_marketplace(pool, listing, first_payload));

  HydratedEbayItems hydrated;
  hydrate_from_records(hydrated, requested, keys, known_details, first_payload.details);
  std::set<std::string> taken;
  // Only the ids still without details after the two local sources are paired for a request; with
  // none left, eBay is not called.
  const auto missing = collect_browse_item_fetch_pairs(requested, keys, hydrated, taken);
  TRY_VOID(fetch_missing_items(state, hydrated, missing, marketplace_id));
  // Brings the details back into request order, whatever source they came from, so that they can
  // be looked up by position below.
  const auto entries = TRY(collect_hydrated_ebay_items(requested, keys, hydrated));

  // Lock order: the listing's write lock, then the candidates' commit boundary;
  // the commit's transaction runs inside both.
  const auto write_lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
  // Held until the function returns, through the second read, the commit and the stale answers.
  // The guard is declared after `write_lock` and so is released before the handle it refers to.
  std::unique_lock listing_guard(*write_lock);
  SourceCandidateOperationsLock boundary =
      TRY(source_coordinator::lock_source_candidate_operations(operations, {}));

  if (boundary.current_positions.empty()) return stale_selections_outcome(pool, listing_id, operations);

  // With three ids requested and the second overtaken, the current positions are 0 and 2: two
  // items are written, while the receipts still cover all three.
  std::vector<std::pair<std::string, api::EbayBrowseItemDetails>> applied;
  for (const std::size_t position : boundary.current_positions) applied.push_back(entries[position]);

  const ListingForApply fresh = TRY(read_listing(pool, listing_id));
  api::EbayResultsPayload payload = ebay_results_payload_or_empty(fresh.payload);
  // The order comes from the claim tickets, so this call's own claims count too and the items
  // applied here take their place by them.
  payload.match_info = build_selected_match_info(
      ordered_selected_items(coordinator, listing_id, payload.match_info, applied));
  // The marketplace resolved before the fetch is kept, because that is the one the missing items
  // were requested with, even if the row or a setting has changed since.
  payload.marketplace_id = marketplace_id;
  merge_applied_details(payload, applied);
  payload.updated_at = now_rfc3339();

  // An absent origin compares unequal to manual and is therefore handled as the automation's.
  const bool manual = use_origin == SourceSelectionUseOrigin::manual;
  EbayResultsCommitRequest request;
  request.options = sources::pipeline::new_finalized_source_operation("finalized", !manual);
  if (manual) {
    // Only the items applied now are named as the seller's picks, not the selections that were
    // already in the match.
    for (const auto& [key, details] : applied) request.options.seller_picks.push_back(key);
  }
  // Built after the match, the details and the time are set, since the snapshot is made from the
  // finished payload.
  request.snapshot =
      build_ebay_results_snapshot(payload, manual ? SourceSelectionUseOrigin::manual : SourceSelectionUseOrigin::observed);
  request.listing_id = listing_id.str();
  for (const auto& [key, details] : applied)
    request.override_changes.emplace_back(sources::pipeline::SourceMatchOverrideUse{details.item_id});
  // Copied, not moved: `payload` is still the answer below if the commit hands none back.
  request.payload = payload;
  request.preserve_match = false;

  EbayResultsCommitOutcome committed = commit_ebay_results_json(state, app, std::move(request));
  // The commit has three outcomes: an error is passed on, a commit gives a pointer into
  // `committed`, and anything else is answered as stale.
  if (auto* failure = std::get_if<Error>(&committed)) return fail(std::move(*failure));
  auto* written = std::get_if<EbayResultsCommitted>(&committed);
  if (!written) {
    // Without tokens the held boundary cannot be overtaken; answer what is stored.
    return stale_selections_outcome(pool, listing_id, operations);
  }
  EbayResultSelectionsOutcome outcome;
  sources::pipeline::LotApplyInputs receipts;
  // All operations go in, and `written_lots` names the positions that were written; that is how an
  // overtaken item gets a different receipt in the same list.
  receipts.entries = operations;
  for (const std::size_t position : boundary.current_positions) {
    receipts.written_lots.insert(static_cast<std::int64_t>(position));
  }
  receipts.status = SourceFinalizeStatus::applied;
  receipts.revisions = written->revisions;
  outcome.receipts = sources::pipeline::build_lot_entry_responses(receipts);
  // What the commit reports as stored takes precedence over the payload prepared here.
  outcome.payload = written->payload ? std::move(*written->payload) : std::move(payload);
  return outcome;
}

// Only the first receipt is used, so this suits a call with a single item; receipts of further
// items are dropped.
Result<sources::pipeline::SourceMutationResponse> ebay_apply_match_response(EbayResultSelectionsOutcome outcome) {
  if (outcome.receipts.empty()) return fail(std::string(kNoCandidateReceiptMessage));
  sources::pipeline::SourceMutationResponse response = std::move(outcome.receipts.front());
  // The receipts carry no projection of their own, so the payload is attached here.
  response.projection = api::ebay_results_payload_to_json_value(outcome.payload);
  return response;
}

}  // namespace kerbonix::ebay::results
