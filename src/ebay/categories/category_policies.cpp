#include "ebay/categories/category_policies.hpp"

#include <algorithm>
#include <set>

#include "common/url_text.hpp"
#include "core/clock.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "ebay/api/proxy_requests.hpp"
#include "item_specifics/key_helpers.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::ebay::categories {

namespace category_policies_detail {

bool same_name(std::string_view a, std::string_view b) {
  return ascii_lower(trim_unicode_whitespace(a)) == ascii_lower(trim_unicode_whitespace(b));
}

// Sorted case-insensitively, then each name that repeats the one kept before it dropped.
void sort_and_drop_repeats(std::vector<std::string>& names) {
  item_specifics::sort_names_case_insensitive(names);
  const auto repeats = std::ranges::unique(names, same_name);
  names.erase(repeats.begin(), repeats.end());
}

}  // namespace category_policies_detail

Result<api::CategoryIdentifierNames> fetch_ebay_category_policies(std::string_view category_id,
                                                                  std::string_view marketplace_id,
                                                                  const api::EbayProxyContext& context,
                                                                  const services::HttpClient& client) {
  const std::string_view category = trim_unicode_whitespace(category_id);
  services::HttpRequest request;
  request.url = api::build_ebay_app_base_url(context.integrations_base_url) + "/sell/metadata/v1/marketplace/" +
                common::percent_encode(trim_unicode_whitespace(marketplace_id)) + "/get_category_policies?filter=" +
                common::percent_encode("categoryIds:{" + std::string(category) + "}");
  api::apply_ebay_proxy_headers(request, context.app_token, context.sandbox);
  const services::HttpResponse response = TRY(client.send(request));
  if (response.status == 204) return api::CategoryIdentifierNames{};
  if (response.status < 200 || response.status > 299) {
    return fail(api::ebay_status_failure(kCategoryPoliciesLabel, response));
  }
  auto reply = api::parse_category_policy_response(response.body);
  if (!reply) return fail(std::string(services::kDecodeBodyError));
  return api::category_identifier_names(*reply, category);
}

void push_name_unique_ignoring_case(std::vector<std::string>& names, std::string_view name) {
  const std::string_view trimmed = trim_unicode_whitespace(name);
  if (trimmed.empty()) return;
  const bool listed = std::ranges::any_of(
      names, [&](const std::string& existing) { return category_policies_detail::same_name(existing, trimmed); });
  if (!listed) names.emplace_back(trimmed);
}

void merge_identifier_specifics(std::vector<std::string>& required, std::vector<std::string>& optional,
                                const api::CategoryIdentifierNames& identifiers) {
  using category_policies_detail::same_name;
  for (const std::string& name : identifiers.required) {
    api::remove_name_ignoring_ascii_case(optional, trim_unicode_whitespace(name));
    push_name_unique_ignoring_case(required, name);
  }
  for (const std::string& name : identifiers.enabled) {
    const bool is_required =
        std::ranges::any_of(required, [&](const std::string& existing) { return same_name(existing, name); });
    if (!is_required) push_name_unique_ignoring_case(optional, name);
  }
  category_policies_detail::sort_and_drop_repeats(required);
  category_policies_detail::sort_and_drop_repeats(optional);
  std::set<std::string> required_lower;
  for (const std::string& name : required) required_lower.insert(unicode_lowercase(name));
  api::remove_names_in_lowercase_set(optional, required_lower);
}

bool add_product_identifier_specifics(db::Pool& pool, item_specifics::EbayCategoryRequirements& requirements) {
  const std::string_view category_id = trim_unicode_whitespace(requirements.category_id);
  const std::string_view marketplace_id = trim_unicode_whitespace(requirements.marketplace_id);
  if (category_id.empty() || marketplace_id.empty()) return false;
  auto context = api::load_ebay_proxy_context(pool);
  if (!context) return false;
  auto identifiers =
      fetch_ebay_category_policies(category_id, marketplace_id, *context, *services::shared_http_client());
  if (!identifiers) return false;
  merge_identifier_specifics(requirements.required_specifics, requirements.optional_specifics, *identifiers);
  return true;
}

std::string product_identifier_specifics_key(std::string_view requirements_key) {
  return std::string(requirements_key) + "_product_identifier_specifics_updated_at";
}

Result<void> write_product_identifier_specifics_timestamp(db::Pool& pool, std::string_view requirements_key) {
  return services::write_setting_value(pool, product_identifier_specifics_key(requirements_key), now_rfc3339());
}

Result<void> mark_product_identifier_specifics(db::Pool& pool, std::string_view requirements_key, bool merged) {
  if (merged) return write_product_identifier_specifics_timestamp(pool, requirements_key);
  return services::delete_setting_value(pool, product_identifier_specifics_key(requirements_key));
}

}  // namespace kerbonix::ebay::categories
