#pragma once
// Fetching a listing's comparable eBay listings: the planned queries searched
// at once through the Browse client (joined in query order), the fallbacks
// from the listing category to all of eBay and from barcodes to the item's
// details, the payload with its statistics, and the commit that stores it as
// the listing's eBay results unless a newer fetch or a clear took over.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "ebay/api/browse_client.hpp"
#include "ebay/api/ebay_results_records.hpp"
#include "sources/pipeline/source_responses.hpp"

namespace kerbonix {
struct AppState;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::ebay::results {

inline constexpr std::string_view kEbayLookupPageCountKey = "ebay_lookup_page_count";

inline constexpr std::uint64_t kDefaultEbayResultPageCount = 1;
inline constexpr std::uint64_t kMaxEbayResultPageCount = 10;
inline constexpr std::uint64_t kDefaultEbayResultPageSize = 25;
inline constexpr std::uint64_t kMaxEbayResultPageSize = 50;

inline constexpr std::string_view kEbaySearchFailedPrefix = "eBay search failed: ";
inline constexpr std::string_view kAllEbayFallbackNote = "No results in the listing category; searched all of eBay.";
inline constexpr std::string_view kItemDetailsFallbackNote =
    "No results for the barcode; searched by the item's details.";
inline constexpr std::string_view kNoSearchTermsNote = "No search terms available for results.";
inline constexpr std::string_view kMultipleCurrenciesNote = "Multiple currencies found; stats favor listing currency.";
inline constexpr std::string_view kItemDetailsQuerySource = "item_details";

// The merged answers of one batch of searches.
struct EbayResultSearchOutcome {
  std::optional<std::uint64_t> total_pages;  // the largest any search reported
  std::vector<api::EbayResultItem> items;    // query order, each item id once
  std::vector<std::string> notes;
  std::optional<std::string> first_error;  // of the first query that failed
  std::uint64_t pages_fetched = 0;         // the largest any search reported
  std::uint64_t successful_queries = 0;
  bool has_more = false;
  std::vector<api::EbayResultQuery> queries;  // as they were run
  bool fallback_to_all_ebay = false;
};

// What every search of one fetch is sent with.
struct EbayResultSearchSetup {
  api::BrowseConnection connection;
  std::uint64_t page_count = kDefaultEbayResultPageCount;
  std::uint64_t page_size = kDefaultEbayResultPageSize;
};

// One search per query, all at once, joined in query order: a failure is the
// note "<source> search failed: <error>" (the first also `first_error`), a
// search without items the note "No results for <source> search.".
EbayResultSearchOutcome collect_browse_search_outcomes(const EbayResultSearchSetup& setup,
                                                       const std::vector<api::EbayResultQuery>& queries);

// The batch, repeated over all of eBay when it found nothing and its first
// query with a category names one; the repeat stands only when one of its
// searches answered. Never fails: failures are in the outcome.
EbayResultSearchOutcome run_ebay_result_searches(const EbayResultSearchSetup& setup,
                                                 std::vector<api::EbayResultQuery> queries);

// When barcode searches answered but found nothing, one more search by the
// item's details (`fallback_query`, white space collapsed), in the request
// category; it takes the outcome's place when it answered.
void run_item_details_fallback(const EbayResultSearchSetup& setup, const std::optional<std::string>& fallback_query,
                               const std::optional<std::string>& request_category, EbayResultSearchOutcome& outcome);

// The marketplace a fetch searches: the lookup setting; else, for a listing on
// eBay, the listing's marketplace (trimmed, upper-cased), then the default
// setting; else the default setting, then the listing's marketplace; else
// EBAY_US. The settings' values are taken trimmed, blank as none.
std::string choose_ebay_results_marketplace(const std::optional<std::string>& lookup_setting,
                                            const std::optional<std::string>& default_setting,
                                            const std::optional<std::string>& listing_marketplace,
                                            const std::optional<std::string>& listing_item_id);

// What the payload records about the fetch besides the searches' outcome.
struct EbayResultsPayloadContext {
  std::uint64_t page_count = kDefaultEbayResultPageCount;
  std::uint64_t page_size = kDefaultEbayResultPageSize;
  std::string marketplace_id;
  std::string listing_currency;  // trimmed, may be empty
  api::EbayResultsSearchCategory search_category;
  std::string updated_at;
};

// The stored results of a fetch: items, notes, statistics and paging. The
// match, its details and fields are the commit's to carry over.
api::EbayResultsPayload build_ebay_results_payload(EbayResultSearchOutcome outcome,
                                                   const EbayResultsPayloadContext& context);
// The payload of a listing that gives nothing to search for.
api::EbayResultsPayload build_no_search_terms_payload(const EbayResultsPayloadContext& context);

struct GetEbayResultsRequest {
  ListingId listing_id;
  std::optional<std::string> query;
  std::optional<std::uint64_t> page_count;  // the setting's when none
  std::optional<std::uint64_t> page_size;   // 25 when none
  bool preserve_match = false;
  std::optional<std::string> category_id;
  std::optional<std::string> fallback_query;
};

// Searches eBay for the listing and stores the results: "applied" with the
// payload as stored, or "stale" with what is stored when a newer operation on
// the listing's eBay results took over. "eBay search failed: <error>" when no
// search answered; nothing is stored then.
Result<sources::pipeline::SourceProjectionResponse> get_ebay_results(platform::AppHandle& app,
                                                                     const AppState& state,
                                                                     const GetEbayResultsRequest& request);

}  // namespace kerbonix::ebay::results
