/*
 * Finds the category tree that serves a marketplace and the one that holds a given category.
 * Candidates are gathered first, the default tree from the store or eBay and then the Motors tree,
 * and a failed lookup becomes a text in the list instead of stopping the search. The category
 * search walks that list in order, asking a tree for the category itself and then for the
 * replacement of an expired one, and returns at the first hit. The pool carries state between
 * calls: tree identities are written there under keys made from environment and marketplace.
 */
#include "ebay/categories/tree_resolution.hpp"

#include <utility>

#include "common/url_text.hpp"
#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "ebay/api/proxy_requests.hpp"
#include "ebay/api/taxonomy_records.hpp"

namespace kerbonix::ebay::categories {

namespace tree_resolution_detail {

constexpr std::string_view kProviderSource = "marketplace_tree_provider";
// Also compared in resolve_category_tree_for_category, where it tells that the tree being asked is
// the marketplace's default.
constexpr std::string_view kDefaultTreeSource = "default_category_tree";
constexpr std::string_view kSiteHintSource = "site_tree_hint";
constexpr std::string_view kMismatchRetrySource = "taxonomy_mismatch_retry";
constexpr std::string_view kMappingSuffix = "+expired_category_mapping";

// The version stays unset because the Motors tree is named by constants and no lookup is made that
// could supply one.
CategoryTreeCandidate motors_candidate(std::string_view source, double confidence) {
  return CategoryTreeCandidate{std::string(kMotorsTreeId), std::string(kMotorsMarketplaceId), std::string(source),
                               std::nullopt, kMotorsSiteId, confidence};
}

bool equals_ascii_case(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

// The marketplace's default tree: the stored identity while it is fresh and
// reads, else eBay's answer, stored before it is used.
Result<item_specifics::TaxonomyCategoryTreeIdentity> lookup_default_tree(const api::EbayProxyContext& context,
                                                                         std::string_view marketplace_id,
                                                                         db::Pool& pool,
                                                                         const services::HttpClient& client) {
  const std::string_view trimmed = trim_unicode_whitespace(marketplace_id);
  if (trimmed.empty()) return fail(std::string(kMarketplaceIdRequiredMessage));
  // The key takes the marketplace id trimmed but not case-folded, so "ebay_us" and "EBAY_US" are
  // stored apart.
  const CacheKeys keys = build_category_tree_identity_cache_keys(ebay_environment_word(context.sandbox), trimmed);
  // A failing read of the store ends the lookup here; an absent or stale pair is just empty and
  // leads on to the request.
  if (auto stored = TRY(read_fresh_cache_pair(pool, keys, kCategoryCacheDays))) {
    auto identity = item_specifics::parse_taxonomy_category_tree_identity(*stored);
    if (identity) return identity;
    log_warn("Stored category tree identity {} could not be read ({}); eBay is asked again.", keys.key,
             identity.error().message);
  }
  services::HttpRequest request;
  request.url = api::build_ebay_app_base_url(context.integrations_base_url) +
                "/commerce/taxonomy/v1/get_default_category_tree_id?marketplace_id=" + common::percent_encode(trimmed);
  api::apply_ebay_proxy_headers(request, context.app_token, context.sandbox);
  const services::HttpResponse response = TRY(client.send(request));
  if (response.status < 200 || response.status > 299) {
    return fail(api::ebay_status_failure("Taxonomy API get_default_category_tree_id", response));
  }
  auto reply = api::parse_default_category_tree_id_response(response.body);
  if (!reply) return fail(services::reply_text_for_message(reply.error().message));
  // This view points into the reply, so the id is copied into the identity below.
  const std::string_view tree_id = trim_unicode_whitespace(reply->categoryTreeId);
  if (tree_id.empty()) return fail(std::string(kEmptyTreeIdMessage));
  item_specifics::TaxonomyCategoryTreeIdentity identity{std::string(tree_id), std::nullopt};
  // A blank version counts as none, so the identity never carries an empty version string.
  if (reply->categoryTreeVersion) {
    const std::string_view version = trim_unicode_whitespace(*reply->categoryTreeVersion);
    if (!version.empty()) identity.category_tree_version = std::string(version);
  }
  // A failed write fails the whole lookup, even though eBay has answered by then.
  TRY_VOID(write_cache_pair(pool, keys, item_specifics::serialize_taxonomy_category_tree_identity(identity)));
  return identity;
}

// Without a mapping the category is passed through. With one, the replacement becomes the category
// and the old id is kept beside it: 111 replaced by 222 in the default tree gives category 222,
// mapped from 111, source "default_category_tree+expired_category_mapping".
item_specifics::ResolvedEbayCategoryTree resolved_from(const CategoryTreeCandidate& candidate,
                                                       std::string_view category_id,
                                                       std::optional<std::string> mapped_to) {
  item_specifics::ResolvedEbayCategoryTree out;
  out.category_id = mapped_to ? *mapped_to : std::string(category_id);
  out.category_tree_id = candidate.category_tree_id;
  out.category_tree_version = candidate.category_tree_version;
  out.marketplace_id = candidate.marketplace_id;
  out.site_id = candidate.site_id;
  out.source = candidate.source;
  out.confidence = candidate.confidence;
  if (mapped_to) {
    out.source += kMappingSuffix;
    out.mapped_from_category_id = std::string(category_id);
  }
  return out;
}

std::string joined(const std::vector<std::string>& errors) {
  std::string out;
  for (const auto& text : errors) {
    if (!out.empty()) out += "; ";
    out += text;
  }
  return out;
}

}  // namespace tree_resolution_detail

CacheKeys build_category_tree_identity_cache_keys(std::string_view environment, std::string_view marketplace_id) {
  std::string key = "ebay_taxonomy_category_tree_identity_v1_" + std::string(environment) + "_" +
                    std::string(marketplace_id);
  // Built before the return below moves the key away, since it is made from the same text.
  std::string updated = key + "_updated_at";
  return CacheKeys{std::move(key), std::move(updated)};
}

// The earlier candidate wins with its source, version and confidence. Ids are compared exactly,
// without trimming.
void push_unique_tree_candidate(std::vector<CategoryTreeCandidate>& list, CategoryTreeCandidate candidate) {
  for (const auto& present : list) {
    if (present.category_tree_id == candidate.category_tree_id) return;
  }
  list.push_back(std::move(candidate));
}

bool is_us_or_motors_marketplace(std::string_view marketplace_id) {
  const std::string_view trimmed = trim_unicode_whitespace(marketplace_id);
  return tree_resolution_detail::equals_ascii_case(trimmed, "EBAY_US") ||
         tree_resolution_detail::equals_ascii_case(trimmed, kMotorsMarketplaceId);
}

bool is_ebay_motors_context(std::int64_t site_id, const CategoryTreeHints& hints) {
  if (site_id == kMotorsSiteId) return true;
  // Pointers let the loop visit both optional hints without copying them; an unset hint is passed
  // over.
  for (const auto* hint : {&hints.category_name, &hints.category_path}) {
    if (*hint && ascii_lower(**hint).find("ebay motors") != std::string::npos) return true;
  }
  return false;
}

std::string choose_marketplace_for_site(std::string_view marketplace_id, std::string_view tree_id) {
  if (trim_unicode_whitespace(tree_id) == kMotorsTreeId) return std::string(kMotorsMarketplaceId);
  return std::string(trim_unicode_whitespace(marketplace_id));
}

CategoryTreeCandidates resolve_category_tree_candidates(const api::EbayProxyContext& context,
                                                        std::string_view marketplace_id, std::int64_t site_id,
                                                        const CategoryTreeHints& hints, db::Pool& pool,
                                                        const services::HttpClient& client) {
  using namespace tree_resolution_detail;
  CategoryTreeCandidates out;
  const std::string_view trimmed = trim_unicode_whitespace(marketplace_id);
  // The Motors marketplace needs no lookup: its tree is known, so neither the store nor eBay is
  // asked.
  if (equals_ascii_case(trimmed, kMotorsMarketplaceId)) {
    out.candidates.push_back(motors_candidate(kProviderSource, 0.96));
  } else if (auto tree = lookup_default_tree(context, trimmed, pool, client)) {
    // A default tree that turns out to be "100" takes the Motors marketplace and site 100 in place
    // of the caller's values, so the three always agree.
    const bool motors = trim_unicode_whitespace(tree->category_tree_id) == kMotorsTreeId;
    push_unique_tree_candidate(out.candidates,
                               CategoryTreeCandidate{tree->category_tree_id,
                                                     choose_marketplace_for_site(trimmed, tree->category_tree_id),
                                                     std::string(kDefaultTreeSource), tree->category_tree_version,
                                                     motors ? kMotorsSiteId : site_id, 0.9});
  } else {
    // The failure is kept as text and the Motors candidate below can still be added, so a failed
    // lookup may yet leave a tree to try.
    out.errors.push_back(std::move(tree.error().message));
  }
  // For EBAY_US with site 100 this puts the Motors tree second, behind the default. Where the list
  // already holds tree "100", as it does for the Motors marketplace, the push changes nothing.
  if (is_us_or_motors_marketplace(trimmed) && is_ebay_motors_context(site_id, hints)) {
    const std::string_view source = site_id == kMotorsSiteId ? kSiteHintSource : std::string_view(hints.source);
    // A site id of 100 is the stronger sign and gives 0.96; a match on the hint texts alone gives
    // 0.92 under the caller's source.
    push_unique_tree_candidate(out.candidates, motors_candidate(source, source == kSiteHintSource ? 0.96 : 0.92));
  }
  return out;
}

CategoryTreeCandidates resolve_category_tree_for_source(const api::EbayProxyContext& context,
                                                        std::string_view marketplace_id, std::int64_t site_id,
                                                        bool from_browse_path, db::Pool& pool,
                                                        const services::HttpClient& client) {
  CategoryTreeHints hints;
  if (from_browse_path) {
    hints.source = "browse_category_path";
    // A fixed text that is_ebay_motors_context recognises; it stands for the flag and is not the
    // real path of a category.
    hints.category_path = "eBay Motors";
  } else {
    hints.source = "category_suggestion";
  }
  return resolve_category_tree_candidates(context, marketplace_id, site_id, hints, pool, client);
}

// Errors are collected while candidates remain, so one tree's failure doesn't hide another's hit.
// They are reported only if nothing holds the category.
Result<item_specifics::ResolvedEbayCategoryTree> resolve_category_tree_for_category(
    const api::EbayProxyContext& context, std::string_view marketplace_id, std::int64_t site_id,
    std::string_view category_id, const CategoryTreeHints& hints, db::Pool& pool,
    const services::HttpClient& client, bool force_refresh) {
  using namespace tree_resolution_detail;
  const std::string_view wanted = trim_unicode_whitespace(category_id);
  if (wanted.empty()) return fail(std::string(kCategoryIdRequiredMessage));
  CategoryTreeCandidates found = resolve_category_tree_candidates(context, marketplace_id, site_id, hints, pool, client);
  // Continues the list begun by the default tree lookup, so that failure comes first in the final
  // message.
  std::vector<std::string>& errors = found.errors;
  bool tree_mismatch = false;

  for (const auto& candidate : found.candidates) {
    const bool is_default = candidate.source == kDefaultTreeSource;
    // Three outcomes: the tree holds the category, it says no, or the check failed. Both of the
    // last two go on to the expired-category lookup.
    auto held = check_category_in_tree(context, candidate, wanted, pool, client, force_refresh);
    if (held && *held) return resolved_from(candidate, wanted, std::nullopt);
    if (held) {
      if (is_default) tree_mismatch = true;
    } else {
      // An error that says the category is not in the tree counts as a no from the default tree,
      // but its text is still kept.
      if (is_category_not_in_tree_error(held.error().message)) tree_mismatch = is_default;
      errors.push_back(std::move(held.error().message));
    }
    auto replacement = fetch_expired_categories(context, candidate, wanted, pool, client, force_refresh);
    if (!replacement) {
      errors.push_back(std::move(replacement.error().message));
      continue;
    }
    if (!*replacement) continue;
    // A replacement is accepted only once the same tree confirms that it holds it; otherwise the
    // next candidate is tried.
    auto mapped = check_category_in_tree(context, candidate, **replacement, pool, client, force_refresh);
    if (!mapped) {
      errors.push_back(std::move(mapped.error().message));
      continue;
    }
    if (*mapped) return resolved_from(candidate, wanted, **replacement);
  }

  bool motors_tried = false;
  for (const auto& candidate : found.candidates) {
    // Trimmed because the default tree's id may come from the store, whose text is not trimmed
    // here.
    motors_tried = motors_tried || trim_unicode_whitespace(candidate.category_tree_id) == kMotorsTreeId;
  }
  // For EBAY_US, site 0 and no Motors hint, the list holds just the default tree. If that is not
  // "100" and says no, tree "100" gets its try here. A failed check of another kind doesn't open
  // this retry.
  if (tree_mismatch && is_us_or_motors_marketplace(marketplace_id) && !motors_tried) {
    // Carries the lowest confidence of the candidates, 0.86 against 0.9 for the default tree, as
    // nothing but the refusal points to Motors.
    const CategoryTreeCandidate retry = motors_candidate(kMismatchRetrySource, 0.86);
    // Here a message ends the search on its own: the earlier ones are about
    // trees that already said no.
    if (TRY(check_category_in_tree(context, retry, wanted, pool, client, force_refresh))) {
      return resolved_from(retry, wanted, std::nullopt);
    }
    if (auto replacement = TRY(fetch_expired_categories(context, retry, wanted, pool, client, force_refresh))) {
      if (TRY(check_category_in_tree(context, retry, *replacement, pool, client, force_refresh))) {
        return resolved_from(retry, wanted, *replacement);
      }
    }
  }
  // A plain no adds no text, so the general message below is used when the trees answered without
  // a failure.
  if (!errors.empty()) return fail(joined(errors));
  return fail(std::string(kNoTreeHeldCategoryMessage));
}

}  // namespace kerbonix::ebay::categories
