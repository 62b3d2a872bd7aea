/*
 * Turns a listing into stored eBay results: it starts an operation in the results lane, reads the
 * listing and settings, builds queries, searches, prices the items and commits one payload. When
 * nothing is found the search can widen, first from a category to all of eBay, then from barcodes
 * to a text query. Failed queries become notes as long as one succeeds; when none does, the fetch
 * fails and commits nothing. The write lock is taken after the searches, so slow network calls do
 * not hold up other writers of the listing.
 */
#include "ebay/results/results_fetch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <variant>

#include "common/setting_words.hpp"
#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "db/write_retry.hpp"
#include "ebay/api/account_marketplace.hpp"
#include "ebay/api/ebay_results_queries.hpp"
#include "ebay/api/ebay_results_stats.hpp"
#include "ebay/api/marketplace_codes.hpp"
#include "ebay/api/proxy_context.hpp"
#include "ebay/api/request_fanout.hpp"
#include "ebay/results/results_snapshot.hpp"
#include "ebay/results/results_store.hpp"
#include "listings/listing_reads.hpp"
#include "records/encode.hpp"
#include "records/text_helpers.hpp"
#include "services/app_state.hpp"
#include "services/http_client.hpp"
#include "services/settings_access.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/finalize_options.hpp"
#include "services/not_found.hpp"

namespace kerbonix::ebay::results {

namespace results_fetch_detail {

// Counts are stored signed; a value above the signed maximum is capped to it, where a plain cast
// would give a negative number.
std::int64_t stored_count(std::uint64_t value) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
}

// An empty currency text counts as one of the currencies.
bool has_several_currencies(const std::vector<api::EbayResultItem>& items) {
  // The first item is read inside the loop, so an empty list gives false without touching it.
  for (const api::EbayResultItem& item : items) {
    if (item.currency != items.front().currency) return true;
  }
  return false;
}

// True for an empty list as well, which is why run_item_details_fallback tests for queries first.
bool only_barcode_queries(const std::vector<api::EbayResultQuery>& queries) {
  return std::ranges::all_of(queries, [](const api::EbayResultQuery& query) {
    return query.gtin.has_value() && !query.query.has_value();
  });
}

// A number in the request wins over the setting and is held between 1 and the maximum, so a
// requested 0 becomes 1 page, not the default.
std::uint64_t resolve_page_count(std::optional<std::uint64_t> given, const std::optional<std::string>& setting) {
  if (!given) {
    return common::parse_clamped_count_setting(setting, kDefaultEbayResultPageCount, 1, kMaxEbayResultPageCount);
  }
  return std::clamp<std::uint64_t>(*given, 1, kMaxEbayResultPageCount);
}

std::uint64_t resolve_page_size(std::optional<std::uint64_t> given) {
  return std::clamp<std::uint64_t>(given.value_or(kDefaultEbayResultPageSize), 1, kMaxEbayResultPageSize);
}

// The listing's name of the category is meant only when the request names the
// listing's own category.
api::EbayResultsSearchCategory request_search_category(const std::optional<std::string>& request_category,
                                                       const listings::Listing& listing) {
  api::EbayResultsSearchCategory category;
  category.category_id = request_category;
  // The caller has already trimmed the request's id, so the listing's is trimmed to match. Testing
  // the request first keeps two absent categories from comparing equal.
  if (request_category && request_category == records::trim_optional_text(listing.category_id)) {
    category.category_name = records::trim_optional_text(listing.category_name);
  }
  return category;
}

sources::pipeline::SourceProjectionResponse projection_response(sources::pipeline::SourceFinalizeStatus status,
                                                                std::int64_t projection_revision,
                                                                const api::EbayResultsPayload& payload) {
  return {status, projection_revision, records::encode(payload)};
}

}  // namespace results_fetch_detail

