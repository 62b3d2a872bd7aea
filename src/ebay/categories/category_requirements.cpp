#include "ebay/categories/category_requirements.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "common/url_text.hpp"
#include "core/log.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "ebay/api/marketplace_codes.hpp"
#include "ebay/api/account_marketplace.hpp"
#include "ebay/api/proxy_context.hpp"
#include "ebay/api/proxy_requests.hpp"
#include "ebay/categories/category_cache.hpp"
#include "ebay/categories/category_policies.hpp"
#include "ebay/categories/tree_resolution.hpp"
#include "item_specifics/key_helpers.hpp"
#include "records/text_helpers.hpp"
#include "services/http_client.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::ebay::categories {

namespace category_requirements_detail {

using item_specifics::EbayCategoryAspect;
using item_specifics::EbayCategoryAspectValueConstraint;
using item_specifics::EbayCategoryRequirements;

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

// Byte order, exact repeats dropped.
void sort_unique(std::vector<std::string>& names) {
  std::ranges::sort(names);
  const auto repeats = std::ranges::unique(names);
  names.erase(repeats.begin(), repeats.end());
}

std::string query_pair(std::string_view key, std::string_view value) {
  return std::string(key) + "=" + common::percent_encode(value);
}

// The cloud's own copy of the record. Any failure here only sends the caller
// on to eBay, so it carries no message of its own.
Result<EbayCategoryRequirements> fetch_cloud_category_requirements(db::Pool& pool, std::string_view category_id,
                                                                   std::int64_t site_id,
                                                                   std::string_view marketplace_id,
                                                                   bool force_refresh) {
  const api::EbayProxyContext context = TRY(api::load_ebay_proxy_context(pool));
  const std::string marketplace =
      TRY(resolve_category_marketplace_id(pool, site_id, std::optional<std::string>(marketplace_id)));
  services::HttpRequest request;
  request.url = build_category_cache_url(context.integrations_base_url, "requirements") + "?" +
                query_pair("category_id", category_id) + "&" + query_pair("site_id", std::to_string(site_id)) + "&" +
                query_pair("marketplace_id", marketplace) + "&" +
                query_pair("force_refresh", force_refresh ? "true" : "false");
  api::apply_ebay_proxy_headers(request, context.app_token, context.sandbox);
  const services::HttpResponse response = TRY(services::shared_http_client()->send(request));
  if (response.status < 200 || response.status > 299) {
    return fail(api::ebay_status_failure("eBay category requirements cache", response));
  }
  auto record = item_specifics::parse_ebay_category_requirements_bytes(response.body);
  if (!record) return fail(std::string(services::kDecodeBodyError));
  return std::move(*record);
}

Result<api::TaxonomyAspectsResponse> fetch_taxonomy_item_aspects(const api::EbayProxyContext& context,
                                                                 const item_specifics::ResolvedEbayCategoryTree& tree) {
  services::HttpRequest request;
  request.url = api::build_ebay_app_base_url(context.integrations_base_url) + "/commerce/taxonomy/v1/category_tree/" +
                common::percent_encode(tree.category_tree_id) +
                "/get_item_aspects_for_category?category_id=" + common::percent_encode(tree.category_id);
  api::apply_ebay_proxy_headers(request, context.app_token, context.sandbox);
  const services::HttpResponse response = TRY(services::shared_http_client()->send(request));
  if (response.status < 200 || response.status > 299) {
    return fail(api::ebay_status_failure(kItemAspectsLabel, response));
  }
  auto reply = api::parse_taxonomy_aspects_response(response.body);
  if (!reply) return fail(std::string(services::kDecodeBodyError));
  return std::move(*reply);
}

// A cached record from the local tree's key, with the product identifiers
// merged in again once its marker is missing or a week old. Rewrites are best
// effort: the record in hand is the answer either way.
EbayCategoryRequirements refresh_cached_identifiers(db::Pool& pool, const CacheKeys& keys,
                                                    EbayCategoryRequirements cached) {
  const std::string marker_key = product_identifier_specifics_key(keys.key);
  auto marker = services::read_setting_value(pool, marker_key);
  if (marker && *marker && is_timestamp_within_days(**marker, kCategoryCacheDays)) return cached;
  if (!add_product_identifier_specifics(pool, cached)) return cached;
  if (auto written = write_cached_category_requirements(pool, keys, cached); !written) {
    log_warn("Category requirements {} were not rewritten with their product identifiers: {}", keys.key,
             written.error().message);
    return cached;
  }
  if (auto marked = write_product_identifier_specifics_timestamp(pool, keys.key); !marked) {
    log_warn("The product identifier marker of {} was not renewed: {}", keys.key, marked.error().message);
  }
  return cached;
}

// The marketplace as the command uses it: the argument trimmed when not
// blank, else the stored default exactly as stored, else EBAY_US.
Result<std::string> requirements_marketplace_id(db::Pool& pool, const std::optional<std::string>& given) {
  if (auto argument = records::trim_optional_text(given)) return std::move(*argument);
  return api::marketplace_id_or_default(TRY(services::read_setting_value(pool, api::kDefaultMarketplaceIdKey)));
}

}  // namespace category_requirements_detail

