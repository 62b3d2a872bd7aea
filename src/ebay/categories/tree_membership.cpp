/*
 * Answers whether a category belongs to a tree, and which id replaces an expired one, from the
 * settings where a recent answer exists and from eBay's Taxonomy API otherwise. Both questions
 * take the same path: build the cache keys, read the stored pair unless a refresh is forced, send
 * a GET, classify the status, store the outcome and return it. Membership is stored as one flag
 * per category, while the expired categories are stored as a whole list per tree and searched on
 * each call. Failures that do not settle the question are returned without being stored, so the
 * next call asks again.
 */
#include "ebay/categories/tree_membership.hpp"

#include <vector>

#include "common/url_text.hpp"
#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "ebay/api/proxy_requests.hpp"
#include "ebay/api/taxonomy_records.hpp"
#include "ebay/categories/cache_pairs.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::ebay::categories {

namespace tree_membership_detail {

// An absent version and one of blanks alone give the same word, so both share one cache entry. A
// new version gives a new key, which leaves answers about the former version unread.
std::string version_part(const std::optional<std::string>& version) {
  if (!version) return "unversioned";
  const std::string_view trimmed = trim_unicode_whitespace(*version);
  return trimmed.empty() ? std::string("unversioned") : std::string(trimmed);
}

std::string join_parts(std::string_view prefix, std::initializer_list<std::string_view> parts) {
  std::string out(prefix);
  // A flag is needed because the text already starts with the prefix and so cannot show whether a
  // part was added. Prefix "p_" with the parts "a", "" and "b" gives "p_a__b": an empty part keeps
  // its place.
  bool first = true;
  for (const std::string_view part : parts) {
    if (!first) out += '_';
    out += part;
    first = false;
  }
  return out;
}

CacheKeys with_updated_at(std::string key) {
  // The second key is derived before the first is moved from; the other way round it could lose
  // its stem.
  std::string updated = key + "_updated_at";
  return CacheKeys{std::move(key), std::move(updated)};
}

// Looks for the error number in the raw text, with or without one space after the colon, instead
// of parsing it. The text therefore need not be valid JSON.
bool has_error_id(std::string_view text, std::string_view number) {
  const std::string tight = "\"errorId\":" + std::string(number);
  const std::string spaced = "\"errorId\": " + std::string(number);
  return text.find(tight) != std::string_view::npos || text.find(spaced) != std::string_view::npos;
}

// The tree id is data and is percent-encoded so that it stays a single path segment; the call name
// is appended as it stands and has to be a literal fit for a URL.
std::string taxonomy_url(const api::EbayProxyContext& context, std::string_view tree_id, std::string_view call) {
  return api::build_ebay_app_base_url(context.integrations_base_url) + "/commerce/taxonomy/v1/category_tree/" +
         common::percent_encode(tree_id) + "/" + std::string(call);
}

// The subtree of a top-level category is a large part of the whole tree, and
// only its status answers the membership question: such a body is passed over
// as it comes, up to a bound of its own.
constexpr std::size_t kCategorySubtreeMaxBytes = std::size_t{256} * 1024 * 1024;

// Whether the caller needs the reply's text or can decide by a successful status alone.
enum class AnswerBody { kept, status_only };

Result<services::HttpResponse> send_get(const services::HttpClient& client, const api::EbayProxyContext& context,
                                        std::string url, AnswerBody body = AnswerBody::kept) {
  services::HttpRequest request;
  request.url = std::move(url);
  api::apply_ebay_proxy_headers(request, context.app_token, context.sandbox);
  if (body == AnswerBody::status_only) {
    request.max_body_bytes = kCategorySubtreeMaxBytes;
    // The sink drops each piece and reports success, so a long body does not count as a failure.
    request.body_sink = [](std::string_view) -> Result<void> { return {}; };
  }
  return client.send(request);
}

bool is_success(long status) { return status >= 200 && status <= 299; }

Result<void> store_expired_list(db::Pool& pool, const CacheKeys& keys,
                                const std::vector<api::TaxonomyExpiredCategory>& list) {
  return write_cache_pair(pool, keys, records::encode_text(list));
}

// The first entry for the category decides, with blanks around the ids ignored on both sides. None
// means either that the category is not listed or that its entry names no replacement; a caller
// cannot tell the two apart.
std::optional<std::string> replacement_in(const std::vector<api::TaxonomyExpiredCategory>& list,
                                          std::string_view category_id) {
  const std::string_view wanted = trim_unicode_whitespace(category_id);
  for (const auto& entry : list) {
    if (trim_unicode_whitespace(entry.fromCategoryId) != wanted) continue;
    const std::string_view to = trim_unicode_whitespace(entry.toCategoryId);
    if (to.empty()) return std::nullopt;
    return std::string(to);
  }
  return std::nullopt;
}

}  // namespace tree_membership_detail

CacheKeys build_category_tree_membership_cache_keys(std::string_view environment, std::string_view marketplace_id,
                                                    std::int64_t site_id, std::string_view tree_id,
                                                    const std::optional<std::string>& version,
                                                    std::string_view category_id) {
  using namespace tree_membership_detail;
  const std::string site = std::to_string(site_id);
  const std::string version_text = version_part(version);
  return with_updated_at(join_parts("ebay_category_tree_membership_v1_",
                                    {environment, marketplace_id, site, tree_id, version_text, category_id}));
}