// Sends each query and folds the answers by index, so items and notes follow the order of the
// queries and the outcome does not depend on which answer came first.
EbayResultSearchOutcome collect_browse_search_outcomes(const EbayResultSearchSetup& setup,
                                                       const std::vector<api::EbayResultQuery>& queries) {
  auto answers = api::run_chunked_request_fanout<api::EbayBrowseSearchOutcome>(queries.size(), [&](std::size_t i) {
    return api::search_ebay_browse(setup.connection, queries[i], setup.page_count, setup.page_size);
  });

  EbayResultSearchOutcome outcome;
  outcome.queries = queries;
  std::unordered_set<std::string> taken;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const std::string& source = queries[i].source;
    auto& answer = answers[i];
    if (!answer) {
      const std::string& message = answer.error().message;
      // A failure becomes a note and the loop goes on. The first message is also kept apart for
      // get_ebay_results, which returns it when no query succeeded.
      outcome.notes.push_back(fmt::format("{} search failed: {}", source, message));
      if (!outcome.first_error) outcome.first_error = message;
      continue;
    }
    ++outcome.successful_queries;
    if (answer->items.empty()) outcome.notes.push_back(fmt::format("No results for {} search.", source));
    outcome.has_more = outcome.has_more || answer->has_more;
    outcome.pages_fetched = std::max(outcome.pages_fetched, answer->pages_fetched);
    // The largest total sets the paging: totals of 3, none and 7 give 7, and the total stays unset
    // when no answer has one.
    if (answer->total_pages && (!outcome.total_pages || *answer->total_pages > *outcome.total_pages)) {
      outcome.total_pages = answer->total_pages;
    }
    for (api::EbayResultItem& item : answer->items) {
      // An item found by several queries is kept once, at its first place, so earlier queries
      // outrank later ones. The id is copied into the set before the item is moved.
      if (taken.insert(item.item_id).second) outcome.items.push_back(std::move(item));
    }
  }
  return outcome;
}

// Searches once as asked and, when that finds nothing within a category, a second time over all of
// eBay. If the second search got an answer, its outcome replaces the first even when it is empty
// too; the notes of both are joined.
EbayResultSearchOutcome run_ebay_result_searches(const EbayResultSearchSetup& setup,
                                                 std::vector<api::EbayResultQuery> queries) {
  EbayResultSearchOutcome first = collect_browse_search_outcomes(setup, queries);
  if (!first.items.empty()) return first;
  const auto restricted = std::ranges::find_if(
      queries, [](const api::EbayResultQuery& query) { return query.category_id.has_value(); });
  // The first query with a category stands for the rest. Without a category the first search was
  // not restricted, so there is nothing to widen.
  if (restricted == queries.end() || is_unicode_blank(*restricted->category_id)) return first;

  std::vector<api::EbayResultQuery> everywhere;
  api::extend_cloned_ebay_result_queries(queries, everywhere);
  EbayResultSearchOutcome second = collect_browse_search_outcomes(setup, everywhere);
  // A repeat that could not search at all says nothing about all of eBay.
  if (second.successful_queries == 0) return first;

  std::vector<std::string> notes = std::move(first.notes);
  notes.emplace_back(kAllEbayFallbackNote);
  notes.insert(notes.end(), std::make_move_iterator(second.notes.begin()), std::make_move_iterator(second.notes.end()));
  second.notes = std::move(notes);
  second.fallback_to_all_ebay = true;
  return second;
}

void run_item_details_fallback(const EbayResultSearchSetup& setup, const std::optional<std::string>& fallback_query,
                               const std::optional<std::string>& request_category, EbayResultSearchOutcome& outcome) {
  using namespace results_fetch_detail;
  if (!fallback_query) return;
  std::string text = records::collapse_whitespace(*fallback_query);
  // The fallback needs barcode queries alone, at least one answered, and no item found. If a text
  // query was already among them the outcome stays as it is; if none was answered it also stays,
  // with its error left for the caller.
  if (text.empty() || outcome.queries.empty() || !only_barcode_queries(outcome.queries) ||
      outcome.successful_queries == 0 || !outcome.items.empty()) {
    return;
  }
  // This goes through the same search with its category step, so the one text query may be sent
  // twice: in the category, then over all of eBay.
  EbayResultSearchOutcome details = run_ebay_result_searches(
      setup, {api::EbayResultQuery{std::string(kItemDetailsQuerySource), std::move(text), std::nullopt,
                                   request_category}});
  if (details.successful_queries == 0) return;

  // Items, paging and error describe the text search from here on, while notes and queries are
  // appended, so the payload still shows that the barcodes were tried first.
  outcome.items = std::move(details.items);
  outcome.total_pages = details.total_pages;
  outcome.pages_fetched = details.pages_fetched;
  outcome.first_error = std::move(details.first_error);
  outcome.successful_queries = details.successful_queries;
  outcome.has_more = details.has_more;
  outcome.notes.emplace_back(kItemDetailsFallbackNote);
  outcome.notes.insert(outcome.notes.end(), std::make_move_iterator(details.notes.begin()),
                       std::make_move_iterator(details.notes.end()));
  outcome.queries.insert(outcome.queries.end(), std::make_move_iterator(details.queries.begin()),
                         std::make_move_iterator(details.queries.end()));
  outcome.fallback_to_all_ebay = details.fallback_to_all_ebay;
}