CacheKeys build_category_requirements_cache_keys(std::string_view environment, std::string_view marketplace_id,
                                                 std::int64_t site_id, std::string_view category_tree_id,
                                                 const std::optional<std::string>& category_tree_version,
                                                 std::string_view category_id) {
  std::string version = category_tree_version ? category_requirements_detail::trimmed(*category_tree_version) : "";
  if (version.empty()) version = "unversioned";
  std::string key = std::string(kCategoryRequirementsKeyPrefix);
  for (const std::string_view part : {environment, marketplace_id}) {
    key += part;
    key += '_';
  }
  key += std::to_string(site_id);
  for (const std::string_view part : {category_tree_id, std::string_view(version), category_id}) {
    key += '_';
    key += part;
  }
  return CacheKeys{key, key + "_updated_at"};
}

std::optional<CacheKeys> category_requirements_cache_keys_for_record(
    std::string_view environment, const item_specifics::EbayCategoryRequirements& requirements) {
  const std::string_view category_id = trim_unicode_whitespace(requirements.category_id);
  const std::string_view marketplace_id = trim_unicode_whitespace(requirements.marketplace_id);
  const std::string_view tree_id = trim_unicode_whitespace(requirements.category_tree_id);
  if (category_id.empty() || marketplace_id.empty() || tree_id.empty()) return std::nullopt;
  const std::optional<std::string> version =
      requirements.resolved_category_tree ? requirements.resolved_category_tree->category_tree_version : std::nullopt;
  return build_category_requirements_cache_keys(environment, marketplace_id, requirements.site_id, tree_id, version,
                                                category_id);
}

Result<std::optional<item_specifics::EbayCategoryRequirements>> read_cached_category_requirements(db::Pool& pool,
                                                                                                  const CacheKeys& keys,
                                                                                                  bool force_refresh) {
  using Answer = std::optional<item_specifics::EbayCategoryRequirements>;
  if (force_refresh) return Answer{};
  const auto value = TRY(read_fresh_cache_pair(pool, keys, kCategoryCacheDays));
  if (!value) return Answer{};
  auto record = item_specifics::parse_ebay_category_requirements(*value);
  if (!record) {
    log_warn("Cached category requirements {} could not be read ({}); they are fetched again.", keys.key,
             record.error().message);
    return Answer{};
  }
  return Answer{std::move(*record)};
}

Result<void> write_cached_category_requirements(db::Pool& pool, const CacheKeys& keys,
                                                const item_specifics::EbayCategoryRequirements& requirements) {
  return write_cache_pair(pool, keys, item_specifics::serialize_ebay_category_requirements(requirements));
}

