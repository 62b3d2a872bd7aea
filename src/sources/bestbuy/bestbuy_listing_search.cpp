#include "sources/bestbuy/bestbuy_listing_search.hpp"

#include <utility>

#include "core/clock.hpp"
#include "records/encode.hpp"
#include "services/http_client.hpp"
#include "sources/bestbuy/bestbuy_listing_store.hpp"
#include "sources/bestbuy/bestbuy_products.hpp"
#include "sources/bestbuy/bestbuy_projection.hpp"
#include "sources/pipeline/finalize_options.hpp"
#include "sources/pipeline/material_commit.hpp"
#include "sources/pipeline/source_responses.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "services/not_found.hpp"

namespace kerbonix::sources::bestbuy {

namespace bestbuy_listing_search_detail {

namespace sp = sources::pipeline;

inline constexpr std::size_t kMinimumQueryBytes = 2;

}  // namespace bestbuy_listing_search_detail

BestBuySummary build_bestbuy_search_summary(const std::vector<BestBuyProduct>& products,
                                            std::string_view cleaned_query) {
  const bool found = !products.empty();
  BestBuyMatch match;
  match.match_type = "search";
  if (found) match.reason = "Search results found";
  match.candidates = products;
  match.query.query = std::string(cleaned_query);

  BestBuySummary summary;
  summary.status = found ? "success" : "no_match";
  summary.match_info = std::move(match);
  return summary;
}

Result<BestBuySearchMaterialOutcome> finalize_bestbuy_search_material(const AppState& state, platform::AppHandle& app,
                                                                      const ListingId& listing_id,
                                                                      BestBuySearchResponse response,
                                                                      std::string_view cleaned_query,
                                                                      const SourceMaterialToken& token, bool append) {
  namespace sp = sources::pipeline;
  const BestBuySummary summary = build_bestbuy_search_summary(response.products, cleaned_query);

  sp::MaterialCommit commit;
  commit.listing_id = listing_id;
  commit.source = SourceId::bestbuy;
  commit.lane = SourceMaterialLane::results();
  commit.token = &token;
  commit.snapshot = build_bestbuy_source_snapshot(summary, now_rfc3339(), sp::SourceSelectionUseOrigin::observed);
  commit.options = sp::new_source_finalize_options();
  // A further page of the same query grows the stored candidates.
  commit.options.rekey_selections = append;
  commit.currency = sp::require_listing_row(listing_id);

  auto committed = sp::commit_source_material_operation(state, app, commit);
  if (!committed) return fail(sp::to_error(std::move(committed.error())));
  if (!committed->superseded) {
    return BestBuySearchMaterialOutcome{std::move(response), committed->revisions.projection_revision,
                                        sp::SourceFinalizeStatus::applied};
  }
  // A later search or lookup owns the listing's material: this page is
  // answered as it was found, beside the stored revision.
  auto stored = TRY(sp::load_source_result_state(*state.db, listing_id.str(), SourceId::bestbuy));
  const std::int64_t revision = stored ? stored->projection_revision : 0;
  return BestBuySearchMaterialOutcome{std::move(response), revision, sp::SourceFinalizeStatus::stale};
}

Result<BestBuySearchMaterialOutcome> search_bestbuy_for_listing(const AppState& state, platform::AppHandle& app,
                                                               const BestBuySearchForListingRequest& request) {
  const std::string cleaned = alphanumeric_or_space(request.query);
  if (cleaned.size() < bestbuy_listing_search_detail::kMinimumQueryBytes) {
    return fail(ErrorKind::invalid_input, std::string(kMissingBestBuySearchQueryMessage));
  }

  // Begun before the request, so a search or lookup started later wins.
  const SourceMaterialToken token = source_coordinator::begin_source_material_operation(
      *state.source_coordinator, request.listing_id, SourceId::bestbuy, SourceMaterialLane::results());

  BestBuySearchResponse page = TRY(search_bestbuy_catalogue(*state.db, services::shared_http_client(), cleaned,
                                                            request.page, request.page_size, false));
  return finalize_bestbuy_search_material(state, app, request.listing_id, std::move(page), cleaned, token,
                                          request.append);
}

Json serialize_bestbuy_search_projection_response(const BestBuySearchMaterialOutcome& outcome) {
  sources::pipeline::SourceProjectionResponse response;
  response.status = outcome.status;
  response.projection_revision = outcome.projection_revision;
  Json reply = sources::pipeline::source_projection_response_to_json(response);
  // The page keeps the record's own member order.
  reply["projection"] = records::encode(outcome.response);
  return reply;
}

}  // namespace kerbonix::sources::bestbuy