// A lookup setting that is not blank wins outright. Otherwise the listing's marketplace competes
// with the default setting: with listing EBAY_GB and default EBAY_US, a listing that has an item
// id gives EBAY_GB and one without gives EBAY_US. If the preferred one is missing the other is
// used, and with neither marketplace_id_or_default decides.
std::string choose_ebay_results_marketplace(const std::optional<std::string>& lookup_setting,
                                            const std::optional<std::string>& default_setting,
                                            const std::optional<std::string>& listing_marketplace,
                                            const std::optional<std::string>& listing_item_id) {
  if (auto lookup = records::trim_optional_text(lookup_setting)) return std::move(*lookup);
  std::optional<std::string> configured = records::trim_optional_text(default_setting);
  std::optional<std::string> listed = records::upper_trimmed_optional_string(listing_marketplace);
  // A listing already on eBay is compared with its own marketplace first.
  const bool on_ebay = records::trim_optional_text(listing_item_id).has_value();
  if (on_ebay) return api::marketplace_id_or_default(listed ? std::move(listed) : std::move(configured));
  return api::marketplace_id_or_default(configured ? std::move(configured) : std::move(listed));
}

// The order of steps matters: status, currency check and pricing read the items, which are then
// moved into the payload. The page counts of outcome stay readable after that.
api::EbayResultsPayload build_ebay_results_payload(EbayResultSearchOutcome outcome,
                                                   const EbayResultsPayloadContext& context) {
  using namespace results_fetch_detail;
  api::EbayResultsPayload payload;
  payload.status = outcome.items.empty() ? "empty" : "ok";
  payload.notes = std::move(outcome.notes);
  if (context.page_count > 1) payload.notes.push_back(fmt::format("eBay pages per query: {}", context.page_count));
  if (has_several_currencies(outcome.items)) payload.notes.emplace_back(kMultipleCurrenciesNote);
  payload.queries = std::move(outcome.queries);

  api::EbayResultPricing pricing = api::price_ebay_results(outcome.items, context.listing_currency);
  payload.items = std::move(outcome.items);
  payload.stats = std::move(pricing.stats);
  payload.strategies = std::move(pricing.strategies);
  payload.currency = std::move(pricing.currency);
  payload.marketplace_id = context.marketplace_id;

  // A fetch that counted no page is still shown as page 1. For has_more, 3 pages of 7 with more
  // reported gives true, 7 of 7 gives false, and reaching the maximum gives false even when more
  // is reported. Without a total, the reported flag decides below that maximum.
  const std::uint64_t current_page = std::max<std::uint64_t>(outcome.pages_fetched, 1);
  payload.current_page = stored_count(current_page);
  payload.page_size = stored_count(context.page_size);
  if (outcome.total_pages) payload.total_pages = stored_count(*outcome.total_pages);
  // Ten pages is as deep as a fetch goes, whatever eBay has left.
  payload.has_more = outcome.pages_fetched < kMaxEbayResultPageCount && outcome.has_more &&
                     (!outcome.total_pages || current_page < *outcome.total_pages);
  payload.search_category = context.search_category;
  payload.updated_at = context.updated_at;
  return payload;
}

// The payload for a listing that gives nothing to search for: empty, on page 1 of 0, with an
// explicit false for the fallback because no search ran.
api::EbayResultsPayload build_no_search_terms_payload(const EbayResultsPayloadContext& context) {
  using namespace results_fetch_detail;
  api::EbayResultsPayload payload = api::empty_ebay_results_payload(context.updated_at);
  payload.status = "empty";
  payload.notes = {std::string(kNoSearchTermsNote)};
  payload.marketplace_id = context.marketplace_id;
  payload.current_page = 1;
  payload.page_size = stored_count(context.page_size);
  payload.total_pages = 0;
  payload.search_category = context.search_category;
  payload.search_category->fallback_to_all_ebay = false;
  return payload;
}

