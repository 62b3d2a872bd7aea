#include "sources/bestbuy/bestbuy_lookup.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "common/canonical_json.hpp"
#include "common/url_text.hpp"
#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "db/write_retry.hpp"
#include "records/encode.hpp"
#include "services/cloud_endpoints.hpp"
#include "services/http_client.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/bestbuy/bestbuy_listing_store.hpp"
#include "sources/bestbuy/bestbuy_products.hpp"
#include "sources/bestbuy/bestbuy_projection.hpp"
#include "sources/pipeline/finalize_options.hpp"
#include "sources/pipeline/material_commit.hpp"
#include "services/not_found.hpp"

namespace kerbonix::sources::bestbuy {

namespace bestbuy_lookup_detail {

namespace sp = sources::pipeline;

std::optional<std::string> present(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

std::string ascii_digits(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits;
}

// The "products" array of an answer; empty when it is missing or no array.
Json answer_products(const Json& answer) {
  if (answer.is_object()) {
    if (auto it = answer.find("products"); it != answer.end() && it->is_array()) return *it;
  }
  return Json::array();
}

}  // namespace bestbuy_lookup_detail

BestBuyLookupInputs normalize_bestbuy_lookup_inputs(const BestBuyLookupRequest& request) {
  using namespace bestbuy_lookup_detail;
  BestBuyLookupInputs inputs;
  if (request.upc) inputs.upc = present(ascii_digits(*request.upc));
  if (request.model_number) inputs.model_number = present(std::string(trim_unicode_whitespace(*request.model_number)));
  if (request.query) inputs.keywords = present(alphanumeric_or_space(*request.query));
  return inputs;
}

std::optional<std::string> bestbuy_lookup_filter(const BestBuyLookupInputs& inputs) {
  if (inputs.upc) return "upc=" + *inputs.upc;
  if (inputs.model_number) return "modelNumber=" + common::percent_encode(*inputs.model_number);
  if (inputs.keywords) return build_bestbuy_keyword_filter(*inputs.keywords);
  return std::nullopt;
}

BestBuySummary build_bestbuy_lookup_summary(const std::vector<BestBuyProduct>& products,
                                            const BestBuyLookupInputs& inputs) {
  BestBuyMatchPick pick = pick_bestbuy_match(products, inputs.upc, inputs.model_number);
  BestBuyMatch match;
  match.match_type = std::move(pick.match_type);
  match.reason = std::move(pick.reason);
  extend_cloned_bestbuy_products(products, kBestBuyLookupCandidateLimit, match.candidates);
  match.query.upc = inputs.upc;
  match.query.model_number = inputs.model_number;
  match.query.query = inputs.keywords;

  BestBuySummary summary;
  summary.status = std::move(pick.status);
  summary.match_info = std::move(match);
  return summary;
}

Result<pipeline::SourceProjectionResponse> lookup_bestbuy_for_listing(const AppState& state,
                                                                      platform::AppHandle& app,
                                                                      const BestBuyLookupRequest& request) {
  using namespace bestbuy_lookup_detail;
  db::Pool& pool = *state.db;
  const ListingId& listing_id = request.listing_id;

  // Begun before anything else, so a search or lookup started later wins.
  const SourceMaterialToken token = source_coordinator::begin_source_material_operation(
      *state.source_coordinator, listing_id, SourceId::bestbuy, SourceMaterialLane::results());

  const services::CloudIntegrationsAccess access = TRY(services::require_cloud_integrations_access(pool));
  const BestBuyLookupInputs inputs = normalize_bestbuy_lookup_inputs(request);
  const std::optional<std::string> filter = bestbuy_lookup_filter(inputs);
  if (!filter) return fail(ErrorKind::invalid_input, std::string(kBestBuyLookupValueRequiredMessage));

  const Json answer = TRY(send_bestbuy_products_request(pool, services::shared_http_client(), access.base_url,
                                                        access.token, *filter, kBestBuyLookupPage,
                                                        kBestBuyLookupPageSize, false));
  const std::vector<BestBuyProduct> products = parse_bestbuy_products(answer_products(answer));

  BestBuySummary summary = build_bestbuy_lookup_summary(products, inputs);
  const std::string updated_at = now_rfc3339();
  const std::optional<std::string> raw = common::canonical_json_string(answer);

  sp::MaterialCommit commit;
  commit.listing_id = listing_id;
  commit.source = SourceId::bestbuy;
  commit.lane = SourceMaterialLane::results();
  commit.token = &token;
  commit.listing_write_lock = sp::ListingWriteLockHold::held_by_caller;
  // Built before the carry-over of the column write: the material selects nothing.
  commit.snapshot = build_bestbuy_source_snapshot(summary, updated_at, sp::SourceSelectionUseOrigin::observed);
  commit.options = sp::new_source_finalize_options();
  commit.currency = sp::require_listing_row(listing_id);
  commit.pre_finalize = [&](db::Connection& conn, sp::SourceResultSnapshot&) -> db::DbResult<void> {
    // Each attempt writes from the lookup's own summary.
    return write_bestbuy_lookup_json(conn, listing_id.str(), summary, raw, updated_at);
  };

  // Held through the commit and the read of the answer; never during the request.
  auto write_lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
  std::unique_lock listing_guard(*write_lock);
  auto committed = sp::commit_source_material_operation(state, app, commit);
  if (!committed) return fail(sp::to_error(std::move(committed.error())));
  const sp::SourceFinalizeStatus status =
      committed->superseded ? sp::SourceFinalizeStatus::stale : sp::SourceFinalizeStatus::applied;
  BestBuySourceState stored = TRY(load_bestbuy_source_state(pool, listing_id.str(), status));
  return std::move(stored.response);
}

Json serialize_bestbuy_lookup_projection_response(const pipeline::SourceProjectionResponse& response) {
  Json reply = sources::pipeline::source_projection_response_to_json(response);
  // The summary keeps the record's own member order, as stored.
  reply["projection"] = response.projection;
  return reply;
}

}  // namespace kerbonix::sources::bestbuy
