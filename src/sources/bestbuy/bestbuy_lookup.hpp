#pragma once
// Looking a listing up in the Best Buy catalogue by one identifying value: a
// UPC, else a model number, else free keywords. The first page of at most 10
// products is asked for (through the answer cache), how well it matches is
// noted (UPC, model number, plain candidates or nothing; nothing is selected
// by it), and up to 5 products are kept as candidates. The summary is written
// into the listing's Best Buy columns, keeping a product the user chose
// earlier, and committed as the listing's Best Buy source material in the
// same transaction. The answer is the summary as stored afterwards.
//
// The lookup runs as one source material operation of (listing, bestbuy),
// begun before anything else; the request runs without any lock. Locks,
// outermost first: the listing write lock (held until the answer has been
// read), the operation's commit lock, the transaction. A later search or
// lookup of the listing supersedes this one: then nothing is written and the
// answer is "stale" with the stored summary. A listing id with no row is
// refused inside the transaction ("Listing not found. Refresh the list.") and nothing is
// stored. "source-results:changed" follows the commit; "listings:changed" is
// not sent.
//
// Blocking: run it on a worker, never the event loop.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "services/app_state.hpp"
#include "sources/bestbuy/bestbuy_records.hpp"
#include "sources/pipeline/source_responses.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::sources::bestbuy {

inline constexpr std::string_view kBestBuyLookupValueRequiredMessage = "UPC, model number, or query is required.";

// The page a lookup asks for: the first, of at most this many products.
inline constexpr std::int64_t kBestBuyLookupPage = 1;
inline constexpr std::int64_t kBestBuyLookupPageSize = 10;
// How many products of the answer the summary keeps as candidates.
inline constexpr std::size_t kBestBuyLookupCandidateLimit = 5;

// The arguments of a lookup as the front end sends them.
struct BestBuyLookupRequest {
  ListingId listing_id;
  std::optional<std::string> upc;
  std::optional<std::string> model_number;
  std::optional<std::string> query;
};

// What a lookup searches with, each absent when its argument is absent or
// nothing is left of it: the ASCII digits of the UPC in order; the model
// number trimmed; the keywords reduced to ASCII letters and digits, words
// joined by single spaces.
struct BestBuyLookupInputs {
  std::optional<std::string> upc;
  std::optional<std::string> model_number;
  std::optional<std::string> keywords;

  friend bool operator==(const BestBuyLookupInputs&, const BestBuyLookupInputs&) = default;
};

BestBuyLookupInputs normalize_bestbuy_lookup_inputs(const BestBuyLookupRequest& request);

// The products filter of the first input present: "upc=<digits>",
// "modelNumber=<percent-encoded model number>" or the keyword filter; none
// without any input.
std::optional<std::string> bestbuy_lookup_filter(const BestBuyLookupInputs& inputs);

// The summary of an answer's products: status and match kind from
// pick_bestbuy_match, nothing selected, the first 5 products as candidates,
// the inputs as the query record.
BestBuySummary build_bestbuy_lookup_summary(const std::vector<BestBuyProduct>& products,
                                            const BestBuyLookupInputs& inputs);

// The whole lookup: "applied" with the stored summary and projection revision
// after a commit, "stale" with what is stored when superseded.
Result<pipeline::SourceProjectionResponse> lookup_bestbuy_for_listing(const AppState& state,
                                                                      platform::AppHandle& app,
                                                                      const BestBuyLookupRequest& request);

// {"status", "projection_revision", "projection"}.
Json serialize_bestbuy_lookup_projection_response(const pipeline::SourceProjectionResponse& response);

}  // namespace kerbonix::sources::bestbuy
