/*
 * Answers which item conditions a category accepts, from a stored policy when it is fresh and from
 * eBay's Metadata API otherwise. get_ebay_category_conditions leads the way: it settles site and
 * marketplace, checks the connection, lets the category tree correct the ids, and only then looks
 * at the stored row. On a miss the reply passes through build_ebay_category_condition_policy, and
 * the result is serialized and written back under the same site and category. That order matters,
 * because the stored row is keyed by the corrected ids, not by those the caller gave.
 */
#include "ebay/categories/condition_policies.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/setting_text.hpp"
#include "common/url_text.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "ebay/api/marketplace_codes.hpp"
#include "ebay/api/account_marketplace.hpp"
#include "ebay/api/connection_check.hpp"
#include "ebay/api/proxy_requests.hpp"
#include "ebay/categories/cache_pairs.hpp"
#include "ebay/categories/condition_descriptors.hpp"
#include "ebay/categories/tree_resolution.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "records/text_helpers.hpp"
#include "services/http_client.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::ebay::categories {

namespace condition_policies_detail {

constexpr std::string_view kSelectConditionsSql =
    "SELECT payload_json, updated_at\n     FROM ebay_category_conditions\n     WHERE site_id = ?1 AND category_id = ?2";
// The conflict clause needs a unique key over site_id and category_id in the table. A second write
// for the same pair replaces payload and time, so there is one row per pair.
constexpr std::string_view kUpsertConditionsSql =
    "INSERT INTO ebay_category_conditions (site_id, category_id, payload_json, updated_at)\n"
    "     VALUES (?1, ?2, ?3, ?4)\n"
    "     ON CONFLICT(site_id, category_id)\n"
    "     DO UPDATE SET payload_json = excluded.payload_json, updated_at = excluded.updated_at";

// Carries the current schema version, so an empty policy that gets stored is accepted on the next
// read like a filled one.
api::EbayCategoryConditionPolicy empty_policy(std::string category_id) {
  api::EbayCategoryConditionPolicy policy;
  policy.schema_version = kConditionPolicySchemaVersion;
  policy.category_id = std::move(category_id);
  return policy;
}

// The given id trimmed and upper-cased; else the site's own marketplace; else
// the stored default trimmed, in its own letter case; else EBAY_US.
Result<std::string> conditions_marketplace_id(db::Pool& pool, std::int64_t site_id,
                                              const std::optional<std::string>& given) {
  // An argument such as " ebay_gb " becomes "EBAY_GB"; a blank one counts as not given and falls
  // through to the site.
  if (auto argument = records::trim_optional_text(given)) return unicode_uppercase(*argument);
  if (auto own = api::map_site_id_to_marketplace(site_id)) return std::move(*own);
  const auto stored = TRY(services::read_setting_value(pool, api::kDefaultMarketplaceIdKey));
  return api::marketplace_id_or_default(records::trim_optional_text(stored));
}

// A fresh stored policy of the current form; none when there is no row, it is
// stale, of an older form (a lower version, or the earlier bare list of
// conditions) or does not read at all, which is reported and fetched anew.
Result<std::optional<api::EbayCategoryConditionPolicy>> read_stored_policy(db::Pool& pool, std::int64_t site_id,
                                                                           const std::string& category_id) {
  using Answer = std::optional<api::EbayCategoryConditionPolicy>;
  const auto row = TRY(db::pool_query_one(pool, kSelectConditionsSql, site_id, category_id));
  if (!row) return Answer{};
  const auto updated_at = row->opt_text("updated_at");
  // A row without a time counts as stale, since its age cannot be told.
  if (!updated_at || !is_timestamp_within_days(*updated_at, kCategoryCacheDays)) return Answer{};
  // A payload column that cannot be read as text fails the call, unlike a payload that reads but
  // does not decode, which only leads to a new request.
  const std::string payload = TRY(row->text("payload_json"));
  auto policy = records::decode_text<api::EbayCategoryConditionPolicy>(payload);
  if (policy) {
    // A higher version is accepted too. Raising kConditionPolicySchemaVersion therefore makes
    // every row with a lower one count as missing, and the next lookup replaces it.
    if (policy->schema_version >= kConditionPolicySchemaVersion) return Answer{std::move(*policy)};
    return Answer{};
  }
  // The earlier list form is expected, so it is a miss without a warning.
  if (records::decode_text<std::vector<api::EbayCategoryCondition>>(payload)) return Answer{};
  log_warn("The stored condition policy of category {} on site {} could not be read ({}); eBay is asked again.",
           category_id, site_id, policy.error().message);
  return Answer{};
}

Result<api::MetadataItemConditionPoliciesResponse> fetch_item_condition_policies(const api::EbayProxyContext& context,
                                                                                 std::string_view marketplace_id,
                                                                                 std::string_view category_id) {
  services::HttpRequest request;
  // The filter is percent-encoded as one value, braces and colon included; for category 9355 the
  // text before encoding is categoryIds:{9355}.
  request.url = api::build_ebay_user_base_url(context.integrations_base_url) + "/sell/metadata/v1/marketplace/" +
                common::percent_encode(marketplace_id) + "/get_item_condition_policies?filter=" +
                common::percent_encode("categoryIds:{" + std::string(category_id) + "}");
  api::apply_ebay_proxy_headers(request, context.app_token, context.sandbox);
  const services::HttpResponse response = TRY(services::shared_http_client()->send(request));
  if (response.status < 200 || response.status > 299) {
    return fail(api::ebay_status_failure(kItemConditionPoliciesLabel, response));
  }
  auto reply = api::parse_item_condition_policies_response(response.body);
  // The parser's own message is dropped in favour of the shared body error.
  if (!reply) return fail(std::string(services::kDecodeBodyError));
  return std::move(*reply);
}

std::optional<api::EbayCategoryCondition> convert_condition(api::MetadataItemCondition condition) {
  const auto id_text = records::trim_optional_text(std::move(condition.conditionId));
  if (!id_text) return std::nullopt;
  // The id arrives as text and is kept as a number: " 1000 " gives 1000, while text that is not a
  // whole number drops the condition.
  const auto id = common::parse_whole_number(*id_text);
  if (!id) return std::nullopt;
  auto name = records::trim_optional_text(std::move(condition.conditionDescription));
  if (!name) return std::nullopt;
  return api::EbayCategoryCondition{*id, std::move(*name),
                                    convert_condition_descriptors(std::move(condition.conditionDescriptors))};
}

}  // namespace condition_policies_detail