item_specifics::EbayCategoryRequirements unavailable_category_requirements(
    std::string_view category_id, std::int64_t site_id, std::string_view marketplace_id,
    std::optional<item_specifics::ResolvedEbayCategoryTree> tree, std::string note) {
  item_specifics::EbayCategoryRequirements record;
  record.category_id = std::string(category_id);
  record.site_id = site_id;
  record.marketplace_id = std::string(marketplace_id);
  if (tree) record.category_tree_id = tree->category_tree_id;
  record.resolved_category_tree = std::move(tree);
  record.notes.push_back(std::move(note));
  return record;
}

std::optional<item_specifics::EbayCategoryAspect> build_category_aspect(const api::TaxonomyAspect& aspect) {
  using namespace category_requirements_detail;
  if (!aspect.localizedAspectName) return std::nullopt;
  EbayCategoryAspect out;
  out.name = trimmed(*aspect.localizedAspectName);
  if (out.name.empty()) return std::nullopt;
  out.allows_custom_value = true;
  if (const auto& constraint = aspect.aspectConstraint) {
    out.required = constraint->aspectRequired.value_or(false);
    const auto& cardinality =
        constraint->itemToAspectCardinality ? constraint->itemToAspectCardinality : constraint->aspectUsage;
    out.allows_multiple = cardinality && unicode_lowercase(*cardinality).find("multi") != std::string::npos;
    out.allows_custom_value =
        !(constraint->aspectMode && equals_ignoring_ascii_case(*constraint->aspectMode, "SELECTION_ONLY"));
  }
  if (aspect.aspectValues) {
    std::unordered_set<std::string> seen;
    for (const api::TaxonomyAspectValue& entry : *aspect.aspectValues) {
      if (!entry.localizedValue) continue;
      std::string value = trimmed(*entry.localizedValue);
      if (value.empty()) continue;
      // A value met again in another letter case keeps its first spelling,
      // but its constraints still count.
      if (seen.insert(unicode_lowercase(value)).second) out.values.push_back(value);
      for (const api::TaxonomyAspectValueConstraint& constraint : entry.valueConstraints) {
        const auto depends_on = records::trim_optional_text(constraint.applicableForLocalizedAspectName);
        if (!depends_on) continue;
        std::vector<std::string> values =
            records::collect_trimmed_non_empty_strings(constraint.applicableForLocalizedAspectValues);
        if (values.empty()) continue;
        out.value_constraints.push_back(EbayCategoryAspectValueConstraint{value, *depends_on, std::move(values)});
      }
    }
  }
  item_specifics::sort_names_case_insensitive(out.values);
  std::vector<std::pair<std::pair<std::string, std::string>, EbayCategoryAspectValueConstraint>> keyed;
  keyed.reserve(out.value_constraints.size());
  for (auto& constraint : out.value_constraints) {
    keyed.emplace_back(std::pair{unicode_lowercase(constraint.depends_on), unicode_lowercase(constraint.value)},
                       std::move(constraint));
  }
  std::ranges::stable_sort(
      keyed, {}, [](const auto& entry) -> const auto& { return entry.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) out.value_constraints[i] = std::move(keyed[i].second);
  return out;
}

void add_taxonomy_aspects(item_specifics::EbayCategoryRequirements& requirements,
                          const api::TaxonomyAspectsResponse& reply) {
  for (const api::TaxonomyAspect& taxonomy_aspect : reply.aspects) {
    auto aspect = build_category_aspect(taxonomy_aspect);
    if (!aspect) continue;
    (aspect->required ? requirements.required_specifics : requirements.optional_specifics).push_back(aspect->name);
    requirements.aspects.push_back(std::move(*aspect));
  }
  category_requirements_detail::sort_unique(requirements.required_specifics);
  category_requirements_detail::sort_unique(requirements.optional_specifics);
}

Result<item_specifics::EbayCategoryRequirements> get_ebay_category_requirements(
    db::Pool& pool, std::string_view category_id, std::optional<std::int64_t> site_id,
    const std::optional<std::string>& marketplace_id, bool force_refresh) {
  using namespace category_requirements_detail;
  const std::string category = trimmed(category_id);
  if (category.empty()) return fail(ErrorKind::invalid_input, std::string(kCategoryIdRequiredMessage));
  std::int64_t site = 0;
  if (site_id) {
    site = *site_id;
  } else {
    site = TRY(api::read_default_site_id(pool));
  }
  const std::string marketplace = TRY(requirements_marketplace_id(pool, marketplace_id));
  const api::EbayProxyContext context = TRY(api::load_ebay_proxy_context(pool));
  const std::string environment(ebay_environment_word(context.sandbox));

  // The key of the local category copy's tree, when there is one.
  const CategoryCacheStatus status = TRY(read_category_cache_status(pool, site));
  const auto local_tree = records::trim_optional_text(status.category_tree_id);
  if (local_tree) {
    const CacheKeys keys = build_category_requirements_cache_keys(environment, marketplace, site, *local_tree,
                                                                  status.category_tree_version, category);
    if (auto cached = TRY(read_cached_category_requirements(pool, keys, force_refresh))) {
      return refresh_cached_identifiers(pool, keys, std::move(*cached));
    }
  }

  if (auto cloud = fetch_cloud_category_requirements(pool, category, site, marketplace, force_refresh)) {
    const bool merged = add_product_identifier_specifics(pool, *cloud);
    const auto keys = category_requirements_cache_keys_for_record(environment, *cloud);
    if (!keys) return std::move(*cloud);
    TRY_VOID(write_cached_category_requirements(pool, *keys, *cloud));
    TRY_VOID(mark_product_identifier_specifics(pool, keys->key, merged));
    return std::move(*cloud);
  }

  const CategoryTreeHints hints{.source = "category_requirements", .category_name = {}, .category_path = {}};
  auto resolved = resolve_category_tree_for_category(context, marketplace, site, category, hints, pool,
                                                     *services::shared_http_client(), force_refresh);
  if (!resolved) {
    return unavailable_category_requirements(category, site, marketplace, std::nullopt,
                                             std::string(kCategoryDetailsUnavailableNote) + resolved.error().message);
  }
  const item_specifics::ResolvedEbayCategoryTree& tree = *resolved;
  const CacheKeys keys =
      build_category_requirements_cache_keys(environment, tree.marketplace_id, tree.site_id, tree.category_tree_id,
                                             tree.category_tree_version, tree.category_id);
  if (auto cached = TRY(read_cached_category_requirements(pool, keys, force_refresh))) return std::move(*cached);

  auto aspects = fetch_taxonomy_item_aspects(context, tree);
  if (!aspects) {
    return unavailable_category_requirements(tree.category_id, tree.site_id, tree.marketplace_id, tree,
                                             std::string(kItemSpecificsUnavailableNote) + aspects.error().message);
  }
  item_specifics::EbayCategoryRequirements record;
  record.category_id = tree.category_id;
  record.site_id = tree.site_id;
  record.marketplace_id = tree.marketplace_id;
  record.category_tree_id = tree.category_tree_id;
  record.resolved_category_tree = tree;
  add_taxonomy_aspects(record, *aspects);
  bool merged = false;
  if (auto identifiers = fetch_ebay_category_policies(tree.category_id, tree.marketplace_id, context,
                                                      *services::shared_http_client())) {
    merge_identifier_specifics(record.required_specifics, record.optional_specifics, *identifiers);
    merged = true;
  }
  TRY_VOID(write_cached_category_requirements(pool, keys, record));
  TRY_VOID(mark_product_identifier_specifics(pool, keys.key, merged));
  return record;
}

}  // namespace kerbonix::ebay::categories
