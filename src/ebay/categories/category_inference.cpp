/*
 * Chooses an eBay category for one listing from its query text and optional GTIN, and stores the
 * result as JSON on the listing's row. infer_ebay_category registers an operation token first,
 * then settles marketplace, site, formula and detail terms and builds a signature from them. A
 * stored record accepted for that signature is returned at once. Otherwise run_inference gathers
 * evidence, scores and ranks the candidates and has the winner's category tree checked.
 * commit_inference then takes the listing's write lock and writes only if the token is still
 * current.
 */
#include "ebay/categories/category_inference.hpp"

#include <mutex>
#include <utility>

#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "ebay/api/marketplace_codes.hpp"
#include "records/text_helpers.hpp"
#include "ebay/api/account_marketplace.hpp"
#include "ebay/api/proxy_context.hpp"
#include "ebay/api/proxy_requests.hpp"
#include "ebay/categories/candidate_gathering.hpp"
#include "ebay/categories/category_cache.hpp"
#include "ebay/categories/detail_terms.hpp"
#include "ebay/categories/inference_contract.hpp"
#include "ebay/categories/inference_scoring.hpp"
#include "ebay/categories/inference_signature.hpp"
#include "ebay/categories/tree_resolution.hpp"
#include "services/app_state.hpp"
#include "services/events.hpp"
#include "services/not_found.hpp"
#include "services/settings_access.hpp"
#include "source_coordinator/source_coordinator.hpp"