// Ids compare as numbers, so 1500 comes before 10000, which text order would reverse. The name
// decides between equal ids and so also which of them survives the removal of repeats in
// build_ebay_category_condition_policy.
bool category_condition_before(const api::EbayCategoryCondition& a, const api::EbayCategoryCondition& b) {
  if (a.condition_id != b.condition_id) return a.condition_id < b.condition_id;
  return a.name < b.name;
}

api::EbayCategoryConditionPolicy build_ebay_category_condition_policy(api::MetadataItemConditionPoliciesResponse reply,
                                                                      std::string_view category_id) {
  using namespace condition_policies_detail;
  const std::string wanted(trim_unicode_whitespace(category_id));
  // Points into the reply, which this function owns, so the conditions can be moved out of it
  // later. The first policy that matches and has a list wins, even if that list is empty.
  api::MetadataItemConditionPolicy* chosen = nullptr;
  for (auto& policy : reply.itemConditionPolicies) {
    if (!policy.itemConditions) continue;  // a match without a list is passed over
    // A policy without a category id is compared as empty text, so it does not match a wanted id
    // that has any.
    const std::string_view id = policy.categoryId ? trim_unicode_whitespace(*policy.categoryId) : "";
    if (id == wanted) {
      chosen = &policy;
      break;
    }
  }
  api::EbayCategoryConditionPolicy out = empty_policy(wanted);
  if (!chosen) return out;
  for (auto& condition : *chosen->itemConditions) {
    if (auto converted = convert_condition(std::move(condition))) out.conditions.push_back(std::move(*converted));
  }
  std::ranges::stable_sort(out.conditions, category_condition_before);
  // unique only removes neighbours, so it relies on the sort just before. With 1000 "New" and 1000
  // "Brand New" the sort puts "Brand New" first, and that one stays.
  const auto repeats = std::ranges::unique(out.conditions, {}, &api::EbayCategoryCondition::condition_id);
  out.conditions.erase(repeats.begin(), repeats.end());
  out.item_condition_required = chosen->itemConditionRequired.value_or(false);
  // A required condition counts as supported even when none of the listed conditions could be
  // converted; otherwise at least one has to be left.
  out.item_condition_supported = out.item_condition_required || !out.conditions.empty();
  return out;
}

// Produces the payload_json text that read_stored_policy later decodes, so a change to the
// record's form has to go together with a higher schema version.
std::string serialize_ebay_category_condition_policy(const api::EbayCategoryConditionPolicy& policy) {
  return records::encode_text(policy);
}

Result<api::EbayCategoryConditionPolicy> get_ebay_category_conditions(db::Pool& pool, std::string_view category_id,
                                                                      std::optional<std::int64_t> site_id,
                                                                      const std::optional<std::string>& marketplace_id,
                                                                      bool force_refresh) {
  using namespace condition_policies_detail;
  std::string category(trim_unicode_whitespace(category_id));
  // A blank category is answered here, before any setting, stored row or request is touched.
  if (category.empty()) return empty_policy("");
  std::int64_t site = 0;
  if (site_id) {
    site = *site_id;
  } else {
    site = TRY(api::read_default_site_id(pool));
  }
  std::string marketplace = TRY(conditions_marketplace_id(pool, site, marketplace_id));
  // Comes before the stored policy is looked up, so a failed connection check fails the call even
  // when a fresh row exists.
  const api::EbayProxyContext context = TRY(api::ensure_ebay_connected(pool));

  // The category's tree decides where it lives (eBay Motors, a replacement
  // for an expired id); without an answer the ids stay as asked.
  const CategoryTreeHints hints{.source = "category_conditions", .category_name = {}, .category_path = {}};
  if (auto tree = resolve_category_tree_for_category(context, marketplace, site, category, hints, pool,
                                                     *services::shared_http_client(), force_refresh)) {
    // The three values change together, since they describe one tree. The returned policy then
    // carries the tree's category id, which can differ from the one asked for.
    category = tree->category_id;
    site = tree->site_id;
    marketplace = tree->marketplace_id;
  }

  // A forced refresh skips only the reading; the new policy is still stored below.
  if (!force_refresh) {
    if (auto stored = TRY(read_stored_policy(pool, site, category))) return std::move(*stored);
  }
  // A failed request returns here, before the write, so an existing row stays as it was.
  api::MetadataItemConditionPoliciesResponse reply = TRY(fetch_item_condition_policies(context, marketplace, category));
  api::EbayCategoryConditionPolicy policy = build_ebay_category_condition_policy(std::move(reply), category);
  // Policies without conditions are stored too, which spares eBay the same question until the row
  // goes stale. A failed write fails the call.
  TRY(db::pool_execute(pool, kUpsertConditionsSql, site, category, serialize_ebay_category_condition_policy(policy),
                       now_rfc3339()));
  return policy;
}

}  // namespace kerbonix::ebay::categories