CacheKeys build_expired_categories_cache_keys(std::string_view environment, std::string_view tree_id,
                                              const std::optional<std::string>& version) {
  using namespace tree_membership_detail;
  const std::string version_text = version_part(version);
  return with_updated_at(join_parts("ebay_expired_categories_v1_", {environment, tree_id, version_text}));
}

// Writes exactly the two words that check_category_in_tree accepts when it reads the flag back.
Result<void> write_cached_flag_setting(db::Pool& pool, std::string_view key, std::string_view updated_at_key,
                                       bool value) {
  return write_cache_pair(pool, CacheKeys{std::string(key), std::string(updated_at_key)}, value ? "true" : "false");
}

// Either sign is enough: the error number, or eBay's wording in any letter case. The wording is
// compared in lower case, so the phrase searched for must be lower case too.
bool is_category_not_in_tree_error(std::string_view text) {
  return tree_membership_detail::has_error_id(text, "62005") ||
         ascii_lower(text).find("does not belong to specified category tree") != std::string::npos;
}

bool is_category_tree_not_found_error(std::string_view text) {
  return tree_membership_detail::has_error_id(text, "62004") ||
         ascii_lower(text).find("category tree id was not found") != std::string::npos;
}

// Settles membership by the outcome of a subtree request: success means the tree holds the
// category, and either of the two known error replies means it does not. A failed settings read or
// write is returned as an error, even when eBay has already given its answer.
Result<bool> check_category_in_tree(const api::EbayProxyContext& context, const CategoryTreeCandidate& candidate,
                                    std::string_view category_id, db::Pool& pool,
                                    const services::HttpClient& client, bool force_refresh) {
  using namespace tree_membership_detail;
  const CacheKeys keys = build_category_tree_membership_cache_keys(
      ebay_environment_word(context.sandbox), candidate.marketplace_id, candidate.site_id,
      candidate.category_tree_id, candidate.category_tree_version, category_id);
  if (!force_refresh) {
    if (auto stored = TRY(read_fresh_cache_pair(pool, keys, kCategoryCacheDays))) {
      const std::string_view value = trim_unicode_whitespace(*stored);
      if (value == "true") return true;
      if (value == "false") return false;
      // Any other stored word is treated as no answer; the request below replaces it once eBay
      // settles the question.
      log_warn("Stored category membership {} holds neither true nor false; eBay is asked again.", keys.key);
    }
  }
  // The category id is encoded for the query string but goes into the cache key unchanged.
  const std::string url = taxonomy_url(context, candidate.category_tree_id, "get_category_subtree") +
                          "?category_id=" + common::percent_encode(category_id);
  const services::HttpResponse response = TRY(send_get(client, context, url, AnswerBody::status_only));
  if (is_success(response.status)) {
    TRY_VOID(write_cached_flag_setting(pool, keys.key, keys.updated_at_key, true));
    return true;
  }
  // A tree that eBay does not know cannot hold the category, so this also counts as a plain no and
  // is remembered like one.
  if (is_category_not_in_tree_error(response.body) || is_category_tree_not_found_error(response.body)) {
    TRY_VOID(write_cached_flag_setting(pool, keys.key, keys.updated_at_key, false));
    return false;
  }
  // Any other status says nothing about membership. Storing false here would turn a passing
  // failure into an answer that lasts until the cache entry expires.
  return fail(api::ebay_status_failure("Taxonomy API get_category_subtree", response));
}

// Finds the replacement id in the tree's full list of expired categories. The category is not part
// of the cache key, so one stored list serves lookups for other categories of the same tree and
// version as well.
Result<std::optional<std::string>> fetch_expired_categories(const api::EbayProxyContext& context,
                                                            const CategoryTreeCandidate& candidate,
                                                            std::string_view category_id, db::Pool& pool,
                                                            const services::HttpClient& client, bool force_refresh) {
  using namespace tree_membership_detail;
  using List = std::vector<api::TaxonomyExpiredCategory>;
  const CacheKeys keys = build_expired_categories_cache_keys(ebay_environment_word(context.sandbox),
                                                             candidate.category_tree_id,
                                                             candidate.category_tree_version);
  if (!force_refresh) {
    if (auto stored = TRY(read_fresh_cache_pair(pool, keys, kCategoryCacheDays))) {
      auto list = records::decode_text<List>(*stored);
      // A readable list ends the call even when it does not name the category; eBay is not asked
      // again for a category missing from it.
      if (list) return replacement_in(*list, category_id);
      log_warn("Stored expired categories {} could not be read ({}); eBay is asked again.", keys.key,
               list.error().message);
    }
  }
  const services::HttpResponse response =
      TRY(send_get(client, context, taxonomy_url(context, candidate.category_tree_id, "get_expired_categories")));
  // Has to be tested before the general success check: 204 lies within 200 to 299 but brings no
  // body to parse. The empty list is stored so that later calls know that nothing has expired.
  if (response.status == 204) {
    TRY_VOID(store_expired_list(pool, keys, {}));
    return std::optional<std::string>{};
  }
  if (!is_success(response.status)) {
    return fail(api::ebay_status_failure("Taxonomy API get_expired_categories", response));
  }
  auto reply = api::parse_taxonomy_expired_categories_response(response.body);
  if (!reply) return fail(services::reply_text_for_message(reply.error().message));
  // The list is stored only after it has been parsed, so an unreadable reply does not replace an
  // earlier entry.
  TRY_VOID(store_expired_list(pool, keys, reply->expiredCategories));
  return replacement_in(reply->expiredCategories, category_id);
}

}  // namespace kerbonix::ebay::categories
