#pragma once
// The item-condition policy of one eBay category: whether a condition is
// required, which conditions it allows and their descriptors. Asked of eBay's
// Metadata API with the seller's account and kept per site and category in
// `ebay_category_conditions` for a week.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "ebay/api/condition_policy.hpp"
#include "ebay/api/metadata_condition_records.hpp"

namespace kerbonix::ebay::categories {

// The form of the policy this program builds; stored rows of a lower version
// are fetched again.
inline constexpr std::int64_t kConditionPolicySchemaVersion = 2;
inline constexpr std::string_view kItemConditionPoliciesLabel = "Metadata API get_item_condition_policies";

// Conditions by id, then by name byte for byte.
bool category_condition_before(const api::EbayCategoryCondition& a, const api::EbayCategoryCondition& b);

// The first policy of the category (trimmed ids compared exactly) that carries
// a condition list; without one, a policy without conditions. Conditions
// without a numeric id or a name are dropped, the rest ordered by id (ties by
// name, byte order) with the first of equal ids kept.
api::EbayCategoryConditionPolicy build_ebay_category_condition_policy(api::MetadataItemConditionPoliciesResponse reply,
                                                                      std::string_view category_id);

// Compact JSON, every member in declared order, absent ones as null.
std::string serialize_ebay_category_condition_policy(const api::EbayCategoryConditionPolicy& policy);

// The policy of the category (trimmed; blank answers the empty policy at
// once). Without a site id, `ebay_default_site_id`; without a marketplace id,
// the site's own marketplace, else the stored default, else EBAY_US. The eBay
// account must be connected, even for a cached answer. The category's tree
// decides the site and category it is kept under. A blocking call.
Result<api::EbayCategoryConditionPolicy> get_ebay_category_conditions(db::Pool& pool, std::string_view category_id,
                                                                      std::optional<std::int64_t> site_id,
                                                                      const std::optional<std::string>& marketplace_id,
                                                                      bool force_refresh);

}  // namespace kerbonix::ebay::categories