namespace kerbonix::ebay::categories {

namespace category_inference_detail {


// Read once, before the evidence is gathered. The superseded path of commit_inference selects the
// suggestion again, because this copy may be outdated by then.
struct StoredListing {
  std::optional<std::string> marketplace_id;
  std::optional<std::int64_t> site_id;
  std::optional<std::string> suggestion_json;
};

Result<StoredListing> load_listing(db::Pool& pool, const ListingId& listing_id) {
  auto row = TRY(db::pool_query_one(pool,
                                    "SELECT ebay_marketplace_id, ebay_site_id, ebay_category_suggestion_json "
                                    "FROM listings WHERE id = ?1",
                                    listing_id.str()));
  if (!row) return fail(ErrorKind::not_found, std::string(services::kListingNotFound));
  return StoredListing{row->opt_text("ebay_marketplace_id"), row->opt_int("ebay_site_id"),
                       row->opt_text("ebay_category_suggestion_json")};
}

// A stored record that does not decode counts as none; the log says so, since
// nothing else will.
std::optional<api::EbayCategoryInference> stored_inference(const std::optional<std::string>& text,
                                                           const ListingId& listing_id) {
  // An empty column is the normal state of a listing without a suggestion, so it is not logged.
  if (!text) return std::nullopt;
  auto parsed = api::parse_ebay_category_inference_json(*text);
  if (!parsed) {
    log_warn("The stored category suggestion of listing {} could not be read and counts as none: {}",
             listing_id.str(), parsed.error().message);
    return std::nullopt;
  }
  return std::move(*parsed);
}

// Returns the stored record only when load_reusable_category_inference accepts it for this
// signature. An absent, an unreadable and a non-matching record all give nullopt, which makes the
// caller run the full inference.
std::optional<api::EbayCategoryInference> reusable_inference(const std::optional<std::string>& text,
                                                             std::string_view signature, const ListingId& listing_id) {
  if (!text) return std::nullopt;
  if (auto reusable = load_reusable_category_inference(*text, signature)) return reusable;
  (void)stored_inference(text, listing_id);  // only to report a record that does not read
  return std::nullopt;
}

// The reader holds the pool by reference, so it must not outlive the pool; the site id is copied.
// A failed query or an unreadable row is logged and then looks like a missing row, so one bad row
// does not end the run.
CachedCategoryNodeReader cached_node_reader(db::Pool& pool, std::int64_t site_id) {
  return [&pool, site_id](std::string_view category_id) -> std::optional<api::EbayCategoryNode> {
    auto row = db::pool_query_one(pool,
                                  "SELECT category_id, name, parent_id, leaf, path, level FROM ebay_categories "
                                  "WHERE site_id = ?1 AND category_id = ?2",
                                  site_id, std::string(category_id));
    if (!row) {
      log_warn("The local category row of {} could not be read: {}", category_id, row.error().message);
      return std::nullopt;
    }
    // The query succeeded but the site has no such category locally. That is an ordinary miss and
    // is not logged.
    if (!*row) return std::nullopt;
    auto node = read_ebay_category_node_row(**row);
    if (!node) {
      log_warn("The local category row of {} could not be read: {}", category_id, node.error().message);
      return std::nullopt;
    }
    return std::move(*node);
  };
}

// The tree check of the chosen category; eBay's replacement of an expired id
// takes its place.
void verify_chosen_category(api::EbayCategoryInference& inference, std::optional<std::size_t> chosen,
                            const api::EbayProxyContext& context, db::Pool& pool, const services::HttpClient& client) {
  CategoryTreeHints hints{.source = std::string(kCategoryTreeHintSource)};
  // `chosen` indexes inference.contenders, so the ranked list must already be in place. Without a
  // chosen contender the hints carry only their source.
  if (chosen) {
    hints.category_name = inference.contenders[*chosen].name;
    hints.category_path = inference.contenders[*chosen].path;
  }
  // Dereferences category_id without a test; the caller makes sure it is set.
  auto tree = resolve_category_tree_for_category(context, inference.marketplace_id, inference.site_id,
                                                 *inference.category_id, hints, pool, client, false);
  // A failed check does not fail the inference: the category stays chosen, and a note tells why
  // its tree was not verified.
  if (!tree) {
    inference.notes.push_back(std::string(kTreeNotVerifiedNotePrefix) + tree.error().message);
    return;
  }
  // The id changes in the inference and in its contender together. If "100" is mapped to "200",
  // both hold "200" afterwards, while the name and path copied earlier stay as they were.
  if (tree->mapped_from_category_id) inference.category_id = tree->category_id;
  if (chosen) {
    auto& contender = inference.contenders[*chosen];
    if (tree->mapped_from_category_id) contender.category_id = tree->category_id;
    contender.resolved_category_tree = *tree;
    mark_category_tree_verified(contender.explain, *tree);
    // run_inference copied the explanation before this check, so it is copied again to include the
    // verified mark.
    inference.explain = contender.explain;
  }
  inference.resolved_category_tree = std::move(*tree);
}

// Everything after the inputs: evidence, scores, the chosen category.
api::EbayCategoryInference run_inference(AppState& state, const api::EbayProxyContext& context,
                                         api::EbayCategoryInference inference,
                                         const std::vector<std::string>& detail_terms,
                                         const DetailTermSources& term_sources,
                                         const api::EbayCategoryScoringFormula& formula,
                                         const std::vector<std::string>& fallback_queries) {
  db::Pool& pool = *state.db;
  const services::HttpClientHandle client = services::shared_http_client();
  const CategoryEvidenceContext where{context, pool, *client, inference.marketplace_id, inference.site_id};
  api::CategoryInferenceEvidence evidence =
      gather_category_inference_evidence(where, inference.query, inference.gtin, fallback_queries);

  // Picked once, before the loop, since the facts of each candidate take the overall browse winner
  // as an input. It may be absent.
  const auto top_browse = select_top_browse_category(evidence.totals.result_totals, evidence.totals.query_totals);
  const CachedCategoryNodeReader reader = cached_node_reader(pool, inference.site_id);
  std::vector<api::EbayCategoryNormalizationCandidate> contenders;
  for (const std::string& id : evidence.candidate_ids) {
    const CategoryCandidateFacts facts = gather_category_candidate_facts(id, evidence, top_browse, inference.marketplace_id,
                                                                         detail_terms, term_sources, reader);
    // A candidate for which scoring returns nothing is dropped, so there can be fewer contenders
    // than candidate ids.
    if (auto contender = score_category_candidate(facts, formula, inference.query, inference.gtin, detail_terms)) {
      contenders.push_back(std::move(*contender));
    }
  }
  CategoryRanking ranking = rank_category_contenders(
      std::move(contenders), evidence.top_suggestion_id,
      top_browse ? std::optional<std::string>(top_browse->category_id) : std::nullopt);

  // This assignment replaces the whole list, so it has to come before verify_chosen_category,
  // which appends its own note.
  inference.notes = std::move(evidence.notes);
  inference.contenders = std::move(ranking.contenders);
  inference.confidence = ranking.confidence;
  inference.category_id = ranking.chosen_category_id;
  // The top suggestion and the top browse category are recorded as evidence in their own fields,
  // even when the ranking chooses another category.
  inference.taxonomy_category_id = evidence.top_suggestion_id;
  inference.taxonomy_category_name = evidence.top_suggestion_name;
  if (top_browse) {
    inference.browse_category_id = top_browse->category_id;
    inference.browse_category_share = top_browse->share;
  }
  // The index refers to the ranked order now held by inference.contenders, not to the order of the
  // candidate ids. A category id chosen without a contender gets no name, path or explanation
  // here, but its tree is still checked.
  if (ranking.chosen_contender) {
    const auto& chosen = inference.contenders[*ranking.chosen_contender];
    inference.category_name = chosen.name;
    inference.category_path = chosen.path;
    inference.explain = chosen.explain;
  }
  if (inference.category_id) verify_chosen_category(inference, ranking.chosen_contender, context, pool, *client);
  // Set after the tree check so that it carries a replaced id: with "100" mapped to "200" it
  // becomes "200" and still matches the contender.
  inference.selected_contender_id = inference.category_id;
  // "empty" is a successful outcome, and such a record is committed like any other.
  inference.status = inference.category_id ? "ok" : "empty";
  inference.confidence_label = std::string(category_confidence_label(inference.confidence));
  return inference;
}

// Stores the record while the operation is current; "superseded" answers what
// the listing holds then (or this run's record) and writes nothing.
Result<api::EbayCategoryInference> commit_inference(AppState& state, platform::AppHandle& app,
                                                    const CategoryInferenceRequest& request,
                                                    const SourceMaterialToken& token,
                                                    api::EbayCategoryInference inference) {
  db::Pool& pool = *state.db;
  // Serialized before the locks are taken, which keeps the work done under them small.
  const std::string text = api::serialize_ebay_category_inference(inference);
  const std::string suggested_at = now_rfc3339();

  // The listing's write lock comes before the commit lock (the coordinator's
  // lock order).
  auto write_lock = db::listing_write_lock(*state.listing_write_locks, request.listing_id);
  // Held until the function returns, so it covers the currency check, the update and the change
  // event.
  std::unique_lock listing_guard(*write_lock);
  auto commit_guard = source_coordinator::lock_source_material_operation(token);
  if (!commit_guard) {
    auto row = TRY(db::pool_query_one(pool, "SELECT ebay_category_suggestion_json FROM listings WHERE id = ?1",
                                      request.listing_id.str()));
    std::optional<std::string> held = row ? row->opt_text("ebay_category_suggestion_json") : std::nullopt;
    // The listing may still hold an older record, or none if the newer operation has not stored
    // one yet; this run's record is the answer only when nothing readable is held. A listing row
    // that has vanished also ends here, without a not_found failure.
    api::EbayCategoryInference answer =
        stored_inference(held, request.listing_id).value_or(std::move(inference));
    // Overwrites whatever outcome the decoded record came with, so the caller can tell that this
    // run was not stored.
    answer.outcome = api::EbayCategoryInferenceOutcome::superseded;
    return answer;
  }

  // The lambda may run more than once. It only reads values fixed beforehand, so each attempt
  // writes the same text and timestamp.
  auto changed = db::run_write_with_retry([&]() -> db::DbResult<std::int64_t> {
    return db::pool_execute(pool,
                            "UPDATE listings SET ebay_category_suggestion_json = ?1, ebay_category_confidence = ?2, "
                            "ebay_category_suggested_at = ?3 WHERE id = ?4",
                            text, inference.confidence, suggested_at, request.listing_id.str());
  });
  if (!changed) {
    // Each exit after the currency check releases the commit guard explicitly, ahead of the
    // listing lock, which goes when the scope ends.
    commit_guard->release();
    return fail(std::move(changed.error()));
  }
  // SQLite counts a matched row as changed even if its values stay the same, so zero means the
  // listing was deleted after load_listing found it.
  if (*changed == 0) {
    commit_guard->release();
    return fail(ErrorKind::not_found, std::string(services::kListingNotFound));
  }
  if (request.emit_listing_change) {
    using services::ListingChangeDomain;
    // The row is already updated at this point. If the event fails, the caller gets an error but
    // the new suggestion stays stored.
    auto emitted = services::emit_listing_domains_changed(
        app, request.listing_id.view(),
        {ListingChangeDomain::Listing, ListingChangeDomain::Resolution, ListingChangeDomain::Decisions});
    if (!emitted) {
      commit_guard->release();
      return fail(std::move(emitted.error()));
    }
  }
  commit_guard->release();
  return inference;
}

}  // namespace category_inference_detail

Result<api::EbayCategoryInference> infer_ebay_category(AppState& state, platform::AppHandle& app,
                                                       const CategoryInferenceRequest& request) {
  using namespace category_inference_detail;
  db::Pool& pool = *state.db;
  // Registered before anything is read, so that every call, also one that
  // fails below, makes an older inference of the listing stale.
  const SourceMaterialToken token = source_coordinator::begin_source_material_operation(
      *state.source_coordinator, request.listing_id, SourceId::ebay, SourceMaterialLane::category());
  const StoredListing listing = TRY(load_listing(pool, request.listing_id));

  const std::string query(trim_unicode_whitespace(request.query));
  const std::optional<std::string> gtin = request.gtin ? api::normalize_gtin(*request.gtin) : std::nullopt;
  // The length is counted in bytes after trimming. Without a GTIN, "a" (1 byte) is refused, while
  // "é" (2 bytes in UTF-8) passes. A GTIN that normalizes to nothing counts as absent.
  if (query.size() < 2 && !gtin) return fail(ErrorKind::invalid_input, std::string(kQueryOrGtinRequiredMessage));

  const auto default_marketplace = TRY(services::read_setting_value(pool, api::kDefaultMarketplaceIdKey));
  // The first value that survives trimming wins: the request's, then the listing's, then the
  // stored default. marketplace_id_or_default covers the case where none does.
  std::string marketplace_id = api::marketplace_id_or_default(
      records::trim_optional_text(request.marketplace_id)
          .or_else([&] { return records::trim_optional_text(listing.marketplace_id); })
          .or_else([&] { return records::trim_optional_text(default_marketplace); }));

  const std::int64_t default_site_id = TRY(api::read_default_site_id(pool));
  std::int64_t site_id = default_site_id;
  // The request's site is taken as given, while a listing's site below 1 counts as unset. With
  // listing site 0 and a marketplace that maps to a site, the mapped id is used; the default site
  // remains only when the mapping fails too.
  if (request.site_id) {
    site_id = *request.site_id;
  } else if (listing.site_id && *listing.site_id >= 1) {
    site_id = *listing.site_id;
  } else if (auto mapped = api::map_marketplace_to_site_id(marketplace_id)) {
    site_id = *mapped;
  }

  const api::EbayProxyContext context = TRY(api::load_ebay_proxy_context(pool));
  // Unlike the settings read above, a failure here does not end the call; it is logged and the
  // default formula is used.
  const auto formula_text = services::read_setting_value(pool, kCategoryFormulaKey);
  if (!formula_text) log_warn("The category scoring formula could not be read; the defaults apply: {}", formula_text.error().message);
  const api::EbayCategoryScoringFormula formula =
      resolve_ebay_category_scoring_formula(formula_text ? *formula_text : std::nullopt);
  const std::vector<std::string> detail_terms = normalize_detail_terms(request.detail_terms);
  const DetailTermSources term_sources = build_detail_term_sources(request.detail_term_sources);
  // The fallback queries and the detail term sources are not passed in, so a change in those alone
  // does not stop a stored record from being reused.
  const std::string signature =
      build_category_inference_signature(query, gtin, marketplace_id, site_id, formula, detail_terms);

  // This path writes nothing and emits no listing change, even if the request asks for one.
  if (auto reusable = reusable_inference(listing.suggestion_json, signature, request.listing_id)) return *reusable;

  api::EbayCategoryInference inference;
  inference.outcome = api::EbayCategoryInferenceOutcome::committed;
  inference.query = query;
  inference.gtin = gtin;
  inference.input_signature = signature;
  inference.marketplace_id = std::move(marketplace_id);
  inference.site_id = site_id;
  inference = run_inference(state, context, std::move(inference), detail_terms, term_sources, formula,
                            request.fallback_queries);
  return commit_inference(state, app, request, token, std::move(inference));
}

}  // namespace kerbonix::ebay::categories