// Network work sits between two stretches of database work. The token taken first goes to the
// commit at the end, which can then tell that a later operation has overtaken this fetch; the
// answer is then the stored payload, not the one built here.
Result<sources::pipeline::SourceProjectionResponse> get_ebay_results(platform::AppHandle& app,
                                                                     const AppState& state,
                                                                     const GetEbayResultsRequest& request) {
  using namespace results_fetch_detail;
  using sources::pipeline::SourceFinalizeStatus;
  const ListingId& listing_id = request.listing_id;
  db::Pool& pool = *state.db;

  // Begun before the listing is read, so a fetch that started later, or a
  // clear of the results, always wins over this one.
  const SourceMaterialToken token = source_coordinator::begin_source_material_operation(
      *state.source_coordinator, listing_id, SourceId::ebay, SourceMaterialLane::results());

  std::optional<listings::Listing> found = TRY(listings::read_listing(pool, listing_id.view()));
  if (!found) return fail(ErrorKind::not_found, std::string(services::kListingNotFound));
  const listings::Listing& listing = *found;

  // Trimmed once here, so that the payload's search_category and the queries work from the same
  // category text.
  const std::optional<std::string> request_category = records::trim_optional_text(request.category_id);
  EbayResultsPayloadContext context;
  context.search_category = request_search_category(request_category, listing);

  const auto page_count_setting = TRY(services::read_setting_value(pool, kEbayLookupPageCountKey));
  const auto default_marketplace = TRY(services::read_setting_value(pool, api::kDefaultMarketplaceIdKey));
  const auto lookup_marketplace = TRY(services::read_setting_value(pool, api::kLookupMarketplaceIdKey));
  context.page_count = resolve_page_count(request.page_count, page_count_setting);
  context.page_size = resolve_page_size(request.page_size);
  context.marketplace_id = choose_ebay_results_marketplace(lookup_marketplace, default_marketplace,
                                                           listing.terms.marketplace_id, listing.ebay_item_id);
  context.listing_currency = std::string(trim_unicode_whitespace(listing.offer.currency));

  std::vector<api::EbayResultQuery> queries = api::build_ebay_result_queries(api::EbayResultQueryInputs{
      request.query, listing.item_specifics_json, listing.discogs_summary_json,
      std::string(trim_unicode_whitespace(listing.title)), request_category});

  api::EbayResultsPayload payload;
  // Having nothing to search for is a result, not an error: the empty payload is committed like
  // one from a search, and no proxy context is loaded.
  if (queries.empty()) {
    context.updated_at = now_rfc3339();
    payload = build_no_search_terms_payload(context);
  } else {
    api::EbayProxyContext proxy = TRY(api::load_ebay_proxy_context(pool));
    const services::HttpClientHandle client = services::shared_http_client();
    // The setup holds a bare client pointer, so the handle above has to stay alive until the
    // searches are done.
    const EbayResultSearchSetup setup{
        api::BrowseConnection{&pool, client.get(), std::move(proxy), context.marketplace_id}, context.page_count,
        context.page_size};
    EbayResultSearchOutcome outcome = run_ebay_result_searches(setup, std::move(queries));
    run_item_details_fallback(setup, request.fallback_query, request_category, outcome);
    // Returns before the commit, so earlier results are not replaced. With at least one success
    // the failures reach the user as notes in the payload.
    if (outcome.successful_queries == 0 && outcome.first_error) {
      return fail(ErrorKind::remote, std::string(kEbaySearchFailedPrefix) + *outcome.first_error);
    }
    // Set after the item-details step, which may have replaced the flag, and before
    // build_ebay_results_payload copies the context.
    context.search_category.fallback_to_all_ebay = outcome.fallback_to_all_ebay;
    context.updated_at = now_rfc3339();
    payload = build_ebay_results_payload(std::move(outcome), context);
  }

  EbayResultsCommitRequest commit;
  commit.options = sources::pipeline::new_source_finalize_options();
  commit.snapshot = build_ebay_results_snapshot(payload, sources::pipeline::SourceSelectionUseOrigin::observed);
  commit.listing_id = listing_id.str();
  commit.material_token = &token;
  // A copy, because the answer below still needs the payload if the commit hands none back.
  commit.payload = payload;
  // The stored match is taken over inside the commit's transaction, so a match
  // the user applied while this fetch searched is the one kept.
  commit.preserve_match = request.preserve_match;

  // Held through the commit and, when another operation took over, the read
  // of what it stored; never during the searches.
  auto write_lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
  std::unique_lock listing_guard(*write_lock);
  EbayResultsCommitOutcome committed = commit_ebay_results_json(state, app, std::move(commit));
  if (auto* done = std::get_if<EbayResultsCommitted>(&committed)) {
    // With preserve_match the stored payload can differ from the one built here, so the commit's
    // version is answered when there is one.
    const api::EbayResultsPayload& written = done->payload ? *done->payload : payload;
    return projection_response(SourceFinalizeStatus::applied, done->revisions.projection_revision, written);
  }
  if (std::holds_alternative<EbayResultsSuperseded>(committed)) {
    EbayResultsSourceState stored = TRY(load_ebay_results_source_state(pool, listing_id.view(), SourceFinalizeStatus::stale));
    return projection_response(SourceFinalizeStatus::stale, stored.projection_revision, stored.payload);
  }
  return fail(std::get<Error>(std::move(committed)));
}

}  // namespace kerbonix::ebay::results
