/*
 * Asks eBay's Taxonomy API which categories fit a query and merges the replies into one list
 * without repeats. The site leads to a marketplace, the marketplace to one or more candidate
 * trees, and each tree is asked separately. A fetch tries a stored reply before it sends a
 * request. The cache holds the raw reply text, so stored and new replies pass through the same
 * parser. A tree's failure becomes the answer only when no tree gave a usable category.
 */
#include "ebay/categories/category_suggestions.hpp"

#include <set>
#include <utility>

#include "common/hashing.hpp"
#include "common/url_text.hpp"
#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "ebay/api/marketplace_codes.hpp"
#include "records/text_helpers.hpp"
#include "ebay/api/account_marketplace.hpp"
#include "ebay/api/proxy_requests.hpp"
#include "ebay/categories/cache_pairs.hpp"
#include "ebay/categories/category_total_fanouts.hpp"
#include "ebay/categories/tree_resolution.hpp"
#include "records/decode.hpp"
#include "services/app_state.hpp"
#include "services/settings_access.hpp"
#include "sources/pipeline/source_api_cache.hpp"
#include "services/http_status.hpp"

namespace kerbonix::ebay::categories {

namespace category_suggestions_detail {

// Reads and writes of the cache must use the same source name, or stored replies would not be
// found.
constexpr std::string_view kCacheSource = "ebay";

// A kept reply, parsed; one that does not read counts as none.
std::optional<std::vector<api::TaxonomyCategorySuggestion>> kept_suggestions(const std::optional<std::string>& payload,
                                                                             std::string_view tree_id,
                                                                             std::string_view key) {
  if (!payload) return std::nullopt;
  auto parsed = parse_taxonomy_suggestions_reply(*payload, tree_id);
  // An unreadable entry is treated as a miss rather than an error, so the caller goes on as if
  // nothing had been stored.
  if (!parsed) {
    log_warn("A kept Taxonomy suggestions reply ({}) could not be read and counts as none: {}", key,
             parsed.error().message);
    return std::nullopt;
  }
  return std::move(*parsed);
}

}  // namespace category_suggestions_detail

std::string taxonomy_suggestions_cache_key(std::string_view tree_id, bool sandbox, std::string_view trimmed_query) {
  // The environment is part of the key, so a sandbox reply does not answer a production request.
  // The query is not lower-cased here, so "Lamp" and "lamp" have separate entries.
  return common::sha256_hex_parts({kTaxonomySuggestionsCacheLabel, tree_id, ebay_environment_word(sandbox), trimmed_query});
}

Result<std::vector<api::TaxonomyCategorySuggestion>> parse_taxonomy_suggestions_reply(std::string_view text,
                                                                                       std::string_view tree_id) {
  auto reply = TRY(records::decode_text<api::TaxonomyCategorySuggestionResponse>(text));
  // A reply without the list is a valid answer with no suggestions, not a failure.
  std::vector<api::TaxonomyCategorySuggestion> suggestions = std::move(reply.categorySuggestions).value_or(
      std::vector<api::TaxonomyCategorySuggestion>{});
  if (suggestions.size() > kMaxTreeSuggestions) suggestions.resize(kMaxTreeSuggestions);
  // The id comes from the caller, not from the reply. The cache key holds the same tree id, so a
  // stored reply gets the same mark as a new one.
  for (auto& suggestion : suggestions) suggestion.category_tree_id = std::string(tree_id);
  return suggestions;
}

std::optional<api::EbayCategoryNode> taxonomy_suggestion_to_category_node(const api::TaxonomyCategorySuggestion& suggestion) {
  const std::string_view id = trim_unicode_whitespace(suggestion.category.categoryId);
  const std::string_view name = trim_unicode_whitespace(suggestion.category.categoryName);
  // Both are needed: the id is what repeats are detected by, and the name ends the path.
  if (id.empty() || name.empty()) return std::nullopt;
  api::EbayCategoryNode node{.category_id = std::string(id), .name = std::string(name), .leaf = true, .level = 1};
  const auto& ancestors = suggestion.categoryTreeNodeAncestors;
  std::string path;
  if (ancestors) {
    // The first usable ancestor is the nearest one and becomes the parent; each usable one adds a
    // level. For category 30 "Desk Lamps" with ancestors 20 "Lamps" and 10 "Home", the parent is
    // 20, the level is 1 + 2 = 3 and the path is "Home > Lamps > Desk Lamps". Blank ids, "0" and
    // the category's own id are not counted.
    for (const auto& ancestor : *ancestors) {
      if (!ancestor.categoryId) continue;
      const std::string_view ancestor_id = trim_unicode_whitespace(*ancestor.categoryId);
      if (ancestor_id.empty() || ancestor_id == "0" || ancestor_id == id) continue;
      if (!node.parent_id) node.parent_id = std::string(ancestor_id);
      ++node.level;
    }
    // eBay lists the ancestors from the parent up; the path runs from the root.
    for (auto it = ancestors->rbegin(); it != ancestors->rend(); ++it) {
      if (!it->categoryName) continue;
      const std::string_view ancestor_name = trim_unicode_whitespace(*it->categoryName);
      if (ancestor_name.empty()) continue;
      // The separator follows each ancestor, so the category's own name closes the path without a
      // trailing one. With no named ancestors the path is just the name.
      path.append(ancestor_name).append(" > ");
    }
  }
  path.append(name);
  node.path = std::move(path);
  return node;
}

Result<std::vector<api::TaxonomyCategorySuggestion>> fetch_taxonomy_category_suggestions(
    db::Pool& pool, const services::HttpClient& client, const api::EbayProxyContext& context,
    std::string_view tree_id, std::string_view query) {
  namespace pipeline = sources::pipeline;
  using category_suggestions_detail::kCacheSource;
  const std::string_view trimmed = trim_unicode_whitespace(query);
  if (trimmed.size() < 2) return std::vector<api::TaxonomyCategorySuggestion>{};
  const std::string key = taxonomy_suggestions_cache_key(tree_id, context.sandbox, trimmed);
  // An entry within the maximum age answers without a request. An error while reading the cache
  // ends the call, whereas a missing entry lets it go on.
  const auto fresh = TRY(pipeline::read_fresh_source_api_cache(pool, kCacheSource, key, pipeline::kEbayCacheMaxAge));
  if (auto kept = category_suggestions_detail::kept_suggestions(fresh, tree_id, key)) return std::move(*kept);

  services::HttpRequest request;
  // Both values are percent-encoded, so a "&" or "#" in the query stays part of q.
  request.url = api::build_ebay_app_base_url(context.integrations_base_url) + "/commerce/taxonomy/v1/category_tree/" +
                common::percent_encode(tree_id) + "/get_category_suggestions?q=" + common::percent_encode(trimmed);
  api::apply_ebay_proxy_headers(request, context.app_token, context.sandbox);
  // A request that brings no response returns its error here; the stored reply below is used only
  // for a status that came back.
  const services::HttpResponse response = TRY(client.send(request));
  if (response.status >= 200 && response.status <= 299) {
    // Parsing comes before storing, so a reply that cannot be read returns here and does not
    // replace a good entry.
    auto suggestions = TRY(parse_taxonomy_suggestions_reply(response.body, tree_id));
    TRY_VOID(pipeline::upsert_source_api_cache(pool, kCacheSource, key, response.body));
    return suggestions;
  }
  if (services::is_transient_http_status(response.status)) {
    // This read takes no maximum age, so an expired reply may stand in while eBay has a passing
    // problem. Other failure statuses skip it and are reported.
    const auto stored = TRY(pipeline::read_source_api_cache(pool, kCacheSource, key));
    if (auto kept = category_suggestions_detail::kept_suggestions(stored, tree_id, key)) return std::move(*kept);
  }
  return fail(api::ebay_status_failure(kTaxonomySuggestionsLabel, response));
}

std::vector<TreeSuggestionResult> fetch_taxonomy_suggestions_for_trees(db::Pool& pool,
                                                                       const services::HttpClient& client,
                                                                       const api::EbayProxyContext& context,
                                                                       const std::vector<CategoryTreeCandidate>& trees,
                                                                       std::string_view query) {
  auto answers = run_chunked_request_fanout<std::vector<api::TaxonomyCategorySuggestion>>(
      trees.size(), [&](std::size_t i) {
        return fetch_taxonomy_category_suggestions(pool, client, context, trees[i].category_tree_id, query);
      });
  std::vector<TreeSuggestionResult> results;
  results.reserve(trees.size());
  // Answer i belongs to tree i, so the results keep the order of the candidates. Each holds its
  // own success or failure, and one failed tree does not drop the others.
  for (std::size_t i = 0; i < trees.size(); ++i) results.push_back({trees[i], std::move(answers[i])});
  return results;
}

Result<api::EbayCategoryListResponse> get_ebay_category_suggestions(AppState& state, std::string_view query,
                                                                    std::optional<std::int64_t> site_id) {
  const std::string_view trimmed = trim_unicode_whitespace(query);
  if (trimmed.size() < 2) return api::EbayCategoryListResponse{};
  db::Pool& pool = *state.db;
  const std::int64_t site = site_id ? *site_id : TRY(api::read_default_site_id(pool));
  std::string marketplace;
  // A site with a known marketplace decides it. The stored default is read only for a site without
  // one.
  if (auto mapped = api::map_site_id_to_marketplace(site)) {
    marketplace = std::move(*mapped);
  } else {
    const auto stored = TRY(services::read_setting_value(pool, api::kDefaultMarketplaceIdKey));
    marketplace = api::marketplace_id_or_default(records::trim_optional_text(stored));
  }
  const api::EbayProxyContext context = TRY(api::load_ebay_proxy_context(pool));
  const services::HttpClientHandle client = services::shared_http_client();

  CategoryTreeCandidates trees = resolve_category_tree_for_source(context, marketplace, site, false, pool, *client);
  if (trees.candidates.empty()) {
    // Resolution errors matter only when no candidate is left; the first is then reported, or a
    // general message if there is none.
    if (!trees.errors.empty()) return fail(ErrorKind::remote, trees.errors.front());
    return fail(ErrorKind::remote, std::string(kCategorySuggestionsUnavailableMessage));
  }

  std::optional<Error> first_failure;
  std::set<std::string, std::less<>> taken;
  api::EbayCategoryListResponse answer;
  for (auto& result : fetch_taxonomy_suggestions_for_trees(pool, *client, context, trees.candidates, trimmed)) {
    if (!result.suggestions) {
      // Only the first failure is kept, and the remaining trees are still merged.
      if (!first_failure) first_failure = std::move(result.suggestions.error());
      continue;
    }
    for (const auto& suggestion : *result.suggestions) {
      auto node = taxonomy_suggestion_to_category_node(suggestion);
      // The null check must come first, because the insert reads the node's id. The first
      // occurrence wins: trees answering 30, 40 and 40, 50 give 30, 40, 50.
      if (!node || !taken.insert(node->category_id).second) continue;
      answer.categories.push_back(std::move(*node));
    }
  }
  // An empty list with no failure is a valid answer, and a failure beside at least one category is
  // left out of the reply.
  if (answer.categories.empty() && first_failure) return fail(std::move(*first_failure));
  // The cut comes after the merge, so repeats do not use up places and the categories of later
  // trees are dropped first.
  if (answer.categories.size() > kMaxSuggestedCategories) answer.categories.resize(kMaxSuggestedCategories);
  return answer;
}

}  // namespace kerbonix::ebay::categories
